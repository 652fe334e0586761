// kelm-bench's command line: the commands, their options and the checks that
// make a value a usage error before anything touches the board.
#pragma once

#include "cli/summary.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelmbench {

inline constexpr double kDefaultTimeout = 120.0;  // a 32 MiB transfer at 1 MB/s takes 33.5 s
inline constexpr double kSecondsMax = 31536000.0; // a year
inline constexpr double kIntervalMax = 86400.0;   // a day
inline constexpr double kIntervalMin = 0.001;     // shorter rows would outnumber the transfers

// What a driver's send (SendData, SendReadBack) returns when it took the
// transfer. Nothing promises it, so by default the result is recorded and never
// judged; --send-ok declares it where an engineer knows the driver.
enum class SendOk
{
    Unknown,
    Nonzero, // --send-ok nonzero: 0 means the transfer was refused
    Zero,    // --send-ok zero: anything but 0 means it was refused
};

struct Options
{
    std::string command; // "send", "stream", "dma-size", "capture", "verify" or "report"
    bool json = false;
    double timeout = kDefaultTimeout; // seconds, for each wait for the board
    std::string pattern;
    std::string bytes; // hexadecimal, as typed
    bool width16 = false;
    std::optional<double> endless; // seconds
    std::string file;
    unsigned repeat = 1;
    std::string dmaSize; // hexadecimal; empty: only read it
    std::string out;
    std::optional<std::uint32_t> seed; // prbs; none: a new one for every run
    std::optional<double> minMbps;     // send, stream: the least rate that passes
    std::uint64_t maxBadWords = 0;     // verify: the most bad words that pass
    std::string errorsFile;            // verify: a CSV of the bad words
    std::uint64_t maxLogged = 1000;    // verify: at most this many rows in it
    std::uint64_t rounds = 1;          // verify --repeat
    std::optional<double> forSeconds;  // verify --for
    std::string logFile;               // send --endless, stream, verify: JSON lines as the run goes
    std::string transfersFile;         // the same: a CSV row per transfer
    double interval = 1.0;             // seconds between the log's rows
    std::vector<std::string> args;     // the whole command line, for the lab record
    // stream --read-ahead: the next piece is read while the board transfers one.
    bool readAhead = false;
    SendOk sendOk = SendOk::Unknown; // send, stream, verify
    // --log, --transfers, --errors may name an existing file, which is then emptied.
    bool overwrite = false;
};

// Whether a send that returned `result` took its transfer: always, unless a
// convention was declared.
bool sendTaken(SendOk convention, std::int32_t result);
// Why a send counts as refused: "SendData gave 0 (--send-ok nonzero)".
std::string refusalWords(const char* call, std::int32_t result, SendOk convention);
// The convention as --send-ok names it; empty when none was declared.
std::string sendOkName(SendOk convention);

struct ParseOutcome
{
    bool run = false; // the options are complete: run the command
    Status status = Status::Ok;
    std::string output; // help for standard output, when asked for
    std::string error;  // the usage error
};

ParseOutcome parseArguments(int argc, char** argv, Options& options);

// For a usage error's summary: whether --json is among the arguments, and the
// command they name ("kelm-bench" when they name none).
bool jsonAsked(int argc, char** argv);
std::string commandNamed(int argc, char** argv);

} // namespace kelmbench
