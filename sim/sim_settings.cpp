// Reading the simulated board's settings by their table.
#include "sim/sim_settings.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace kelm::sim {

namespace {

// Turns text values of the KELM_SIM_ variables into a SimConfig, and describes the same settings
// in words. Both jobs walk kSettings: readSettings finds a text for each entry and hands it to
// apply, while settingsTable makes a Markdown row from each. The type of the member pointer in an
// entry selects the parser and the wording, through std::visit with a set of lambdas joined into
// one visitor. Parsers give nullopt for a text they refuse, and apply then leaves the field as it
// was, so a default survives a bad value. The fields are independent, so the order of the entries
// affects only messages and rows.
template <class... F> struct Overloaded : F...
{
    using F::operator()...;
};
// Lets the compiler deduce the lambda types from Overloaded{...}; C++17 needs this guide for an
// aggregate.
template <class... F> Overloaded(F...) -> Overloaded<F...>;

// An open end excludes the bound itself: with low 0 open and high 1 closed, 0 is refused and 1 is
// taken.
bool within(double value, const SettingRange& r)
{
    const bool aboveLow = r.lowOpen ? value > r.low : value >= r.low;
    const bool belowHigh = r.highOpen ? value < r.high : value <= r.high;
    // The isfinite test matters where high is infinity: an infinite value would otherwise pass the
    // closed upper bound.
    return std::isfinite(value) && aboveLow && belowHigh;
}

// A whole decimal number, fractions allowed; nothing else, not even blanks.
std::optional<double> numberOf(const std::string& text)
{
    // strtod skips leading blanks, and for an empty text it stops at the terminator, which would
    // look like a complete 0. Both are refused beforehand.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0])))
        return std::nullopt;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // A stop before the terminator means trailing characters, so "5MB" is refused rather than read
    // as 5.
    if (*end != '\0')
        return std::nullopt;
    return value;
}

// Decimal, or hexadecimal after "0x". Nothing else, not even blanks or a sign.
std::optional<std::uint64_t> offsetOf(std::string_view text)
{
    int base = 10;
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        // from_chars does not accept a "0x" prefix even in base 16, so it is cut off first: "0x1F"
        // leaves "1F", which gives 31.
        text.remove_prefix(2);
    }
    std::uint64_t value = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // Refuses a value beyond 64 bits, an unread rest such as the "z" of "12z", and "0x" with no
    // digits after it.
    if (ec != std::errc() || ptr != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

// An optional minus sign, then a number as offsetOf reads it.
std::optional<std::int64_t> integerOf(std::string_view text)
{
    // Only one minus sign is taken off: "-0x10" gives -16, while "--5" leaves "-5", which offsetOf
    // refuses.
    const bool negative = !text.empty() && text[0] == '-';
    const std::optional<std::uint64_t> magnitude = offsetOf(negative ? text.substr(1) : text);
    // The bound of 2^62 keeps both the cast to a signed type and the negation below from
    // overflowing.
    if (!magnitude || *magnitude > (std::uint64_t{1} << 62))
        return std::nullopt;
    const auto value = static_cast<std::int64_t>(*magnitude);
    return negative ? -value : value;
}

std::optional<std::int64_t> integerIn(std::string_view text, const SettingRange& range)
{
    const auto value = integerOf(text);
    // Settings stored as int32_t need a range that fits that type, because apply narrows the
    // result without a further test.
    if (!value || !within(static_cast<double>(*value), range))
        return std::nullopt;
    return value;
}

std::optional<double> numberIn(const std::string& text, const SettingRange& range)
{
    const auto value = numberOf(text);
    if (!value || !within(*value, range))
        return std::nullopt;
    return value;
}

// "A:B" split at its first colon; both parts there.
std::optional<std::pair<std::string, std::string>> pairOf(const std::string& text)
{
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos)
        return std::nullopt;
    // Either part may be empty here; the readers of the parts refuse that. "3:1:0" gives "3" and
    // "1:0", so a second colon fails in the second part.
    return std::pair{text.substr(0, colon), text.substr(colon + 1)};
}

// Sets the field from the text; false, and the field left, when the text is no value of it.
bool apply(const Setting& s, SimConfig& config, const std::string& text)
{
    // std::visit needs a lambda for every type in SettingField, so a new alternative without one
    // here does not compile.
    return std::visit(
        Overloaded{
            [&](bool SimConfig::*field) {
                config.*field = !text.empty() && text != "0";
                return true;
            },
            [&](double SimConfig::*field) {
                const auto v = numberIn(text, s.range);
                if (v)
                    config.*field = *v;
                return v.has_value();
            },
            [&](std::int32_t SimConfig::*field) {
                const auto v = integerIn(text, s.range);
                if (v)
                    config.*field = static_cast<std::int32_t>(*v);
                return v.has_value();
            },
            [&](std::string SimConfig::*field) {
                // Text has no wrong value, so the range and the form of such a setting are not
                // consulted.
                config.*field = text;
                return true;
            },
            [&](std::optional<std::uint64_t> SimConfig::*field) {
                const auto v = offsetOf(text);
                // The cast to double may round an offset above 2^53, but that is only for the
                // range test; the exact integer is stored.
                if (!v || !within(static_cast<double>(*v), s.range))
                    return false;
                config.*field = *v;
                return true;
            },
            [&](std::optional<SimConfig::StuckLine> SimConfig::*field) {
                const auto parts = pairOf(text);
                const auto line = parts ? integerIn(parts->first, s.range) : std::nullopt;
                // A level is a digit, not a number that happens to be 0 or 1.
                const bool level = parts && (parts->second == "0" || parts->second == "1");
                // Nothing is stored until both parts have passed, so a good line with a bad level,
                // as in "3:2", leaves the field alone.
                if (!line || !level)
                    return false;
                config.*field = SimConfig::StuckLine{static_cast<int>(*line), parts->second == "1" ? 1 : 0};
                return true;
            },
            [&](std::optional<SimConfig::FlippingLine> SimConfig::*field) {
                const auto parts = pairOf(text);
                const auto line = parts ? integerIn(parts->first, s.range) : std::nullopt;
                // The rate is held to the second range: for KELM_SIM_FLIP "3:0.25" is taken, "3:0"
                // and "3:1.5" are not.
                const auto rate = parts ? numberIn(parts->second, s.second) : std::nullopt;
                if (!line || !rate)
                    return false;
                config.*field = SimConfig::FlippingLine{static_cast<int>(*line), *rate};
                return true;
            },
            [&](std::optional<SimConfig::Pause> SimConfig::*field) {
                const auto parts = pairOf(text);
                // Both numbers may have fractions: "10:2.5" gives a pause at 10 lasting 2.5
                // seconds.
                const auto at = parts ? numberIn(parts->first, s.range) : std::nullopt;
                const auto length = parts ? numberIn(parts->second, s.second) : std::nullopt;
                if (!at || !length)
                    return false;
                config.*field = SimConfig::Pause{*at, *length};
                return true;
            },
        },
        s.field);
}

std::string numberText(double v)
{
    if (std::isinf(v))
        return v < 0 ? "-infinity" : "infinity";
    char text[32];
    // Whole numbers are written out, since %g keeps six digits and would show 2147483647 as
    // 2.14748e+09. Below 1e20 that is at most 20 digits and a sign, which fits the buffer.
    if (v == std::floor(v) && std::fabs(v) < 1e20)
        std::snprintf(text, sizeof text, "%.0f", v);
    else
        std::snprintf(text, sizeof text, "%g", v);
    return text;
}

std::string rangeText(const SettingRange& r)
{
    // Examples from the table: {1, 64} gives "1 to 64", {0, infinity} "0 or more", and {0, 1, open
    // low} "above 0, up to 1".
    const std::string low = r.lowOpen ? "above " + numberText(r.low) : numberText(r.low) + " or more";
    if (std::isinf(r.high))
        return low;
    if (!r.lowOpen && !r.highOpen)
        return numberText(r.low) + " to " + numberText(r.high);
    return low + (r.highOpen ? ", below " : ", up to ") + numberText(r.high);
}

// Must name each field type that apply splits with pairOf; valuesText would describe a pair left
// out here by its first range alone.
bool isPair(const Setting& s)
{
    return std::holds_alternative<std::optional<SimConfig::StuckLine> SimConfig::*>(s.field) ||
           std::holds_alternative<std::optional<SimConfig::FlippingLine> SimConfig::*>(s.field) ||
           std::holds_alternative<std::optional<SimConfig::Pause> SimConfig::*>(s.field);
}

// The values a setting takes, in words: "0 or more", "LINE 0 to 31, LEVEL 0 or 1".
std::string valuesText(const Setting& s)
{
    if (std::holds_alternative<bool SimConfig::*>(s.field))
        return "on for any value but empty and `0`";
    if (std::holds_alternative<std::string SimConfig::*>(s.field))
        return "any";
    if (!isPair(s))
        return rangeText(s.range);
    const std::string form = s.form;
    const std::size_t colon = form.find(':');
    const std::string second =
        std::holds_alternative<std::optional<SimConfig::StuckLine> SimConfig::*>(s.field)
            ? "0 or 1"
            : rangeText(s.second);
    return form.substr(0, colon) + " " + rangeText(s.range) + ", " + form.substr(colon + 1) + " " + second;
}

// What a setting is when it is not set.
std::string defaultText(const Setting& s)
{
    // Defaults come from a freshly made SimConfig, so the messages and the table follow its
    // initial values without a second list.
    const SimConfig defaults;
    return std::visit(Overloaded{
                          [&](bool SimConfig::*f) { return std::string(defaults.*f ? "on" : "off"); },
                          [&](double SimConfig::*f) { return numberText(defaults.*f); },
                          [&](std::int32_t SimConfig::*f) { return std::to_string(defaults.*f); },
                          [&](std::string SimConfig::*) { return std::string("none"); },
                          [&](auto) { return std::string("none"); }, // the optional faults: off
                      },
                      s.field);
}

} // namespace

