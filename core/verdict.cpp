/*
 * Turns a command's JSON summary into named measurements and judges one measurement at a time
 * against a limit, giving a verdict, the numbers compared and a sentence that explains them.
 * measurementsOfSummary runs first and leaves out figures the summary lacks; judge then looks up
 * the limit's measurement in that object, and a missing one becomes Error, not Fail. The functions
 * share no state. They are tied together by the measurement names and by JSON keys such as "t",
 * "utc", "of" and "lines", written on one side and read on the other, so a renamed key must change
 * in both places.
 */
#include "core/verdict.h"

#include "core/hex_entry.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace kelm::plan {

namespace {

using Json = nlohmann::ordered_json;

std::string hexText(std::uint64_t value)
{
    // The longest result is "0x", 16 digits and the terminator, 19 characters, so nothing is cut
    // off.
    char text[24];
    std::snprintf(text, sizeof text, "0x%" PRIx64, value);
    return text;
}

std::string withUnit(double value, const std::string& measurement)
{
    // The one measurement shown in hexadecimal, and without its unit: 4096 reads "0x1000", not
    // "4096 bytes".
    if (measurement == "dma_size")
        return hexText(static_cast<std::uint64_t>(value));
    const std::string unit = unitOf(measurement);
    return figure(value) + (unit.empty() ? "" : " " + unit);
}

// What a failed or marginal figure needs beside it: when the worst interval
// was, which lines are at fault.
std::string context(const std::string& measurement, const Json& m)
{
    // "t" and "utc" are the extras that measurementsOfSummary attaches to this measurement.
    // Without a numeric "t" there are no words at all, even when "utc" is there.
    if (measurement == "interval_min_mb_per_s" && m.contains("t") && m["t"].is_number()) {
        std::string words = ", in the interval ending at t = " + figure(m["t"].get<double>()) + " s";
        if (m.contains("utc") && m["utc"].is_string())
            words += " (" + m["utc"].get<std::string>() + ")";
        return words;
    }
    return {};
}

std::string faultyLines(const Json& measurements)
{
    if (!measurements.contains("lines") || !measurements["lines"].is_array())
        return {};
    std::string words;
    for (const Json& l : measurements["lines"]) {
        if (!l.is_object() || !l.contains("verdict") || !l["verdict"].is_string())
            continue;
        const std::string verdict = l["verdict"].get<std::string>();
        // A line that was not exercised has proved nothing either way, so it is not listed as
        // faulty; linesNotExercised names those.
        if (verdict == "ok" || verdict == "not exercised")
            continue;
        words += std::string(words.empty() ? "" : ", ") + "line " + l.value("line", Json(0)).dump() + " " +
                 verdict + " (" + l.value("bit_errors", Json(0)).dump() + " bit errors)";
    }
    return words;
}

std::string linesNotExercised(const Json& measurements)
{
    std::string words;
    if (!measurements.contains("lines") || !measurements["lines"].is_array())
        return words;
    for (const Json& l : measurements["lines"])
        if (l.is_object() && l.value("verdict", Json("")) == Json("not exercised"))
            words += (words.empty() ? "" : " ") + l.value("line", Json(0)).dump();
    return words;
}

// Follows the keys down through nested objects. A missing key, a parent that is no object and a
// final value that is null or text all give nullopt, which is how a null figure comes to be left
// out of the measurements.
std::optional<double> numberAt(const Json& object, std::initializer_list<const char*> path)
{
    const Json* at = &object;
    for (const char* key : path) {
        if (!at->is_object() || !at->contains(key))
            return std::nullopt;
        at = &(*at)[key];
    }
    if (!at->is_number())
        return std::nullopt;
    return at->get<double>();
}

// The value only decides whether the measurement is written; what is stored is source, the
// summary's own JSON. An integer therefore stays an integer and does not pass through a double.
void put(Json& out, const char* name, std::optional<double> value, const Json& source,
         Json extra = Json::object())
{
    if (!value)
        return;
    Json m = {{"value", source}, {"unit", unitOf(name)}};
    for (const auto& [k, v] : extra.items())
        m[k] = v;
    out[name] = m;
}

Json jsonAt(const Json& object, std::initializer_list<const char*> path)
{
    const Json* at = &object;
    for (const char* key : path)
        at = &(*at)[key];
    return *at;
}

} // namespace

const char* verdictName(Verdict verdict)
{
    switch (verdict) {
    case Verdict::Pass:
        return "pass";
    case Verdict::Marginal:
        return "marginal";
    case Verdict::Fail:
        return "fail";
    case Verdict::Error:
        return "error";
    case Verdict::Aborted:
        return "aborted";
    case Verdict::NotRun:
        return "not-run";
    }
    // Reached only by a value that is none of the enumerators, such as one made by a cast.
    return "error";
}

// The inverse of verdictName, found by trying the listed verdicts, so a new enumerator must be
// added to this list as well. The match is exact: "Pass" gives nullopt.
std::optional<Verdict> verdictNamed(std::string_view name)
{
    for (Verdict v :
         {Verdict::Pass, Verdict::Marginal, Verdict::Fail, Verdict::Error, Verdict::Aborted, Verdict::NotRun})
        if (name == verdictName(v))
            return v;
    return std::nullopt;
}

