// An acceptance plan: a named, versioned list of steps, each a kelm-bench
// command with its options, limits on the measurements that the command makes,
// marginal bands, retries, whether it is critical, and its time limit.
//
// The plan is read from TOML by parsePlan, a function of the file's bytes alone:
// the result is a plan, or one error with the file, the line and the column.
// What a step may name (the commands, their options and their measurements)
// comes from a Catalog that the front end gives, so that the commands are
// declared once, where they are run.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelm::plan {

// A place in the plan's text, counted from 1; 0 where none is known.
struct Position
{
    unsigned line = 0;
    unsigned column = 0;
};

struct OptionDeclaration
{
    enum class Kind
    {
        Text,   // a TOML string, passed as typed
        Hex,    // a hexadecimal number: a TOML string ("1000000"), never a TOML integer
        Number, // a TOML integer or float
        Count,  // a TOML integer, 0 or more
        Flag,   // a TOML boolean: true gives the option, false leaves it out
    };
    std::string name; // kelm-bench's option name with "_" for "-": "max_bad_words"
    Kind kind = Kind::Text;
    bool positional = false; // the command's argument (stream's FILE, dma-size's HEX)
    bool required = false;
};

struct MeasurementDeclaration
{
    std::string name; // "mb_per_s"
    std::string unit; // "MB/s"; empty for a count
    // An option without which the command does not make it ("endless": only an
    // endless send has idle gaps); empty when it always does.
    std::string needs;
};

struct CommandDeclaration
{
    std::string name; // "verify"
    std::vector<OptionDeclaration> options;
    std::vector<MeasurementDeclaration> measurements;
};

using Catalog = std::vector<CommandDeclaration>;

const CommandDeclaration* findCommand(const Catalog& catalog, std::string_view name);

// The limits a plan may set, each on one measurement.
enum class LimitKind
{
    AtLeast,           // the measurement is the limit or more
    AtMost,            // the measurement is the limit or less
    AllExercised,      // `= true`: no output line left not exercised
    ReadBackEqualsSet, // `= true`: the DMA size read back is the size the step set
};

struct LimitDeclaration
{
    const char* key;         // "min_mb_per_s"
    const char* measurement; // "mb_per_s"
    LimitKind kind;
};

// min_mb_per_s, max_idle_gap_p99_s, max_idle_gap_s, min_interval_mb_per_s,
// max_bad_words, max_bit_error_rate, all_lines_exercised, dma_size.
const std::vector<LimitDeclaration>& limitTable();
const LimitDeclaration* findLimit(std::string_view key);

struct OptionValue
{
    std::string name;             // as in the plan: "max_bad_words"
    nlohmann::ordered_json value; // as in the plan: "1000000", 4, true
    Position at;
};

struct Limit
{
    std::string key; // "min_mb_per_s"
    const LimitDeclaration* declared = nullptr;
    double value = 0.0;             // AtLeast, AtMost
    std::optional<double> marginal; // the edge of the marginal band, on the passing side
    Position at;
};

struct Step
{
    std::string name;
    std::string command;
    std::vector<OptionValue> options; // in the plan's order
    std::vector<Limit> limits;        // in the plan's order
    unsigned retries = 0;
    bool critical = false;
    std::optional<double> timeout; // seconds: the command's --timeout
    Position at;                   // the step's [[step]] header
    Position optionsAt;            // its `options` key, or the step when it has none

    const OptionValue* option(std::string_view name) const;
};

// A file that the plan makes before its first step (for a stream to stream):
// the bytes that `send` with these options would send, pattern and length.
struct PlanFile
{
    std::string path;
    std::vector<OptionValue> options; // pattern, bytes, seed, width16, as a send's
    Position at;                      // its [[file]] header
};

struct Plan
{
    std::string file; // as named to the parser
    std::string name;
    std::string version;
    std::vector<PlanFile> files;
    std::vector<Step> steps;
    std::string text;   // the file's bytes
    std::string sha256; // of those bytes, lowercase hexadecimal
};

struct PlanError
{
    std::string file;
    Position at;
    std::string message;

    // "plans/acceptance.toml:12:5: unknown option \"paterrn\" of verify".
    std::string text() const;
};

struct PlanParse
{
    std::optional<Plan> plan;
    std::optional<PlanError> error;
};

inline constexpr unsigned kRetriesMax = 100;
inline constexpr double kTimeoutMax = 31536000.0; // a year, as kelm-bench's --timeout

// The largest plan file read: far beyond any plan, so that a file named by
// mistake (a log, a disk image) is refused at once, not read whole.
inline constexpr std::uint64_t kPlanFileMax = std::uint64_t{1} << 20;

// Reads a plan file's bytes (a regular file only, never waiting) up to
// kPlanFileMax; false with the reason in `error` when it cannot be read or is
// larger.
bool readPlanFile(const std::string& path, std::string& bytes, std::string& error);

// Reads and checks the whole plan: its keys, the commands and options that the
// catalog declares (names and TOML types), the limits against the measurements
// of each step's command, the marginal bands against their limits. The values
// of the options are the front end's to check (with its own command line rules).
PlanParse parsePlan(std::string_view bytes, const std::string& file, const Catalog& catalog);

// A step's command line after the program's name: the command, its options in
// the plan's order ("--max-bad-words" for max_bad_words; a flag that is false
// left out), its argument last, and --timeout when the step has one.
std::vector<std::string> stepArguments(const Step& step, const Catalog& catalog);

// The options as a JSON object, in the plan's order.
nlohmann::ordered_json optionsJson(const Step& step);
nlohmann::ordered_json optionsJson(const PlanFile& file);

// The command line of the send whose bytes a plan's file holds: "send --pattern prbs --bytes 2000000".
std::vector<std::string> fileArguments(const PlanFile& file, const Catalog& catalog);

} // namespace kelm::plan
