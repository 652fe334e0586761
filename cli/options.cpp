/*
 * Builds the table of commands and reads the program's arguments against it. For each parse, every
 * command's define function makes a fresh options struct, binds CLI11 options to its fields and
 * returns a closure over it. CLI11 then fills and checks those fields, and parseArguments copies
 * the chosen command's struct into the line, where the command's function takes it back out of the
 * variant by type. Help texts and the order of commands come from core's declarations, and a
 * disagreement with them throws std::logic_error. commandContext finally turns the parsed line
 * into what a step needs.
 */
#include "cli/options.h"

#include "cli/accept_command.h"
#include "cli/report.h"
#include "core/bench_patterns.h"
#include "core/board_steps.h"
#include "core/hex_entry.h"
#include "core/lab_record.h"

#include <CLI/CLI.hpp>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace kelmbench {

using kelm::kIntervalMax;
using kelm::kIntervalMin;
using kelm::kPrbsSeedMax;
using kelm::kSecondsMax;

namespace {

// Only text that the panel's entry rule reads whole: digits with an optional
// "0x", nothing after them.
std::string checkHex(const std::string& text)
{
    // The prefix is skipped only when something follows it: "0x" alone stays whole, and its 'x'
    // then fails the digit test. "0x1F" is tested from index 2.
    std::size_t i = 0;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        i = 2;
    // Starts false for empty text, so the loop, which can only turn it off, never accepts a text
    // without digits.
    bool digits = i < text.size();
    for (; i < text.size(); ++i)
        digits = digits && std::isxdigit(static_cast<unsigned char>(text[i]));
    return digits ? std::string() : "a hexadecimal number is expected, not \"" + text + "\"";
}

// A length that holds at least one 32-bit word (after the cap, if any).
std::string checkWords(const std::string& text, bool capped)
{
    // The conversion below has no way to report bad text, so the digits are checked first.
    if (std::string e = checkHex(text); !e.empty())
        return e;
    std::uint32_t bytes = kelm::hexEntryValue(text);
    if (capped)
        bytes = kelm::capTransfer(bytes);
    // The limit applies to the number after any cap, while the message quotes the text as typed.
    // "3" is refused, "4" and "0x10" hold a word.
    return bytes >= 4 ? std::string()
                      : "the length " + text + " holds no whole 32-bit word; at least 4 bytes";
}

// verify reads back 32-bit words (with --width16 each holds two 16-bit words):
// a length with a part word at its end would leave that part uncompared.
std::string checkWholeWords(const std::string& text)
{
    if (std::string e = checkWords(text, true); !e.empty())
        return e;
    // Converted and capped again because checkWords returns only an error text. The remainder is
    // taken from the capped length, the one that counts: 0x1002, if the cap leaves it as it is,
    // gives 4098 % 4 = 2, and the message names 2 bytes.
    const std::uint32_t bytes = kelm::capTransfer(kelm::hexEntryValue(text));
    return bytes % 4 == 0 ? std::string()
                          : "the length " + text +
                                " is not whole 32-bit words, as verify reads them back (two 16-bit words "
                                "each with --width16); its last " +
                                std::to_string(bytes % 4) + " bytes would not be compared";
}

std::string checkDmaSize(const std::string& text)
{
    // The range test comes second, so a text that is no number gets the message about digits and
    // not one about a size.
    if (std::string e = checkHex(text); !e.empty())
        return e;
    const std::uint32_t size = kelm::hexEntryValue(text);
    return kelm::dmaSizeInRange(size)
               ? std::string()
               : "the DMA buffer size " + kelm::hex(size) + " is outside 0x1000000..0x20000000";
}

// A finite number in [min, max] (or (min, max]): "nan", "inf" and trailing text are refused.
CLI::Validator finite(double min, double max, bool minExcluded, const std::string& unit)
{
    // The limits and the unit are captured by copy, since the validator is used during parsing,
    // long after this function has returned.
    return CLI::Validator(
        [=](const std::string& text) -> std::string {
            const char* begin = text.c_str();
            char* end = nullptr;
            // strtod sets errno on a range error but does not clear it on success, so a value left
            // by an earlier call would refuse a good number.
            errno = 0;
            const double value = std::strtod(begin, &end);
            // `end == begin` catches text with no number in it, including empty text; `*end`
            // catches a tail as in "5s". ERANGE also refuses a number too small for a double,
            // which would otherwise pass as a finite value near zero.
            if (end == begin || *end != '\0' || !std::isfinite(value) || errno == ERANGE)
                return "a finite number of " + unit + " is expected, not \"" + text + "\"";
            // With minExcluded the lower limit itself is refused: a --timeout of 0 is an error,
            // while --endless, whose limit is included, takes 0.
            if (value < min || value > max || (minExcluded && value == min))
                return "\"" + text + "\" " + unit + " is outside " + (minExcluded ? "(" : "[") +
                       std::to_string(min) + ", " + std::to_string(max) + "]";
            return {};
        },
        unit, unit);
}

// A count: decimal digits only (no sign), at most `max`. CLI11 alone would
// take "-1" as the largest unsigned number and saturate one beyond it.
CLI::Validator count(std::uint64_t max)
{
    return CLI::Validator(
        [=](const std::string& text) -> std::string {
            // Checking each character here rules out signs, blanks and a "0x" before strtoull,
            // which would skip or accept some of them.
            bool digits = !text.empty();
            for (const char c : text)
                digits = digits && c >= '0' && c <= '9';
            if (!digits)
                return "a count (decimal digits, no sign) is expected, not \"" + text + "\"";
            errno = 0;
            // On overflow strtoull returns the largest value and sets ERANGE. With `max` at
            // UINT64_MAX, as for --max-bad-words, the comparison alone could not tell
            // 18446744073709551616 from the largest valid count, so errno decides.
            const unsigned long long value = std::strtoull(text.c_str(), nullptr, 10);
            if (errno == ERANGE || value > max)
                return "the count " + text + " is larger than " + std::to_string(max);
            return {};
        },
        "COUNT", "count");
}

// A path to write: an empty one would silently mean no file.
std::string checkPath(const std::string& text)
{
    return text.empty() ? "an empty path names no file" : std::string();
}

CLI::Validator seconds(double min, double max, bool minExcluded)
{
    return finite(min, max, minExcluded, "seconds");
}

std::string checkPattern(const std::string& text)
{
    if (kelm::parsePattern(text))
        return {};
    return "unknown pattern \"" + text + "\"; one of " + kelm::patternNames();
}

// The declared help of an option of `command`'s own (or, on the program, of
// the common ones): an option that core's table does not declare is a fault
// of this program, found by its first run.
std::string declared(const CLI::App& command, const char* name)
{
    // The program itself is not in the command table, so its name finds no declaration and the
    // look-up turns to the common options. A name that is in the table is searched among that
    // command's options only.
    const kelm::CommandDecl* decl = kelm::findCommand(command.get_name());
    const kelm::OptionDecl* option = decl ? decl->option(name) : kelm::findCommonOption(name);
    // Thrown while the options are being defined, before any argument is read. Since
    // parseArguments defines every command's options on each call, running any one command is
    // enough to reveal it.
    if (!option)
        throw std::logic_error(std::string("kelm-bench: the option ") + name + " of " + command.get_name() +
                               " is not declared in the command table");
    return option->help;
}

// The field is bound by reference and written during the parse, so it must outlive it: `line`
// holds the common ones, the shared struct of each define function the others. `name` goes to the
// declaration look-up whole, so "-o,--out" is looked up in that form.
template <class T>
CLI::Option* option(CLI::App& command, const char* name, T& field)
{
    return command.add_option(name, field, declared(command, name));
}

CLI::Option* flag(CLI::App& command, const char* name, bool& field)
{
    return command.add_flag(name, field, declared(command, name));
}

// A hexadecimal value, read by the panel's entry rule once it passed `check`.
CLI::Option* hexOption(CLI::App& command, const char* name, const CLI::Validator& check,
                       std::function<void(std::uint32_t)> take)
{
    // Taken as a string because CLI11's own conversion would read "10" as ten, where the entry
    // rule for lengths and sizes means 16.
    return command
        .add_option_function<std::string>(
            name, [take](const std::string& text) { take(kelm::hexEntryValue(text)); }, declared(command, name))
        ->check(check);
}

const CLI::Validator& hexNumber()
{
    static const CLI::Validator v(checkHex, "HEX", "hexadecimal");
    return v;
}

const CLI::Validator& pathToWrite()
{
    static const CLI::Validator v(checkPath, "FILE", "path");
    return v;
}

const CLI::Validator& patternName()
{
    static const CLI::Validator v(checkPattern, "PATTERN", "pattern");
    return v;
}

void seedOption(CLI::App& command, std::optional<std::uint32_t>& seed)
{
    // Both checks must pass: count refuses a sign or a number too large, and the range then
    // refuses 0.
    option(command, "--seed", seed)->check(count(kPrbsSeedMax) & CLI::Range(1u, kPrbsSeedMax));
}

void minRateOption(CLI::App& command, std::optional<double>& minMbps)
{
    option(command, "--min-mbps", minMbps)->check(finite(0.0, 1e9, true, "MB/s"));
}

// The record of a long run: its log, a row per transfer, the interval of the rows.
CLI::Option* logOptions(CLI::App& command, kelm::RunLogOptions& log)
{
    // Only the --log option is returned, so that a caller can tie it to another option; the other
    // two must be fetched by name.
    CLI::Option* file = option(command, "--log", log.file)->check(pathToWrite());
    option(command, "--transfers", log.transfersFile)->check(pathToWrite());
    option(command, "--interval", log.interval)->check(seconds(kIntervalMin, kIntervalMax, false));
    return file;
}

template <class T>
std::function<CommandOptions()> collect(const std::shared_ptr<T>& options)
{
    // The closure holds a share of the struct. Without it the struct could be freed when the
    // define function returns, and the parse would write through dangling references. It copies
    // the struct when called, so it must be called after the parse to see the values.
    return [options] { return CommandOptions(*options); };
}

std::function<CommandOptions()> defineSend(CLI::App& c)
{
    // The define functions share this shape: make the struct, bind its fields, hand it to collect.
    // The struct must be the type that the command's function asks of the variant.
    const auto o = std::make_shared<kelm::SendOptions>();
    option(c, "--pattern", o->pattern)->required()->check(patternName());
    hexOption(c, "--bytes", hexNumber(), [o](std::uint32_t v) { o->bytes = v; })->required();
    flag(c, "--width16", o->width16);
    CLI::Option* endless = option(c, "--endless", o->endless)->check(seconds(0.0, kSecondsMax, false));
    seedOption(c, o->seed);
    minRateOption(c, o->minMbps);
    // A log, a file of transfers and --realtime are usage errors unless --endless is given too.
    logOptions(c, o->log)->needs(endless);
    // get_option throws when the name is not defined yet, so this has to follow logOptions, which
    // defines --transfers.
    c.get_option("--transfers")->needs(endless);
    flag(c, "--realtime", o->realtime)->needs(endless);
    return collect(o);
}

std::function<CommandOptions()> defineStream(CLI::App& c)
{
    const auto o = std::make_shared<kelm::StreamOptions>();
    option(c, "FILE", o->file)->required();
    option(c, "--repeat", o->repeat)->check(count(1000000u) & CLI::Range(1u, 1000000u));
    flag(c, "--width16", o->width16);
    flag(c, "--read-ahead", o->readAhead);
    minRateOption(c, o->minMbps);
    logOptions(c, o->log);
    flag(c, "--realtime", o->realtime);
    return collect(o);
}

std::function<CommandOptions()> defineDmaSize(CLI::App& c)
{
    const auto o = std::make_shared<kelm::DmaSizeOptions>();
    // HEX is not marked required: without it the function given here does not run and `size` keeps
    // its initial value.
    hexOption(c, "HEX", CLI::Validator(checkDmaSize, "HEX", "size"), [o](std::uint32_t v) { o->size = v; });
    return collect(o);
}

std::function<CommandOptions()> defineCapture(CLI::App& c)
{
    const auto o = std::make_shared<kelm::CaptureOptions>();
    // The length is checked as typed, without the transfer cap that verify applies, and a part
    // word at its end is accepted as long as one whole word is there.
    const CLI::Validator words([](const std::string& t) { return checkWords(t, false); }, "HEX", "words");
    hexOption(c, "--bytes", words, [o](std::uint32_t v) { o->bytes = v; })->required();
    option(c, "--out", o->out)->required();
    return collect(o);
}

std::function<CommandOptions()> defineVerify(CLI::App& c)
{
    const auto o = std::make_shared<kelm::VerifyOptions>();
    option(c, "--pattern", o->pattern)->required()->check(patternName());
    hexOption(c, "--bytes", CLI::Validator(checkWholeWords, "HEX", "whole words"),
              [o](std::uint32_t v) { o->bytes = v; })
        ->required();
    flag(c, "--width16", o->width16);
    seedOption(c, o->seed);
    // The largest limit possible, so only a number that does not fit 64 bits is refused for its
    // size.
    option(c, "--max-bad-words", o->maxBadWords)->check(count(UINT64_MAX));
    option(c, "--errors", o->errorsFile)->check(pathToWrite());
    option(c, "--max-logged", o->maxLogged)->check(count(UINT64_MAX));
    CLI::Option* repeat =
        option(c, "--repeat", o->rounds)
            ->check(count(std::uint64_t{1} << 40) & CLI::Range(std::uint64_t{1}, std::uint64_t{1} << 40));
    // A run is bounded by rounds or by time: giving both is a usage error. Zero seconds is
    // refused.
    option(c, "--for", o->forSeconds)->check(seconds(0.0, kSecondsMax, true))->excludes(repeat);
    logOptions(c, o->log);
    flag(c, "--realtime", o->realtime);
    return collect(o);
}

std::function<CommandOptions()> defineReport(CLI::App& c)
{
    const auto o = std::make_shared<ReportOptions>();
    option(c, "LOG", o->log)->required();
    // No path check here, unlike the other files to write: an empty name has a meaning, the log's
    // own name with .html.
    option(c, "-o,--out", o->out);
    return collect(o);
}

std::function<CommandOptions()> defineHistory(CLI::App& c)
{
    const auto o = std::make_shared<HistoryOptions>();
    defineHistoryOptions(c, *o);
    return collect(o);
}

std::function<CommandOptions()> defineLab(CLI::App& c)
{
    const auto o = std::make_shared<LabOptions>();
    defineLabOptions(c, *o);
    return collect(o);
}

std::function<CommandOptions()> defineAccept(CLI::App& c)
{
    const auto o = std::make_shared<AcceptOptions>();
    option(c, "PLAN", o->plan)->required();
    option(c, "--record", o->record)->check(pathToWrite());
    option(c, "--junit", o->junit)->check(pathToWrite());
    flag(c, "--fail-on-marginal", o->failOnMarginal);
    return collect(o);
}

std::function<CommandOptions()> defineCompare(CLI::App& c)
{
    const auto o = std::make_shared<CompareOptions>();
    option(c, "A", o->a)->required();
    option(c, "B", o->b)->required();
    // Zero is accepted here, unlike in --min-mbps, as the lower limit is included.
    option(c, "--max-regression", o->maxRegression)->check(finite(0.0, 1e9, false, "per cent"));
    return collect(o);
}

template <class T>
const T& optionsOf(const CommandOptions& options)
{
    // std::get throws std::bad_variant_access on another type. That does not happen while a table
    // entry's define function and its run or list function name the same struct, so the two must
    // be changed together.
    return std::get<T>(options);
}

Command entry(const char* name, std::function<CommandOptions()> (*define)(CLI::App&),
              kelm::StepResult (*run)(const kelm::StepContext&, const CommandOptions&),
              int (*own)(const kelm::StepContext&, const CommandLine&) = nullptr,
              Listing (*list)(const kelm::StepContext&, const CommandLine&) = nullptr)
{
    const kelm::CommandDecl* decl = kelm::findCommand(name);
    if (!decl)
        throw std::logic_error(std::string("kelm-bench: the command ") + name + " is not declared");
    // Command keeps a reference to the declaration, not a copy, and makeCommands relies on this
    // when it compares addresses.
    return {*decl, define, run, own, list};
}

std::vector<Command> makeCommands()
{
    // Each entry sets exactly one of run, own and list, and main tests own, then list, and calls
    // run otherwise. An entry with none of them would make main call a null pointer.
    std::vector<Command> table{
        entry("send", defineSend,
              [](const kelm::StepContext& c, const CommandOptions& o) {
                  return kelm::sendStep(c, optionsOf<kelm::SendOptions>(o));
              }),
        entry("stream", defineStream,
              [](const kelm::StepContext& c, const CommandOptions& o) {
                  return kelm::streamStep(c, optionsOf<kelm::StreamOptions>(o));
              }),
        entry("dma-size", defineDmaSize,
              [](const kelm::StepContext& c, const CommandOptions& o) {
                  return kelm::dmaSizeStep(c, optionsOf<kelm::DmaSizeOptions>(o));
              }),
        entry("capture", defineCapture,
              [](const kelm::StepContext& c, const CommandOptions& o) {
                  return kelm::captureStep(c, optionsOf<kelm::CaptureOptions>(o));
              }),
        entry("verify", defineVerify,
              [](const kelm::StepContext& c, const CommandOptions& o) {
                  return kelm::verifyStep(c, optionsOf<kelm::VerifyOptions>(o));
              }),
        entry("report", defineReport,
              [](const kelm::StepContext& c, const CommandOptions& o) {
                  return reportStep(c, optionsOf<ReportOptions>(o));
              }),
        entry("accept", defineAccept, nullptr, runAccept),
        entry("compare", defineCompare, nullptr, runCompare),
        entry("history", defineHistory, nullptr, nullptr,
              [](const kelm::StepContext&, const CommandLine& l) {
                  const kelm::Identity& board = l.common.identity;
                  return runHistory(optionsOf<HistoryOptions>(l.options), l.common.recordsFolder(),
                                    board.serial, board.stage, l.common.json);
              }),
        entry("lab", defineLab, nullptr, nullptr,
              [](const kelm::StepContext& c, const CommandLine& l) {
                  return runLab(
                      optionsOf<LabOptions>(l.options), l.common.json, c.timeout,
                      [&c] { return c.stop.asked(); },
                      [](const std::string& line) {
                          std::fprintf(stderr, "kelm-bench: %s\n", shown(line).c_str());
                      });
              }),
    };
    // One entry for each declared command, in its order.
    const auto& declared = kelm::commandTable();
    // Sizes are compared first, so that the index into `declared` below stays in range.
    if (table.size() != declared.size())
        throw std::logic_error("kelm-bench: the command table and core's declarations differ");
    // Comparing addresses catches a wrong order or a repeated entry as well as a wrong name: were
    // "capture" and "verify" swapped in one of the tables, i = 3 would already differ.
    for (std::size_t i = 0; i < table.size(); ++i)
        if (&table[i].decl != &declared[i])
            throw std::logic_error("kelm-bench: the command table and core's declarations differ");
    return table;
}

// The common options, on the program: before or after the command.
void defineCommon(CLI::App& app, CommonOptions& o)
{
    flag(app, "--json", o.json);
    option(app, "--timeout", o.timeout)->check(seconds(0.0, kSecondsMax, true));
    app.add_option_function<std::string>(
           "--send-ok",
           [&o](const std::string& name) {
               // IsMember below admits two words only, so whatever is not "zero" is "nonzero".
               // When the option is absent this does not run and sendOk keeps Unknown.
               o.sendOk = name == "zero" ? kelm::SendOk::Zero : kelm::SendOk::Nonzero;
           },
           declared(app, "--send-ok"))
        ->check(CLI::IsMember({"nonzero", "zero"}));
    flag(app, "--overwrite", o.overwrite);
    option(app, "--board", o.identity.board)->check(count(INT32_MAX));
    option(app, "--serial", o.identity.serial);
    option(app, "--part", o.identity.part);
    option(app, "--station", o.identity.station);
    option(app, "--operator", o.identity.operatorName);
    option(app, "--stage", o.identity.stage);
    option(app, "--records", o.records)->check(pathToWrite());
}

// The first word that is neither an option nor an option's value: what was
// meant as the command (empty when there is none).
std::string commandWord(const CLI::App& app, int argc, char** argv)
{
    // Used after a failed parse, when CLI11's own result cannot be relied on. In "--timeout 5
    // sned" the option is known to take a value, so "5" is skipped and "sned" returned.
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        // With a start position of 0, rfind can match only at the beginning of the word.
        if (word.rfind("-", 0) == 0) {
            // A word with '=' carries its value inside, so the next word must not be skipped. An
            // option unknown to the program gives nullptr, and nothing is skipped after it either.
            const CLI::Option* option =
                word.find('=') == std::string::npos ? app.get_option_no_throw(word) : nullptr;
            // A flag such as --json expects no items, so the word after it may be the command.
            if (option && option->get_items_expected_min() > 0)
                ++i; // its value
            continue;
        }
        return word;
    }
    return {};
}

