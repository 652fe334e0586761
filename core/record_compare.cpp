/*
 * Reduces two JSON documents to one common shape and compares them in two phases. sideOf turns
 * either a record with steps or a single-run log into a Side: the driver's hash, the DMA size and
 * one Run per step. compareRuns first collects the differences in those conditions, and a single
 * one leaves the rows empty. Otherwise it pairs the runs by position and builds one row per
 * measurement name, which regressions can later filter by a threshold.
 */
#include "core/record_compare.h"

#include "core/board_steps.h"
#include "core/hex_entry.h"
#include "core/verdict.h"

#include <cmath>
#include <limits>

namespace kelm::plan {

namespace {

using Json = nlohmann::ordered_json;

// Gives a shared null instead of failing, so lookups can be chained: at(at(doc, "lab"), "driver")
// is null when doc has no lab, since null is not an object either. The contains test must come
// first, because operator[] on a const object needs the key to exist. The result is a reference
// into the object and lives no longer than it does.
const Json& at(const Json& object, const char* key)
{
    static const Json none;
    return object.is_object() && object.contains(key) ? object[key] : none;
}

// Words for a difference. A string is returned bare, since dump would put quotes round it; invalid
// UTF-8 in other values is replaced, where dump would otherwise throw.
std::string textOf(const Json& value)
{
    if (value.is_null())
        return "none";
    if (value.is_string())
        return value.get<std::string>();
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// What makes two runs of one step comparable, and what they measured.
struct Run
{
    std::string name;
    std::string command;
    Json settings = Json::object(); // pattern, length, width16, dma_size_set
    Json measurements = Json::object();
};

// Both fields below stay null when the document lacks them. Two nulls compare equal, so a value
// missing on both sides is no difference, while one missing on a single side is.
struct Side
{
    std::vector<Run> runs;
    Json driverSha256;
    Json dmaSize;
};

bool hasWidth16(const Json& lab)
{
    const Json& line = at(lab, "command_line");
    if (!line.is_string())
        return false;
    // The added spaces make the option match as a whole word even at either end of the line: "run
    // --width16" matches, "run --width160" does not.
    const std::string text = " " + line.get<std::string>() + " ";
    return text.find(" --width16 ") != std::string::npos;
}

// The presence of "steps" decides how the document is read. Without it the document is taken as a
// log and yields exactly one run, even when header and summary are null.
Side sideOf(const Json& doc)
{
    Side side;
    if (doc.is_object() && doc.contains("steps")) {
        side.driverSha256 = at(at(at(doc, "lab"), "driver"), "sha256");
        side.dmaSize = at(at(doc, "lab"), "dma_size");
        for (const Json& s : at(doc, "steps")) {
            Run run;
            run.name = textOf(at(s, "name"));
            run.command = textOf(at(s, "command"));
            const Json& options = at(s, "options");
            const Json& attempts = at(s, "attempts");
            // Only the last attempt counts for a repeated step. With no attempts an empty object
            // stands in, so the step keeps its place in the list but has no measurements.
            const Json last = attempts.is_array() && !attempts.empty() ? attempts.back() : Json::object();
            const Json& summary = at(last, "summary");
            if (options.contains("pattern"))
                run.settings["pattern"] = options["pattern"];
            // The length the run reported wins over the one asked for. The fallback passes the
            // option's text through capTransfer, so that both sides hold a length and not a typed
            // string.
            if (summary.contains("length"))
                run.settings["length"] = summary["length"];
            else if (options.contains("bytes") && options["bytes"].is_string())
                run.settings["length"] =
                    kelm::capTransfer(kelm::hexEntryValue(options["bytes"].get<std::string>()));
            // Stored for each step, as false when the option is absent, so an absent option and an
            // explicit false compare equal.
            run.settings["width16"] = options.contains("width16") && options["width16"] == Json(true);
            if (options.contains("size") && options["size"].is_string())
                run.settings["dma_size_set"] = kelm::hexEntryValue(options["size"].get<std::string>());
            run.measurements =
                at(last, "measurements").is_object() ? at(last, "measurements") : Json::object();
            side.runs.push_back(std::move(run));
        }
        return side;
    }
    // A log: one run, its settings in the header, its figures in the summary.
    const Json& header = at(doc, "header");
    const Json& summary = at(doc, "summary");
    // A log cut short has a null summary; the header's lab then supplies the driver, the DMA size
    // and the command line.
    const Json& lab = at(summary, "lab").is_null() ? at(header, "lab") : at(summary, "lab");
    side.driverSha256 = at(at(lab, "driver"), "sha256");
    side.dmaSize = at(lab, "dma_size");
    Run run;
    run.command = textOf(at(header, "command"));
    run.name = run.command;
    if (header.contains("pattern"))
        run.settings["pattern"] = header["pattern"];
    if (header.contains("length"))
        run.settings["length"] = header["length"];
    run.settings["width16"] = hasWidth16(lab);
    run.measurements = measurementsOfSummary(summary);
    side.runs.push_back(std::move(run));
    return side;
}

} // namespace

// The test is strict: with percent 5, a row exactly 5 worse is left out, and a row at plus
// infinity passes a finite limit. Rows without a direction are passed over. The pointers point
// into rows, so they end with this Comparison or with a change to that vector.
std::vector<const ComparedMeasurement*> Comparison::regressions(double percent) const
{
    std::vector<const ComparedMeasurement*> out;
    for (const ComparedMeasurement& r : rows)
        if (r.worsePercent && *r.worsePercent > percent)
            out.push_back(&r);
    return out;
}

Comparison compareRuns(const Json& a, const Json& b)
{
    Comparison out;
    const Side sa = sideOf(a), sb = sideOf(b);
    if (sa.driverSha256 != sb.driverSha256)
        out.differences.push_back("the driver's SHA-256: " + textOf(sa.driverSha256) + " in A, " +
                                  textOf(sb.driverSha256) + " in B");
    if (sa.dmaSize != sb.dmaSize)
        out.differences.push_back("the DMA size at the start: " + textOf(sa.dmaSize) + " in A, " +
                                  textOf(sb.dmaSize) + " in B");
    // Runs are paired by index, so with unequal counts there is nothing sensible to pair, and the
    // comparison ends here.
    if (sa.runs.size() != sb.runs.size()) {
        out.differences.push_back("the steps: " + std::to_string(sa.runs.size()) + " in A, " +
                                  std::to_string(sb.runs.size()) + " in B");
        return out;
    }
    for (std::size_t i = 0; i < sa.runs.size(); ++i) {
        const Run& ra = sa.runs[i];
        const Run& rb = sb.runs[i];
        const std::string where = "step " + std::to_string(i + 1) + " (" + ra.name + ")";
        if (ra.name != rb.name || ra.command != rb.command) {
            out.differences.push_back("step " + std::to_string(i + 1) + ": " + ra.name + " (" + ra.command +
                                      ") in A, " + rb.name + " (" + rb.command + ") in B");
            // Settings of two different steps would only add noise to the difference already
            // noted.
            continue;
        }
        // A setting absent from one side reads as null and is reported as "none".
        for (const char* key : {"pattern", "length", "width16", "dma_size_set"})
            if (at(ra.settings, key) != at(rb.settings, key))
                out.differences.push_back(where + ": " + key + " " + textOf(at(ra.settings, key)) +
                                          " in A, " + textOf(at(rb.settings, key)) + " in B");
    }
    if (!out.comparable())
        return out;

    for (std::size_t i = 0; i < sa.runs.size(); ++i) {
        const Run& ra = sa.runs[i];
        const Run& rb = sb.runs[i];
        // Names keep A's order, with those found only in B after them, so no name appears twice
        // within a step.
        std::vector<std::string> names;
        for (const auto& [name, m] : ra.measurements.items())
            if (m.is_object())
                names.push_back(name);
        for (const auto& [name, m] : rb.measurements.items())
            if (m.is_object() && !ra.measurements.contains(name))
                names.push_back(name);
        for (const std::string& name : names) {
            ComparedMeasurement row;
            row.step = ra.name;
            row.measurement = name;
            // The unit comes from A's entry; a measurement that only B has falls back to unitOf.
            const Json& unit = at(at(ra.measurements, name.c_str()), "unit");
            row.unit = unit.is_string() ? unit.get<std::string>() : unitOf(name);
            const auto value = [&](const Json& ms) -> std::optional<double> {
                const Json& v = at(at(ms, name.c_str()), "value");
                return v.is_number() ? std::optional<double>(v.get<double>()) : std::nullopt;
            };
            row.a = value(ra.measurements);
            row.b = value(rb.measurements);
            if (row.a && row.b) {
                const double inf = std::numeric_limits<double>::infinity();
                const double change = *row.b - *row.a;
                // Dividing by the magnitude of A keeps the sign of the change: from -50 to -40
                // gives +20, not -20. A zero A has no finite ratio, so 0 to 0 gives 0 and 0 to 3
                // gives plus infinity.
                row.changePercent = *row.a != 0.0   ? 100.0 * change / std::fabs(*row.a)
                                    : change == 0.0 ? 0.0
                                    : change > 0.0  ? inf
                                                    : -inf;
                // Turns the change so that positive means worse. A rate falling from 80 to 60
                // changes by -25; with Higher better it is 25 worse. For Neither, worsePercent
                // stays empty and regressions never picks the row.
                switch (betterOf(name, ra.command)) {
                case Better::Higher:
                    row.worsePercent = -*row.changePercent;
                    break;
                case Better::Lower:
                    row.worsePercent = *row.changePercent;
                    break;
                case Better::Neither:
                    break;
                }
            }
            // The row is kept even when one side has no number, so the reader sees that the
            // measurement is missing there.
            out.rows.push_back(row);
        }
    }
    return out;
}

} // namespace kelm::plan