// The name must start with the prefix, whose length is cut off without comparing the characters; a
// name shorter than the prefix makes substr throw.
std::string boardVariable(const Setting& setting, std::int32_t board)
{
    const std::string_view name = setting.name;
    constexpr std::string_view prefix = "KELM_SIM_";
    return std::string(prefix) + std::to_string(board) + "_" + std::string(name.substr(prefix.size()));
}

SimConfig readSettings(const SettingLookup& lookup, std::int32_t board, std::vector<std::string>* problems)
{
    SimConfig config;
    for (const Setting& s : kSettings) {
        std::string variable = s.name;
        std::optional<std::string> text;
        if (s.scope == SettingScope::Board)
            text = lookup(boardVariable(s, board));
        // A board's own variable wins even when it is empty: an empty KELM_SIM_1_RATE keeps board
        // 1 at the default although KELM_SIM_RATE holds a number. The name is kept for the
        // message.
        if (text)
            variable = boardVariable(s, board);
        else
            text = lookup(variable);
        if (!text || text->empty())
            continue;
        // apply stands first in the condition because it must run whether or not the caller wants
        // the problems.
        if (!apply(s, config, *text) && problems) {
            // A "none" default means there is no value to quote, so the message says that the
            // setting stays off.
            const std::string kept =
                defaultText(s) == "none" ? "it stays off" : "the default, " + defaultText(s) + ", is kept";
            problems->push_back(variable + " \"" + *text + "\" is not " + s.form + " (" + valuesText(s) +
                                "); " + kept);
        }
    }
    return config;
}

