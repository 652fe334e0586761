// The steps of a bench run: open the board, set or read its DMA size, send
// once, send endlessly, stream a file, capture, verify round after round.
// kelm-bench's commands are made of them, and so are a window's runs and a
// plan's checks: each step takes its own options and a context that its caller
// owns (the board, the stop request, the progress callback), touches no
// process-wide state, and returns its result: a status, an error, the figures
// as they are printed and logged, the measurements with their units, and words.
//
// The names of the commands, their options and the measurements each makes
// are declared once, in core/step_table.h.
#pragma once

#include "core/lab_record.h"
#include "core/stop_request.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kelm {

inline constexpr double kDefaultTimeout = 120.0;  // a 32 MiB transfer at 1 MB/s takes 33.5 s
inline constexpr double kSecondsMax = 31536000.0; // a year
inline constexpr double kIntervalMax = 86400.0;   // a day
inline constexpr double kIntervalMin = 0.001;     // shorter rows would outnumber the transfers

// In order of precedence: when several apply, the later one here wins.
enum class StepStatus
{
    Ok,
    BelowLimit,
    Mismatch,
    Failed,
    Timeout,
    Stopped,
    NoBoard,
    Usage,
};

// "ok", "below-limit", "mismatch", "failed", "timeout", "stopped", "no-board", "usage".
const char* stepStatusName(StepStatus status);

// What a driver's send (SendData, SendReadBack) returns when it took the
// transfer. Nothing promises it, so by default the result is recorded and never
// judged; --send-ok declares it where an engineer knows the driver.
enum class SendOk
{
    Unknown,
    Nonzero, // --send-ok nonzero: 0 means the transfer was refused
    Zero,    // --send-ok zero: anything but 0 means it was refused
};

// Whether a send that returned `result` took its transfer: always, unless a
// convention was declared.
bool sendTaken(SendOk convention, std::int32_t result);
// Why a send counts as refused: "SendData gave 0 (--send-ok nonzero)".
std::string refusalWords(const char* call, std::int32_t result, SendOk convention);
// The convention as --send-ok names it; empty when none was declared.
std::string sendOkName(SendOk convention);

// The board under test, as the lab names it: free text, none invented. The
// station is the host's name unless given.
struct Identity
{
    std::optional<std::string> serial, part, station, operatorName, stage;
    std::int32_t board = 0; // the driver's board index

    // {"serial", "part", "station", "operator", "stage", "board"}: null where not given.
    nlohmann::ordered_json json() const;
};

// A running step's progress: `completed` of `total` bytes (total 0: not known),
// the time left (< 0: not known) and the time since the step's clock started.
// `ended`: the step has stopped reporting; a progress line comes off the screen.
struct StepProgress
{
    std::uint64_t completed = 0;
    std::uint64_t total = 0;
    double secondsLeft = -1.0;
    double elapsedSeconds = 0.0;
    bool ended = false;
};

// What a step gets from its caller.
struct StepContext
{
    std::int32_t board = 0;            // the driver's index, for every driver call
    double timeout = kDefaultTimeout;  // seconds, for each wait for the board
    SendOk sendOk = SendOk::Unknown;   // how a send's result is judged
    bool overwrite = false;            // the step's log and CSV files may empty an existing file
    StopRequest stop;                  // tested between polls
    std::function<void(const StepProgress&)> progress; // called often: keep it cheap
    // Words for the engineer while the step runs, such as a refusal that it goes
    // on without (kelm-bench prints them on stderr); may be empty.
    std::function<void(const std::string&)> note;
    LabProgram program;                // for the lab record
    // The name the run log's header and summary rows carry ("send").
    std::string command;
    // Figures of the caller's that come first in the result, and so in the log's
    // header and summary rows (kelm-bench's "dut").
    nlohmann::ordered_json fields = nlohmann::ordered_json::object();
};

// A figure that a limit can judge: "mb_per_s", 6400.0, "MB/s".
struct Measurement
{
    std::string name;
    double value = 0.0;
    std::string unit;
};