std::string commandNames()
{
    std::string names;
    for (const Command& c : commands())
        names += (names.empty() ? "" : ", ") + std::string(c.decl.name);
    return names;
}

} // namespace

const std::vector<Command>& commands()
{
    // Built at the first call and never changed after, so pointers and references to its entries
    // stay valid until the program ends. main keeps one for the whole run.
    static const std::vector<Command> table = makeCommands();
    return table;
}

const Command* findCommandEntry(std::string_view name)
{
    // The match is exact and case counts. An empty name, which parseArguments passes when no
    // command word was found, matches no entry and gives nullptr.
    for (const Command& c : commands())
        if (name == c.decl.name)
            return &c;
    return nullptr;
}

bool jsonAsked(int argc, char** argv)
{
    // Reads the raw arguments, since a parse that failed may have stopped before it stored the
    // flag.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--json") == 0)
            return true;
    return false;
}

ParseOutcome parseArguments(int argc, char** argv, CommandLine& line)
{
    CLI::App app{
        "Transfers, captures and read-back checks on the PCIe-Kelm board, from a shell or a script.\n"
        "Lengths and sizes are hexadecimal, as in the window. The driver library is KELM_DRIVER.",
        "kelm-bench"};
    // Exactly one command: none at all is a parse error, which is why the loop after the parse
    // finds one command and no more.
    app.require_subcommand(1);
    // Subcommands inherit this setting when they are created, so it must come before the loop that
    // adds them.
    app.fallthrough(); // the common options after the command too
    defineCommon(app, line.common);

    std::vector<std::pair<CLI::App*, std::function<CommandOptions()>>> defined;
    for (const Command& command : commands()) {
        CLI::App* sub = app.add_subcommand(command.decl.name, command.decl.help);
        // The closure is kept beside its subcommand until the parse is over; it also keeps alive
        // the struct that the options write to.
        defined.emplace_back(sub, command.define(*sub));
    }

    ParseOutcome outcome;
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // A request for help arrives as an exception too, with exit code 0: its text goes to
        // `output` and the status stays Ok. The streams keep CLI11 from printing by itself; what
        // lands in `err` is dropped in favour of e.what().
        std::ostringstream out, err;
        const int rc = app.exit(e, out, err);
        outcome.output = out.str();
        if (rc != 0) {
            outcome.status = Status::Usage;
            outcome.error = e.what();
            // For a known command CLI11's message stands and the summary names that command. For
            // "sned" the message is replaced by one that lists the commands. With no word at all
            // both the message and the name "kelm-bench" stay.
            const std::string word = commandWord(app, argc, argv);
            if (findCommandEntry(word))
                outcome.command = word;
            else if (!word.empty())
                outcome.error = "unknown command \"" + word + "\"; one of " + commandNames();
        }
        return outcome;
    }
    for (const auto& [sub, options] : defined)
        if (sub->parsed()) {
            line.command = sub->get_name();
            // Called only for the command that was parsed, after its fields are filled; the common
            // options need no such step, being bound to `line` directly.
            line.options = options();
        }
    // Set here alone, so a return for help or for an error leaves it false and main does not go on
    // to the command.
    outcome.run = true;
    return outcome;
}

kelm::StepContext commandContext(const CommandLine& line, kelm::LabProgram program)
{
    // A copy, so that the host name filled in below does not show up in the line as if it had been
    // given.
    kelm::Identity identity = line.common.identity;
    if (!identity.station) {
        const std::string host = kelm::hostName();
        // When the host name is empty too, the station stays unset instead of being recorded as an
        // empty text.
        if (!host.empty())
            identity.station = host;
    }
    kelm::StepContext context;
    context.board = identity.board;
    context.timeout = line.common.timeout;
    context.sendOk = line.common.sendOk;
    context.overwrite = line.common.overwrite;
    context.program = std::move(program);
    context.command = line.command;
    context.fields["dut"] = identity.json();
    return context;
}

} // namespace kelmbench