#if defined(_WIN32)

namespace {

// Paths may hold any character: read them as UTF-16 and keep them as UTF-8.
std::optional<std::string> environmentText(const std::string& name)
{
    // Widening byte by byte is right only for ASCII names, which the names in kSettings are.
    const std::wstring wname(name.begin(), name.end());
    const wchar_t* v = _wgetenv(wname.c_str());
    if (!v)
        return std::nullopt;
    const int wlen = static_cast<int>(std::wcslen(v));
    // The first call only measures. The length leaves out the terminator, so the string gets no
    // NUL at its end.
    const int n = WideCharToMultiByte(CP_UTF8, 0, v, wlen, nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, v, wlen, s.data(), n, nullptr, nullptr);
    return s;
}

} // namespace

#else

namespace {

std::optional<std::string> environmentText(const std::string& name)
{
    const char* v = std::getenv(name.c_str());
    if (!v)
        return std::nullopt;
    return std::string(v);
}

} // namespace

#endif

// Bad values do not stop the board: each becomes a line on stderr, and the configuration returned
// has the defaults in their place.
SimConfig SimConfig::fromEnvironment(std::int32_t board)
{
    std::vector<std::string> problems;
    SimConfig config = readSettings(environmentText, board, &problems);
    for (const std::string& p : problems)
        std::fprintf(stderr, "simulated board: %s\n", p.c_str());
    return config;
}

std::string settingsTable()
{
    std::string table = "| Variable | Value | Values | Default | Meaning |\n|---|---|---|---|---|\n";
    for (const Setting& s : kSettings) {
        std::string meaning = s.help;
        // Marks the settings that readSettings looks up under the shared name alone.
        if (s.scope == SettingScope::Driver)
            meaning += " (the driver's, for every board)";
        table += std::string("| `") + s.name + "` | " + s.form + " | " + valuesText(s) + " | " +
                 defaultText(s) + " | " + meaning + " |\n";
    }
    return table;
}

} // namespace kelm::sim
