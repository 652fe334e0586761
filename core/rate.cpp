/*
 * Turns byte counts and elapsed seconds into a run's rate texts, and reads the status bar's two
 * back into figures. Both status texts are joined from formatSeconds and formatRate, and
 * parseRateText walks the same wording piece by piece through a TextReader. A word or space
 * changed in a writer must therefore change in the parser too, or the text is no longer
 * recognised. RateClock stands apart and supplies the elapsed time and the pace of showing.
 */
#include "core/rate.h"

#include <charconv>
#include <cinttypes>
#include <cstdio>

namespace kelm {

void RateClock::start(Clock::time_point now)
{
    m_start = now;
    // m_lastShown may still hold the previous run's time; with this flag down, due() does not look
    // at it.
    m_shown = false;
}

double RateClock::elapsedSeconds(Clock::time_point now) const
{
    return std::chrono::duration<double>(now - m_start).count();
}

bool RateClock::due(Clock::time_point now)
{
    // Counted from the last call that gave true: after a showing at 0 ms, a call at 249 ms is
    // refused and moves nothing, and one at 250 ms passes.
    if (m_shown && now - m_lastShown < kShowInterval)
        return false;
    m_shown = true;
    m_lastShown = now;
    return true;
}

double megabytesPerSecond(std::uint64_t bytes, double seconds)
{
    // 104857600 bytes in 1.05 s give 99.86, shown as 99.9.
    return seconds > 0.0 ? static_cast<double>(bytes) / seconds / 1e6 : 0.0;
}

std::string formatRate(std::uint64_t bytes, double seconds)
{
    char text[48];
    std::snprintf(text, sizeof text, "%.1f MB/s", megabytesPerSecond(bytes, seconds));
    return text;
}

std::string formatSeconds(double seconds)
{
    char text[48];
    std::snprintf(text, sizeof text, "%.2f s", seconds);
    return text;
}

std::string runningRateText(std::uint64_t completed, std::uint64_t inFlight, double seconds)
{
    char text[64];
    std::snprintf(text, sizeof text, "Completed %" PRIu64 " bytes, ", completed);
    // Copies the buffer's text before the in-flight part overwrites it.
    std::string out = text + formatSeconds(seconds) + ", " + formatRate(completed, seconds);
    if (inFlight != 0) {
        std::snprintf(text, sizeof text, ", %" PRIu64 " bytes in flight", inFlight);
        out += text;
    }
    return out;
}

std::string endedRateText(std::uint64_t bytes, double seconds)
{
    char text[64];
    std::snprintf(text, sizeof text, "Total %" PRIu64 " bytes in ", bytes);
    return text + formatSeconds(seconds) + ", mean " + formatRate(bytes, seconds);
}

namespace {

// Reads what the texts above write, in order; every step fails on anything else.
class TextReader
{
public:
    explicit TextReader(std::string_view text) : m_rest(text) {}

    bool literal(std::string_view word)
    {
        // A failed match consumes nothing, so parseRateText can try "Total " after "Completed ".
        if (m_rest.substr(0, word.size()) != word)
            return false;
        m_rest.remove_prefix(word.size());
        return true;
    }
    bool number(std::uint64_t& value)
    {
        // Digits only: from_chars alone would take a sign.
        if (m_rest.empty() || m_rest.front() < '0' || m_rest.front() > '9')
            return false;
        // A count too large for 64 bits is an error here, not a wrapped value.
        const auto [end, error] = std::from_chars(m_rest.data(), m_rest.data() + m_rest.size(), value);
        if (error != std::errc())
            return false;
        m_rest.remove_prefix(std::size_t(end - m_rest.data()));
        return true;
    }
    // "12.34": as formatSeconds and formatRate write them.
    bool decimal(double& value)
    {
        std::uint64_t whole = 0, fraction = 0;
        if (!number(whole) || !literal("."))
            return false;
        const std::size_t start = m_rest.size();
        if (!number(fraction))
            return false;
        // The digits are counted because the number drops leading zeros: "1.05" reads as 1 and 5,
        // and two digits make it 5 / 100.
        const std::size_t digits = start - m_rest.size();
        if (digits > 6)
            return false;
        double scale = 1.0;
        for (std::size_t i = 0; i < digits; ++i)
            scale *= 10.0;
        value = double(whole) + double(fraction) / scale;
        return true;
    }
    bool atEnd() const { return m_rest.empty(); }

private:
    std::string_view m_rest;
};

} // namespace

std::optional<RateText> parseRateText(std::string_view text)
{
    RateText figures;
    TextReader in(text);
    double rate = 0.0;
    if (in.literal("Completed ")) {
        // The rate is read only to check the form; RateText does not carry it.
        if (!in.number(figures.completed) || !in.literal(" bytes, ") || !in.decimal(figures.seconds) ||
            !in.literal(" s, ") || !in.decimal(rate) || !in.literal(" MB/s"))
            return std::nullopt;
        // Optional, but a comma commits to it; 0 is refused because runningRateText leaves the
        // part out then.
        if (in.literal(", ") &&
            (!in.number(figures.inFlight) || figures.inFlight == 0 || !in.literal(" bytes in flight")))
            return std::nullopt;
    } else if (in.literal("Total ")) {
        figures.ended = true;
        if (!in.number(figures.completed) || !in.literal(" bytes in ") || !in.decimal(figures.seconds) ||
            !in.literal(" s, mean ") || !in.decimal(rate) || !in.literal(" MB/s"))
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    if (!in.atEnd())
        return std::nullopt;
    return figures;
}

std::string rateWords(std::uint64_t bytes, double seconds)
{
    return std::to_string(bytes) + " bytes in " + formatSeconds(seconds) + ", " + formatRate(bytes, seconds);
}

} // namespace kelm
