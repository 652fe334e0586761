// The simulated board's settings: one table of the KELM_SIM_ variables, from
// which the settings are read, their faults told and their documentation made.
//
// Each setting of a board is read from KELM_SIM_<N>_<NAME> for board N when that
// variable is set, else from KELM_SIM_<NAME>, which serves every board. The
// driver's own settings (the number of boards, the trace) have no board's name.
// The driver reads them at its first call and again at every OpenBoard.
#pragma once

#include "sim/sim_board.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kelm::sim {

// The SimConfig member a setting sets; its type says how the value is read:
//   bool           a flag: on for any value but "" and "0"
//   double         a decimal number, fractions allowed
//   std::int32_t   an integer, decimal or hexadecimal after 0x, a minus sign allowed
//   std::string    text (a path), taken as it is
//   optional<u64>  a byte offset, decimal or hexadecimal after 0x
//   StuckLine      LINE:LEVEL, FlippingLine LINE:RATE, Pause AT:SECONDS
using SettingField =
    std::variant<bool SimConfig::*, double SimConfig::*, std::int32_t SimConfig::*, std::string SimConfig::*,
                 std::optional<std::uint64_t> SimConfig::*, std::optional<SimConfig::StuckLine> SimConfig::*,
                 std::optional<SimConfig::FlippingLine> SimConfig::*,
                 std::optional<SimConfig::Pause> SimConfig::*>;

// The numbers a value may take, from low to high; an open end is not among them.
struct SettingRange
{
    double low = 0;
    double high = std::numeric_limits<double>::infinity();
    bool lowOpen = false;
    bool highOpen = false;
};

enum class SettingScope
{
    Board,  // each board's own, or every board's
    Driver, // the driver's, for all boards at once
};

struct Setting
{
    const char* name;    // the variable
    SettingField field;  // what it sets, and by its type how it is read
    const char* form;    // how a value is written: "MB/s", "LINE:LEVEL"
    SettingRange range;  // of the value, or of a pair's first number
    SettingRange second; // of a pair's second number
    const char* help;    // what it does, for the documentation
    SettingScope scope = SettingScope::Board;
};

inline constexpr double kInfinity = std::numeric_limits<double>::infinity();
inline constexpr SettingRange kAnyLine{0, 31};