class StepResult
{
public:
    // The figures in the order they were made, as the summary prints them and
    // the log's summary row holds them; a verify's "lines" among them.
    nlohmann::ordered_json fields = nlohmann::ordered_json::object();
    // The measurements, named as core/step_table.h declares them.
    std::vector<Measurement> measurements;
    // What the step did, in words ("prbs, 2000000 bytes in 0.31 s, 6451.6 MB/s").
    std::string words;
    // The stop request's value when it ended the step, else 0.
    int stoppedBy = 0;

    // Takes `status` if it outranks the status so far; its error, if any, goes with it.
    void raise(StepStatus status, const std::string& error = {});
    StepStatus status() const { return m_status; }
    const std::string& error() const { return m_error; }

    void measure(std::string name, double value, std::string unit);
    // The measurement of that name, if the step made it.
    std::optional<double> measurement(const std::string& name) const;
    // A transfer's completed bytes, time and rate, as figures and measurements.
    void addRate(std::uint64_t bytes, double seconds);

    // {"command", "status", the fields..., "error"}.
    nlohmann::ordered_json json(const std::string& command) const;

private:
    StepStatus m_status = StepStatus::Ok;
    std::string m_error;
};

// The record of a long run: its JSON lines (--log), a CSV row per transfer
// (--transfers) and the seconds between the log's rows (--interval).
struct RunLogOptions
{
    std::string file;
    std::string transfersFile;
    double interval = 1.0;
};

// dma-size [HEX]
struct DmaSizeOptions
{
    std::optional<std::uint32_t> size; // set this, then read it back; none: only read it
};

// send --pattern P --bytes HEX [--endless S]
struct SendOptions
{
    std::string pattern;                 // a name of core/bench_patterns.h
    std::uint32_t bytes = 0;             // as typed; capped to kTransferMax
    bool width16 = false;
    std::optional<double> endless;       // seconds of endless sending; none: once
    std::optional<std::uint32_t> seed;   // prbs; none: a new one for every run
    std::optional<double> minMbps;       // the least rate that passes
    RunLogOptions log;                   // with endless only
    bool realtime = false;               // with endless only: the waits at real-time priority
};

// stream FILE
struct StreamOptions
{
    std::string file;
    unsigned repeat = 1; // times the file is streamed
    bool width16 = false;
    bool readAhead = false; // the next piece is read while the board transfers one
    std::optional<double> minMbps;
    RunLogOptions log;
    bool realtime = false; // the waits at real-time priority
};

// capture --bytes HEX --out FILE
struct CaptureOptions
{
    std::uint32_t bytes = 0; // as typed; truncated to whole words
    std::string out;
};

// verify --pattern P --bytes HEX
struct VerifyOptions
{
    std::string pattern;
    std::uint32_t bytes = 0; // as typed; capped to kTransferMax, whole words
    bool width16 = false;
    std::optional<std::uint32_t> seed;
    std::uint64_t maxBadWords = 0;    // the most bad words that pass
    std::string errorsFile;           // a CSV of the bad words
    std::uint64_t maxLogged = 1000;   // at most this many rows in it
    std::uint64_t rounds = 1;         // --repeat
    std::optional<double> forSeconds; // --for: rounds until this time is up
    RunLogOptions log;
    bool realtime = false;            // the waits at real-time priority
};

// Loads the driver and opens the board: OpenBoard, then CloseLogic and
// InitBoard, whose answer is the board's readiness. Status no-board when there
// is no driver or board (or, if `needReady`, it is not ready); once the board
// is open the result holds the lab record ("lab").
StepResult openBoardStep(const StepContext& context, bool needReady);

// Each of these opens the board first, as openBoardStep does.
StepResult dmaSizeStep(const StepContext& context, const DmaSizeOptions& options);
StepResult sendOnceStep(const StepContext& context, const SendOptions& options);
StepResult sendEndlessStep(const StepContext& context, const SendOptions& options);
// sendEndlessStep with options.endless, else sendOnceStep.
StepResult sendStep(const StepContext& context, const SendOptions& options);
StepResult streamStep(const StepContext& context, const StreamOptions& options);
StepResult captureStep(const StepContext& context, const CaptureOptions& options);
StepResult verifyStep(const StepContext& context, const VerifyOptions& options);

} // namespace kelm
