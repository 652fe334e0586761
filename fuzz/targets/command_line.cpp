// kelm-bench's command line: the input's bytes, split at NUL, are the arguments
// after the program's name. Promised: a command line is run only when every
// value it gives lies within what the command takes (the checks that keep a
// bad value from the board), is otherwise a usage error that says why, or help;
// and nothing the parser throws escapes it.
#include "fuzz/fuzz_target.h"

#include "cli/options.h"
#include "core/bench_patterns.h"
#include "core/board_steps.h"

#include <cmath>

namespace fuzz_command_line {

// Both bounds are included; callers that must refuse zero test for it themselves.
bool finiteWithin(double value, double low, double high)
{
    return std::isfinite(value) && value >= low && value <= high;
}

void checkLog(const kelm::RunLogOptions& log)
{
    KELM_PROMISE(finiteWithin(log.interval, kelm::kIntervalMin, kelm::kIntervalMax), "the interval");
}

// Holds for a line the parser agreed to run: first what all commands share, then the checks of the
// one options type that the variant holds. Types not listed get the shared checks alone.
void checkRun(const kelmbench::CommandLine& line)
{
    using namespace kelm;
    KELM_PROMISE(kelmbench::findCommandEntry(line.command) != nullptr,
                 "a command that exists: " + line.command);
    KELM_PROMISE(finiteWithin(line.common.timeout, 0.0, kSecondsMax) && line.common.timeout > 0.0,
                 "the timeout");
    KELM_PROMISE(line.common.identity.board >= 0, "a board index");
    // An option left out passes; a given seed of 0 does not.
    const auto seed = [](const std::optional<std::uint32_t>& s) {
        return !s || (*s >= 1 && *s <= kPrbsSeedMax);
    };
    const auto rate = [](const std::optional<double>& r) {
        return !r || (finiteWithin(*r, 0.0, 1e9) && *r > 0.0);
    };
    if (const auto* o = std::get_if<SendOptions>(&line.options)) {
        KELM_PROMISE(parsePattern(o->pattern).has_value(), "a pattern that exists: " + o->pattern);
        // Zero is within range here, unlike for --for and the timeout.
        KELM_PROMISE(!o->endless || finiteWithin(*o->endless, 0.0, kSecondsMax), "--endless");
        KELM_PROMISE(seed(o->seed) && rate(o->minMbps), "--seed, --min-mbps");
        // Without --endless both file names must be empty, but the interval is checked either way.
        KELM_PROMISE(o->endless || (o->log.file.empty() && o->log.transfersFile.empty()),
                     "a log needs --endless");
        checkLog(o->log);
    } else if (const auto* o = std::get_if<StreamOptions>(&line.options)) {
        KELM_PROMISE(o->repeat >= 1 && o->repeat <= 1000000u && rate(o->minMbps), "--repeat, --min-mbps");
        checkLog(o->log);
    } else if (const auto* o = std::get_if<DmaSizeOptions>(&line.options)) {
        KELM_PROMISE(!o->size || dmaSizeInRange(*o->size), "the DMA size");
    } else if (const auto* o = std::get_if<CaptureOptions>(&line.options)) {
        KELM_PROMISE(o->bytes >= 4, "capture reads a word at least");
    } else if (const auto* o = std::get_if<VerifyOptions>(&line.options)) {
        KELM_PROMISE(parsePattern(o->pattern).has_value(), "a pattern that exists: " + o->pattern);
        // The promise is on what capTransfer returns, not on the bytes as parsed: a result of 6
        // fails on the remainder, 0 on the minimum.
        const std::uint32_t bytes = capTransfer(o->bytes);
        KELM_PROMISE(bytes >= 4 && bytes % 4 == 0, "verify reads whole words");
        KELM_PROMISE(o->rounds >= 1 && o->rounds <= (std::uint64_t{1} << 40), "--repeat");
        KELM_PROMISE(!o->forSeconds ||
                         (finiteWithin(*o->forSeconds, 0.0, kSecondsMax) && *o->forSeconds > 0.0),
                     "--for");
        KELM_PROMISE(seed(o->seed), "--seed");
        checkLog(o->log);
    }
}

} // namespace fuzz_command_line

KELM_FUZZ_TARGET(command_line)
{
    std::vector<std::string> args = {"kelm-bench"};
    // splitAt gives one empty part even for no bytes, so without this test the bare program name
    // would never be tried.
    if (size > 0)
        for (std::string& a : kelm::fuzz::splitAt(data, size, '\0'))
            args.push_back(std::move(a));
    // The count includes the program's name, so at most 63 parts of the input get through.
    if (args.size() > 64)
        return; // a command line of this program has a dozen arguments
    // These pointers lead into the strings of args, which must not grow or change from here on.
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    // As for main, argv[argc] is null; argc is taken from args and so leaves this entry out.
    argv.push_back(nullptr);
    const int argc = static_cast<int>(args.size());

    // The model for jsonAsked: an exact match in any position, even where the parser might take
    // the word for another option's value. "--json=1" does not count.
    bool json = false;
    for (const std::string& a : args)
        json = json || a == "--json";
    KELM_PROMISE(kelmbench::jsonAsked(argc, argv.data()) == json, "--json is seen where it is");

    kelmbench::CommandLine line;
    // No try around this call: an exception from the parser leaves the target and ends the run as
    // a finding.
    const kelmbench::ParseOutcome outcome = kelmbench::parseArguments(argc, argv.data(), line);
    if (outcome.run) {
        KELM_PROMISE(outcome.error.empty(), outcome.error);
        fuzz_command_line::checkRun(line);
    } else if (outcome.status == kelmbench::Status::Usage) {
        KELM_PROMISE(!outcome.error.empty(), "a usage error says why");
        // The program's own name is accepted beside the commands in the table.
        KELM_PROMISE(outcome.command == "kelm-bench" || kelmbench::findCommandEntry(outcome.command),
                     "a usage error names a command there is: " + outcome.command);
    } else {
        // What is neither run nor a usage error must be Ok with something to print; any other
        // status breaks the promise.
        KELM_PROMISE(outcome.status == kelmbench::Status::Ok && !outcome.output.empty(), "help, or an error");
    }
}