inline constexpr Setting kSettings[] = {
    {"KELM_SIM_BOARDS",
     &SimConfig::boards,
     "count",
     {1, 64},
     {},
     "boards 0 to count - 1 are there, each with a state and settings of its own; any other index is an "
     "absent "
     "board",
     SettingScope::Driver},
    {"KELM_SIM_RATE",
     &SimConfig::rateMBps,
     "MB/s",
     {0, kInfinity},
     {},
     "transfer rate in MB/s (10^6 bytes), fractions allowed; 0 completes every transfer at once"},
    {"KELM_SIM_SINK",
     &SimConfig::sinkPath,
     "path",
     {},
     {},
     "a file to which every byte of every send is appended, in the order sent"},
    {"KELM_SIM_SINK_AT_END",
     &SimConfig::sinkAtEnd,
     "flag",
     {},
     {},
     "the sink takes a send's bytes when its transfer ends (done, stopped, reset or replaced by another "
     "send), as the buffer holds them then, as a DMA engine reads them during the transfer: a sender that "
     "changes a buffer in flight shows in the sink"},
    {"KELM_SIM_TRACE",
     &SimConfig::tracePath,
     "path",
     {},
     {},
     "a file that gets one line per call of any board, e.g. `SendData(0, 1, 16777216) = 1`, written whole "
     "before the call returns",
     SettingScope::Driver},
    {"KELM_SIM_TIMELINE",
     &SimConfig::timelinePath,
     "path",
     {},
     {},
     "a file that gets `send T` for each send and `done T LAST` for each transfer's first done report, T in "
     "nanoseconds on the monotonic clock since the board was opened, LAST the time of the last poll that "
     "found the transfer running (`-` when none did); a done line is written at the next send, stop or "
     "reset, so that the writing lengthens no gap. The benchmarks take the idle gaps from it"},
    {"KELM_SIM_ABSENT", &SimConfig::absent, "flag", {}, {}, "`OpenBoard` gives -1, every other call 0"},
    {"KELM_SIM_NOT_READY", &SimConfig::notReady, "flag", {}, {}, "`InitBoard` gives 0"},
    {"KELM_SIM_NEVER_DONE", &SimConfig::neverDone, "flag", {}, {}, "no transfer ever completes"},
    {"KELM_SIM_READBACK_FAIL", &SimConfig::readBackFail, "flag", {}, {}, "`ReadBufferWord` gives 0"},
    {"KELM_SIM_STUCK",
     &SimConfig::stuck,
     "LINE:LEVEL",
     kAnyLine,
     {0, 1},
     "output line LINE (with 16-bit data, line LINE of each 16-bit word) reads back stuck at LEVEL"},
    {"KELM_SIM_FLIP",
     &SimConfig::flipping,
     "LINE:RATE",
     kAnyLine,
     {0, 1, true},
     "the line reads back inverted in each word with that chance, from a fixed random sequence that starts "
     "again at each `OpenBoard`, so that runs repeat"},
    {"KELM_SIM_READBACK_STALE",
     &SimConfig::readBackStale,
     "flag",
     {},
     {},
     "a read-back send is ignored whenever the board already holds read-back data: it keeps the earlier "
     "data, as a send that silently did nothing"},
    {"KELM_SIM_READBACK_FILE",
     &SimConfig::readBackFile,
     "path",
     {},
     {},
     "a regular file of at most 512 MiB whose bytes the board holds as its read-back data from the "
     "`OpenBoard` on, as a board keeps the data of an earlier run, until the next read-back send replaces "
     "them, so that a `capture` in a new process gets data"},
    {"KELM_SIM_READBACK_CORRUPT",
     &SimConfig::readBackCorrupt,
     "byte offset",
     {0, kInfinity},
     {},
     "the lowest bit of that byte of the read-back data is flipped in the words `ReadBufferWord` gives (the "
     "sink keeps the bytes as sent); an offset beyond the data changes nothing"},
    {"KELM_SIM_SEND_RESULT",
     &SimConfig::sendResult,
     "integer",
     {-2147483648.0, 2147483647.0},
     {},
     "every send the board takes (`SendData`, `SendManual`, `SendReadBack`) gives this result and transfers "
     "all the same, and the trace shows it; nothing promises what a maker's driver returns, so the window "
     "and "
     "kelm-bench must send, stream and verify as well with `0` or `-1` (the trace then shows "
     "`SendData(0, 0, 16) = 0`). A send the board cannot take still gives 0"},
    {"KELM_SIM_PAUSE",
     &SimConfig::pause,
     "AT:SECONDS",
     {0, 1e9, false, true},
     {0, 1e9, true, true},
     "the board makes no progress for SECONDS from AT seconds after the first send since the `OpenBoard` "
     "(fractions allowed), so that the stall falls at the same time in the run however long the program "
     "took to start it: a transfer in flight then ends that much later, one sent during the pause starts "
     "when it ends; a stall made on purpose, for the logs of long runs"},
};

// The text of a variable, or nullopt when it is not set.
using SettingLookup = std::function<std::optional<std::string>(const std::string& name)>;

// Board `board`'s settings as `lookup` gives them. A value that cannot be used is
// described in `problems` (when given), and the setting keeps its default.
SimConfig readSettings(const SettingLookup& lookup, std::int32_t board,
                       std::vector<std::string>* problems = nullptr);

// The variable that holds a board's own value of a setting: KELM_SIM_1_STUCK.
std::string boardVariable(const Setting& setting, std::int32_t board);

// The settings as the documentation's table shows them (Markdown), one row each.
std::string settingsTable();

} // namespace kelm::sim