Verdict heavier(Verdict a, Verdict b)
{
    // Relies on the declaration order of Verdict: Marginal (1) against Fail (2) gives Fail.
    // Reordering the enumerators would change the results.
    return static_cast<int>(a) >= static_cast<int>(b) ? a : b;
}

std::string figure(double value)
{
    // NaN fails both comparisons and so falls through to "nan".
    if (!std::isfinite(value))
        return value > 0 ? "inf" : value < 0 ? "-inf" : "nan";
    char text[40];
    // A count as a count: 4195401, not 4.1954e+06.
    if (std::floor(value) == value && std::fabs(value) < 1e15)
        std::snprintf(text, sizeof text, "%.0f", value);
    else
        std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

std::string unitOf(std::string_view m)
{
    if (m == "mb_per_s" || m == "interval_min_mb_per_s")
        return "MB/s";
    if (m == "idle_gap_p99_s" || m == "idle_gap_max_s")
        return "s";
    if (m == "dma_size")
        return "bytes";
    return {};
}

Better betterOf(std::string_view m, std::string_view command)
{
    // Must come before the general test for rates below, which would otherwise answer Higher for
    // this name.
    if (m == "interval_min_mb_per_s" && command == "verify")
        return Better::Neither;
    if (m == "mb_per_s" || m == "interval_min_mb_per_s")
        return Better::Higher;
    for (const char* lower : {"idle_gap_p99_s", "idle_gap_max_s", "bad_words", "missing_words", "bit_errors",
                              "bit_error_rate", "lines_not_exercised", "lines_faulty"})
        if (m == lower)
            return Better::Lower;
    // The size of the run (bytes, seconds, rounds) and what was read back as set.
    return Better::Neither;
}

// Builds the object that judge reads. A summary that is no object gives an empty one, so that
// limits judged against it end as Error.
Json measurementsOfSummary(const Json& s)
{
    Json out = Json::object();
    if (!s.is_object())
        return out;
    if (auto v = numberAt(s, {"mb_per_s"}))
        put(out, "mb_per_s", v, s["mb_per_s"]);
    // With no intervals counted, a minimum would not be a measurement, so it is left out even if
    // the summary holds a number there.
    if (auto count = numberAt(s, {"intervals", "count"}); count && *count > 0)
        if (auto v = numberAt(s, {"intervals", "min_mb_per_s"})) {
            // Carries along where the worst interval was; context() later puts "t" and "utc" into
            // the words of a failed or marginal check.
            Json extra = Json::object();
            const Json& intervals = s["intervals"];
            if (intervals.contains("worst") && intervals["worst"].is_object()) {
                if (intervals["worst"].contains("t"))
                    extra["t"] = intervals["worst"]["t"];
                if (intervals["worst"].contains("utc"))
                    extra["utc"] = intervals["worst"]["utc"];
            }
            if (intervals.contains("interval_s"))
                extra["interval_s"] = intervals["interval_s"];
            put(out, "interval_min_mb_per_s", v, intervals["min_mb_per_s"], extra);
        }
    // As with the intervals, percentiles of zero gaps mean nothing and are not passed on.
    if (auto count = numberAt(s, {"timing", "idle_gap", "count"}); count && *count > 0) {
        put(out, "idle_gap_p99_s", numberAt(s, {"timing", "idle_gap", "p99"}),
            jsonAt(s, {"timing", "idle_gap", "p99"}));
        put(out, "idle_gap_max_s", numberAt(s, {"timing", "idle_gap", "max"}),
            jsonAt(s, {"timing", "idle_gap", "max"}));
    }
    if (auto v = numberAt(s, {"bad_words"}))
        put(out, "bad_words", v, s["bad_words"]);
    if (auto v = numberAt(s, {"bit_error_rate"}))
        put(out, "bit_error_rate", v, s["bit_error_rate"]);
    if (s.contains("lines") && s["lines"].is_array()) {
        std::uint64_t idle = 0;
        // Adds 1 for an entry that was not exercised and 0 otherwise: 32 entries with two idle
        // give value 2 and "of" 32.
        for (const Json& l : s["lines"])
            idle += l.is_object() && l.value("verdict", Json("")) == Json("not exercised");
        out["lines_not_exercised"] = {{"value", idle}, {"unit", ""}, {"of", s["lines"].size()}};
        // The array goes in as it is, without "value" and "unit", because faultyLines and
        // linesNotExercised read its entries when judge words a failure.
        out["lines"] = s["lines"];
    }
    if (auto v = numberAt(s, {"dma_size"}))
        put(out, "dma_size", v, s["dma_size"]);
    return out;
}

Json numberJson(double value)
{
    // The bound lies just under 2^53 (about 9.007e15), up to which a double holds whole numbers
    // exactly. NaN and infinity fail the test and stay doubles, so they never reach the integer
    // cast.
    if (std::floor(value) == value && std::fabs(value) < 9e15)
        return static_cast<std::int64_t>(value);
    return value;
}

Json Check::json() const
{
    Json out = {{"limit", limit},
                {"measurement", measurement},
                {"verdict", verdictName(verdict)},
                {"value", value},
                {"bound", bound}};
    // "marginal" is dropped when there is none, whereas "value" stays in the output as null when
    // nothing was measured.
    if (!marginal.is_null())
        out["marginal"] = marginal;
    out["text"] = text;
    return out;
}

// Needs limit.declared to be set, since it supplies the measurement's name and the kind of
// comparison. The step matters only for ReadBackEqualsSet, which takes the requested size from its
// options.
Check judge(const Limit& limit, const Step& step, const Json& measurements)
{
    Check c;
    c.limit = limit.key;
    c.measurement = limit.declared->measurement;
    // Stays null unless the measurement is an object with a numeric "value". The cases below test
    // it before they read a number, and answer Error when it is null.
    const Json* m = measurements.is_object() && measurements.contains(c.measurement) &&
                            measurements[c.measurement].is_object() &&
                            measurements[c.measurement].contains("value") &&
                            measurements[c.measurement]["value"].is_number()
                        ? &measurements[c.measurement]
                        : nullptr;
    const std::string suffix = " (" + c.limit + ")";
    if (m)
        c.value = (*m)["value"];

    switch (limit.declared->kind) {
    case LimitKind::AtLeast:
    case LimitKind::AtMost: {
        c.bound = numberJson(limit.value);
        if (limit.marginal)
            c.marginal = numberJson(*limit.marginal);
        const bool least = limit.declared->kind == LimitKind::AtLeast;
        const std::string bound = withUnit(limit.value, c.measurement);
        if (!m) {
            c.verdict = Verdict::Error;
            c.text = c.measurement + " was not measured; limit " + (least ? ">= " : "<= ") + bound + suffix;
            return c;
        }
        const double v = (*m)["value"].get<double>();
        const std::string value = c.measurement + " " + withUnit(v, c.measurement);
        // Both comparisons are strict, so a value equal to the limit passes.
        const bool fails = least ? v < limit.value : v > limit.value;
        if (fails) {
            c.verdict = Verdict::Fail;
            c.text = value + (least ? " < " : " > ") + bound + suffix + context(c.measurement, *m);
            // A count of bad words does not say where they arose, so the faulty lines are added
            // when the summary listed them.
            if (c.measurement == "bad_words")
                if (const std::string lines = faultyLines(measurements); !lines.empty())
                    c.text += "; " + lines;
            return c;
        }
        // Only reached once the limit is met. With at least 900 and marginal 950, 899 has already
        // failed, 920 is Marginal, and 950 passes because this comparison is strict too.
        const bool marginal = limit.marginal && (least ? v < *limit.marginal : v > *limit.marginal);
        c.verdict = marginal ? Verdict::Marginal : Verdict::Pass;
        c.text = value + (least ? " >= " : " <= ") + bound;
        if (marginal)
            c.text += std::string(", marginal: ") + (least ? "below " : "above ") +
                      withUnit(*limit.marginal, c.measurement);
        c.text += suffix;
        if (marginal)
            c.text += context(c.measurement, *m);
        return c;
    }
    case LimitKind::AllExercised: {
        // This kind has no number to compare with, so the bound is recorded as true.
        c.bound = true;
        if (!m) {
            c.verdict = Verdict::Error;
            c.text = "the output lines were not measured" + suffix;
            return c;
        }
        const auto idle = (*m)["value"].get<std::uint64_t>();
        const std::string of = m->contains("of") ? (*m)["of"].dump() : std::string("?");
        if (idle == 0) {
            c.verdict = Verdict::Pass;
            c.text = "all " + of + " lines exercised" + suffix;
        } else {
            c.verdict = Verdict::Fail;
            c.text = std::to_string(idle) + " of " + of +
                     " lines not exercised: " + linesNotExercised(measurements) + suffix;
        }
        return c;
    }
    case LimitKind::ReadBackEqualsSet: {
        c.bound = true;
        // Takes the size from the step's text option "size"; if several are given, the last one
        // counts. Once known, it replaces true as the bound.
        std::optional<std::uint32_t> set;
        for (const OptionValue& o : step.options)
            if (o.value.is_string() && o.name == "size")
                set = kelm::hexEntryValue(o.value.get<std::string>());
        if (set)
            c.bound = *set;
        // Both sides are needed: without a size set there is nothing to compare the read-back
        // value with, so that is an Error as well.
        if (!m || !set) {
            c.verdict = Verdict::Error;
            c.text = "the DMA size was not read back" + suffix;
            return c;
        }
        const auto read = (*m)["value"].get<std::uint64_t>();
        // The set value is widened to 64 bits for the comparison, so a larger value read back
        // cannot match by losing its upper bits.
        c.verdict = read == *set ? Verdict::Pass : Verdict::Fail;
        c.text = "dma_size " + hexText(read) + " read back, " + (read == *set ? "as " : "not ") +
                 hexText(*set) + " set" + suffix;
        return c;
    }
    }
    // A kind that the switch does not handle ends here with the default verdict, Error, and no
    // text.
    return c;
}

} // namespace kelm::plan
