// kelm-bench's command line: the input's bytes, split at NUL, are the arguments
// after the program's name. Promised: a command line is run only when every
// value it gives lies within what the command takes (the checks that keep a
// bad value from the board), is otherwise a usage error that says why, or help;
// and nothing the parser throws escapes it.
#include "fuzz/fuzz_target.h"

#include "cli/bench_patterns.h"
#include "cli/options.h"
#include "core/board_steps.h"
#include "core/hex_entry.h"

#include <cmath>
#include <set>

namespace fuzz_command_line {

bool isHex(const std::string& text)
{
    const std::size_t from = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') ? 2 : 0;
    if (from == text.size())
        return false;
    for (std::size_t i = from; i < text.size(); ++i)
        if (!std::isxdigit(static_cast<unsigned char>(text[i])))
            return false;
    return true;
}

bool finiteWithin(double value, double low, double high)
{
    return std::isfinite(value) && value >= low && value <= high;
}

void checkRun(const kelmbench::Options& o)
{
    using namespace kelmbench;
    static const std::set<std::string> commands = {"send",    "stream", "dma-size",
                                                   "capture", "verify", "report"};
    KELM_PROMISE(commands.count(o.command) == 1, "a command that exists: " + o.command);
    KELM_PROMISE(finiteWithin(o.timeout, 0.0, kSecondsMax) && o.timeout > 0.0, "the timeout");
    KELM_PROMISE(finiteWithin(o.interval, kIntervalMin, kIntervalMax), "the interval");
    KELM_PROMISE(!o.minMbps || (finiteWithin(*o.minMbps, 0.0, 1e9) && *o.minMbps > 0.0), "--min-mbps");
    KELM_PROMISE(!o.seed || (*o.seed >= 1 && *o.seed <= kPrbsSeedMax), "--seed");
    if (o.command == "send" || o.command == "verify") {
        KELM_PROMISE(parsePattern(o.pattern).has_value(), "a pattern that exists: " + o.pattern);
        KELM_PROMISE(isHex(o.bytes), "--bytes is hexadecimal: " + o.bytes);
    }
    if (o.command == "send")
        KELM_PROMISE(!o.endless || finiteWithin(*o.endless, 0.0, kSecondsMax), "--endless");
    if (o.command == "verify") {
        const std::uint32_t bytes = kelm::capTransfer(kelm::hexEntryValue(o.bytes));
        KELM_PROMISE(bytes >= 4 && bytes % 4 == 0, "verify reads whole words: " + o.bytes);
        KELM_PROMISE(o.rounds >= 1 && o.rounds <= (std::uint64_t{1} << 40), "--repeat");
        KELM_PROMISE(!o.forSeconds || (finiteWithin(*o.forSeconds, 0.0, kSecondsMax) && *o.forSeconds > 0.0),
                     "--for");
    }
    if (o.command == "capture")
        KELM_PROMISE(isHex(o.bytes) && kelm::hexEntryValue(o.bytes) >= 4, "capture reads a word at least");
    if (o.command == "stream")
        KELM_PROMISE(o.repeat >= 1 && o.repeat <= 1000000u, "--repeat");
    if (o.command == "dma-size")
        KELM_PROMISE(o.dmaSize.empty() ||
                         (isHex(o.dmaSize) && kelm::dmaSizeInRange(kelm::hexEntryValue(o.dmaSize))),
                     "the DMA size: " + o.dmaSize);
}

} // namespace fuzz_command_line

KELM_FUZZ_TARGET(command_line)
{
    std::vector<std::string> args = {"kelm-bench"};
    if (size > 0)
        for (std::string& a : kelm::fuzz::splitAt(data, size, '\0'))
            args.push_back(std::move(a));
    if (args.size() > 64)
        return; // a command line of this program has a dozen arguments
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(args.size());

    bool json = false;
    for (const std::string& a : args)
        json = json || a == "--json";
    KELM_PROMISE(kelmbench::jsonAsked(argc, argv.data()) == json, "--json is seen where it is");
    (void)kelmbench::commandNamed(argc, argv.data());

    kelmbench::Options options;
    const kelmbench::ParseOutcome outcome = kelmbench::parseArguments(argc, argv.data(), options);
    if (outcome.run) {
        KELM_PROMISE(outcome.error.empty(), outcome.error);
        fuzz_command_line::checkRun(options);
    } else if (outcome.status == kelmbench::Status::Usage) {
        KELM_PROMISE(!outcome.error.empty(), "a usage error says why");
    } else {
        KELM_PROMISE(outcome.status == kelmbench::Status::Ok && !outcome.output.empty(), "help, or an error");
    }
}
