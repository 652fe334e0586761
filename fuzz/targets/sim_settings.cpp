// The simulated board's settings: the input's lines are the values of the
// KELM_SIM_* settings below, in that order (a missing line leaves a setting
// unset; the settings that name files are never set). Promised: every value
// taken lies within what its setting allows, any other value is the default,
// and the board then behaves as its settings say: a read-back send is done
// once its time and any pause have passed, and its words come back as sent,
// with the corrupted byte and the stuck line that were asked for.
#include "fuzz/fuzz_target.h"

#include "sim/sim_board.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace fuzz_sim_settings {

constexpr const char* kNames[] = {"KELM_SIM_RATE",           "KELM_SIM_READBACK_CORRUPT",
                                  "KELM_SIM_PAUSE",          "KELM_SIM_SEND_RESULT",
                                  "KELM_SIM_STUCK",          "KELM_SIM_FLIP",
                                  "KELM_SIM_ABSENT",         "KELM_SIM_NOT_READY",
                                  "KELM_SIM_NEVER_DONE",     "KELM_SIM_READBACK_FAIL",
                                  "KELM_SIM_READBACK_STALE", "KELM_SIM_SINK_AT_END"};

// Each setting's "NAME=value" in a buffer of the target's own, handed to putenv:
// setenv would copy every value, and glibc keeps every copy it ever made.
void put(std::size_t setting, const std::string& value)
{
    static std::string entries[std::size(kNames)];
    entries[setting] = std::string(kNames[setting]) + "=" + value;
    ::putenv(entries[setting].data());
}

// The settings are read with their complaints on standard error: kept out of the fuzzer's output.
kelm::sim::SimConfig quietlyRead()
{
    std::fflush(stderr);
    const int saved = ::dup(2), null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 2);
    kelm::sim::SimConfig config = kelm::sim::SimConfig::fromEnvironment();
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    ::close(null);
    return config;
}

} // namespace fuzz_sim_settings

KELM_FUZZ_TARGET(sim_settings)
{
    using namespace std::chrono;
    using kelm::sim::SimBoard;
    const std::vector<std::string> lines = kelm::fuzz::splitAt(data, size, '\n');
    for (std::size_t i = 0; i < std::size(fuzz_sim_settings::kNames); ++i) {
        if (i < lines.size() && size > 0)
            fuzz_sim_settings::put(i, lines[i].substr(0, lines[i].find('\0')));
        else
            ::unsetenv(fuzz_sim_settings::kNames[i]);
    }
    kelm::sim::SimConfig config = fuzz_sim_settings::quietlyRead();
    for (const char* name : fuzz_sim_settings::kNames)
        ::unsetenv(name);

    KELM_PROMISE(std::isfinite(config.rateMBps) && config.rateMBps >= 0.0, "a rate");
    if (config.stuck)
        KELM_PROMISE(config.stuck->line >= 0 && config.stuck->line < 32 &&
                         (config.stuck->level == 0 || config.stuck->level == 1),
                     "a stuck line");
    if (config.flipping)
        KELM_PROMISE(config.flipping->line >= 0 && config.flipping->line < 32 &&
                         config.flipping->rate > 0.0 && config.flipping->rate <= 1.0,
                     "a flipping line");
    if (config.pause)
        KELM_PROMISE(std::isfinite(config.pause->at) && config.pause->at >= 0.0 &&
                         std::isfinite(config.pause->seconds) && config.pause->seconds > 0.0 &&
                         config.pause->at + config.pause->seconds < 1e9,
                     "a pause");
    KELM_PROMISE(config.sinkPath.empty() && config.tracePath.empty() && config.timelinePath.empty() &&
                     config.readBackFile.empty(),
                 "no file was named");

    // The board on a clock of the target's own.
    auto now = steady_clock::time_point(hours(1));
    config.clock = [&now] { return now; };
    SimBoard board(config);
    std::uint8_t sent[64];
    for (std::size_t b = 0; b < sizeof sent; ++b)
        sent[b] = static_cast<std::uint8_t>(b * 37 + 11);
    const steady_clock::duration length = board.transferTime(sizeof sent);
    KELM_PROMISE(length >= steady_clock::duration::zero(), "a transfer takes no negative time");
    board.send(SimBoard::SendKind::ReadBack, sent, sizeof sent);
    now += length +
           duration_cast<steady_clock::duration>(
               duration<double>(config.pause ? config.pause->at + config.pause->seconds : 0.0)) +
           nanoseconds(1);
    KELM_PROMISE(board.transferDone() == !config.neverDone, "done once its time and the pause have passed");

    std::uint8_t expected[sizeof sent];
    std::memcpy(expected, sent, sizeof sent);
    if (config.readBackCorrupt && *config.readBackCorrupt < sizeof sent)
        expected[*config.readBackCorrupt] ^= 0x01;
    for (std::size_t w = 0; w < sizeof sent / 4; ++w) {
        std::uint32_t word = 0;
        const bool given = board.readWord(word);
        KELM_PROMISE(given == !config.readBackFail, "a word of the read-back data");
        if (!given || config.flipping)
            continue;
        std::uint32_t model = std::uint32_t(expected[4 * w]) | std::uint32_t(expected[4 * w + 1]) << 8 |
                              std::uint32_t(expected[4 * w + 2]) << 16 |
                              std::uint32_t(expected[4 * w + 3]) << 24;
        if (config.stuck)
            model =
                config.stuck->level ? model | 1u << config.stuck->line : model & ~(1u << config.stuck->line);
        KELM_PROMISE(word == model, "word " + std::to_string(w) + " as sent");
    }
    std::uint32_t word = 0;
    KELM_PROMISE(!board.readWord(word), "no word beyond the data");
    KELM_PROMISE(board.setDmaBufferSize(kelm::sim::kDmaSizeMin) &&
                     !board.setDmaBufferSize(kelm::sim::kDmaSizeMax + 1),
                 "the DMA size's range");
}
