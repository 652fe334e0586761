// The simulated board's settings, as its table reads them: the input's lines
// are NAME=VALUE variables (KELM_SIM_RATE=200, KELM_SIM_1_STUCK=27:0), read for
// boards 0, 1 and 2 (the settings that name files are never given). Promised:
// every value taken lies within its setting's range in the table, any other is
// the default and told as a problem that names its variable, and the board then
// behaves as its settings say: a read-back send is done once its time and any
// pause have passed, and gives back its words as sent, with the corrupted byte
// and the stuck line that were asked for.
#include "fuzz/fuzz_target.h"

#include "sim/sim_settings.h"

#include <cmath>
#include <map>

namespace fuzz_sim_settings {

using kelm::sim::SettingRange;
using kelm::sim::SimConfig;

bool within(double value, const SettingRange& r)
{
    return std::isfinite(value) && (r.lowOpen ? value > r.low : value >= r.low) &&
           (r.highOpen ? value < r.high : value <= r.high);
}

// Each value that the table's setting holds lies within the setting's ranges.
struct InRange
{
    const kelm::sim::Setting& setting;
    const SimConfig& config;

    bool operator()(bool SimConfig::*) const { return true; }
    bool operator()(std::string SimConfig::*f) const { return (config.*f).empty(); }
    bool operator()(double SimConfig::*f) const
    {
        return within(config.*f, setting.range) || config.*f == SimConfig{}.*f;
    }
    bool operator()(std::int32_t SimConfig::*f) const
    {
        return within(config.*f, setting.range) || config.*f == SimConfig{}.*f;
    }
    bool operator()(std::optional<std::uint64_t> SimConfig::*f) const
    {
        return !(config.*f) || within(double(*(config.*f)), setting.range);
    }
    bool operator()(std::optional<SimConfig::StuckLine> SimConfig::*f) const
    {
        return !(config.*f) ||
               (within((config.*f)->line, setting.range) && within((config.*f)->level, setting.second));
    }
    bool operator()(std::optional<SimConfig::FlippingLine> SimConfig::*f) const
    {
        return !(config.*f) ||
               (within((config.*f)->line, setting.range) && within((config.*f)->rate, setting.second));
    }
    bool operator()(std::optional<SimConfig::Pause> SimConfig::*f) const
    {
        return !(config.*f) ||
               (within((config.*f)->at, setting.range) && within((config.*f)->seconds, setting.second));
    }
};

void checkBoard(SimConfig config)
{
    using namespace std::chrono;
    using kelm::sim::SimBoard;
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

} // namespace fuzz_sim_settings

KELM_FUZZ_TARGET(sim_settings)
{
    std::map<std::string, std::string> variables;
    for (const std::string& line : kelm::fuzz::splitAt(data, size, '\n')) {
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos)
            variables[line.substr(0, equals)] = line.substr(equals + 1);
    }
    // Settings that name files are never given: the target writes none.
    const auto isPath = [](const kelm::sim::Setting& s) {
        return std::holds_alternative<std::string kelm::sim::SimConfig::*>(s.field);
    };
    const kelm::sim::SettingLookup lookup = [&](const std::string& name) -> std::optional<std::string> {
        for (const kelm::sim::Setting& s : kelm::sim::kSettings)
            for (std::int32_t board = -1; board < 3; ++board)
                if (isPath(s) &&
                    name == (board < 0 ? std::string(s.name) : kelm::sim::boardVariable(s, board)))
                    return std::nullopt;
        const auto found = variables.find(name);
        return found == variables.end() ? std::nullopt : std::optional<std::string>(found->second);
    };
    for (std::int32_t board = 0; board < 3; ++board) {
        std::vector<std::string> problems;
        const kelm::sim::SimConfig config = kelm::sim::readSettings(lookup, board, &problems);
        for (const kelm::sim::Setting& s : kelm::sim::kSettings)
            KELM_PROMISE(std::visit(fuzz_sim_settings::InRange{s, config}, s.field),
                         std::string(s.name) + " within its range");
        KELM_PROMISE(problems.size() <= variables.size(),
                     "a problem for each value that cannot be used, at most");
        for (const std::string& p : problems)
            KELM_PROMISE(p.rfind("KELM_SIM_", 0) == 0, "a problem names its variable: " + p);
        fuzz_sim_settings::checkBoard(config);
    }
}
