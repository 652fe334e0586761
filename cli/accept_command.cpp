/*
 * Runs an acceptance plan against a board, or compares two earlier results. For a plan, the inputs
 * and output places are checked first, then the steps run, and the record, the optional JUnit file
 * and the summary are all made from the one result. For a comparison, each input is read as an
 * acceptance record or else as a log, and the outcome becomes a table or JSON rows. Both commands
 * end in the same summary printer, whose return value is the command's exit status; messages go to
 * standard error, so standard output holds the summary alone.
 */
#include "cli/accept_command.h"

#include "cli/accept_steps.h"
#include "cli/platform.h"
#include "cli/report.h"
#include "core/acceptance.h"
#include "core/acceptance_record.h"
#include "core/bounded_reader.h"
#include "core/file_message.h"
#include "core/lab_record.h"
#include "core/record_compare.h"
#include "core/records_index.h"
#include "fw/file.h"
#include "fw/file_publish.h"
#include "fw/output_file.h"
#if defined(_WIN32)
#include "fw/utf16.h"
#endif

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

namespace kelmbench {

namespace {

using Json = nlohmann::ordered_json;
using kelm::plan::Verdict;

// Bytes that are not valid UTF-8 are replaced, where the library's default would throw in the
// middle of a command. An indent of -1 gives one line; the record is written with 1.
std::string dumped(const Json& j, int indent = -1)
{
    return j.dump(indent, ' ', false, Json::error_handler_t::replace);
}

// Prints the command's summary: one line of words, or one JSON object.
int printSummary(const CommandLine& line, const Json& json, const std::string& words, int status)
{
    const std::string text = line.common.json ? dumped(json) + "\n" : line.command + ": " + words + "\n";
    // Cleared so that the message below reports an error of this write and not an older one; EIO
    // is used when the failure set none.
    errno = 0;
    const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    // fwrite() may do no more than fill the buffer, so a full disk can show first in the flush.
    // Both results count.
    if (std::fflush(stdout) != 0 || !written) {
        std::fprintf(stderr, "kelm-bench: the summary could not be written to standard output: %s\n",
                     std::strerror(errno != 0 ? errno : EIO));
        // A lost summary turns success into 1 but does not cover an earlier failure: 2 stays 2.
        return status == 0 ? 1 : status;
    }
    return status;
}

// Ends a command that has no result to show: the error goes to standard error and into the
// summary. The status is the word for the JSON object, exit the number that the caller returns.
int refuse(const CommandLine& line, const char* status, const std::string& error, int exit)
{
    std::fprintf(stderr, "kelm-bench: %s\n", error.c_str());
    return printSummary(line, {{"command", line.command}, {"status", status}, {"error", error}}, error, exit);
}

std::filesystem::path pathOf(const std::string& p)
{
#if defined(_WIN32)
    // Windows would read a narrow string in the system's code page, so the text is widened first.
    return std::filesystem::path(fw::win32::widen(p));
#else
    return std::filesystem::path(p);
#endif
}

// A missing value shows as a dash, so it cannot be taken for 0; an empty unit adds no trailing
// space.
std::string withUnit(std::optional<double> value, const std::string& unit)
{
    if (!value)
        return "—";
    return kelm::plan::figure(*value) + (unit.empty() ? "" : " " + unit);
}

// Prints the sign for gains too: 3.14159 gives "+3.14 %". Infinity is spelled out here because C
// leaves its spelling to the library.
std::string percent(std::optional<double> value)
{
    if (!value)
        return "";
    if (std::isinf(*value))
        return *value > 0 ? "+inf %" : "-inf %";
    char text[32];
    std::snprintf(text, sizeof text, "%+.2f %%", *value);
    return text;
}

// JSON has no infinity, so it becomes a string; a reader of these fields must expect a number, a
// string or null.
Json numberOrNull(std::optional<double> value)
{
    if (!value)
        return nullptr;
    if (!std::isfinite(*value))
        return *value > 0 ? "+inf" : "-inf";
    // Rounds to four decimals: 12.345678 becomes 123456.78, then 123457, then 12.3457.
    return std::round(*value * 1e4) / 1e4;
}

} // namespace

bool isPlanRecord(const Json& document)
{
    // The object test must come first, because value() throws on anything else. A missing "record"
    // gives null, which does not equal the text.
    return document.is_object() && document.contains("steps") && document.contains("verdict") &&
           document.value("record", Json()) == Json("kelm-bench acceptance");
}

// A record is read whole up to the largest document that is; a log as its
// reader reads it, line by line, whatever its length.
Json readRecordOrLog(const std::string& path, std::string& error)
{
    const kelm::ReadBounds bounds;
    fw::CFile file;
    if (!kelm::openToRead(file, path, error))
        return nullptr;
    // Fed with the same chunks that text collects, so one pass over the file serves both readings.
    LogReader reader(bounds);
    std::string text;
    bool tooLarge = false;
    const std::unique_ptr<char[]> chunk(new char[1 << 16]);
    for (;;) {
        const std::int64_t got = file.Read(chunk.get(), 1 << 16);
        if (got < 0) {
            error = "reading " + path + " failed";
            return nullptr;
        }
        if (got == 0)
            break;
        const std::size_t size = static_cast<std::size_t>(got);
        reader.feed(chunk.get(), size);
        // Checked before the append, so text does not grow beyond the bound. The flag must stay
        // set: text is emptied below, and its size alone would let a later part of the file be
        // collected as if it were the whole.
        tooLarge = tooLarge || text.size() + size > bounds.maxDocumentBytes;
        if (tooLarge) {
            text.clear();
            // clear() keeps the memory; this asks for its release while the rest of a long log is
            // read.
            text.shrink_to_fit();
        } else {
            text.append(chunk.get(), size);
        }
    }
    // Why it is no record, when a bound refused it as one.
    std::string asRecord = tooLarge ? "larger than " + kelm::byteSizeWords(bounds.maxDocumentBytes) : "";
    if (!tooLarge) {
        kelm::BoundedJson whole = kelm::parseBoundedDocument(text, bounds);
        if (isPlanRecord(whole.value))
            return std::move(whole.value);
        // Kept only when a bound refused the document. For a text that is simply no record, the
        // message below gets no addition.
        if (whole.refused)
            asRecord = whole.error;
    }
    const LogContents log = reader.finish();
    // One of the two is enough: a log with a header but no summary is accepted, with null in place
    // of the summary.
    if (log.header.is_null() && log.summary.is_null()) {
        error = path + " is neither a record of accept nor a log of --log" +
                (asRecord.empty() ? "" : " (as a record: " + asRecord + ")");
        return nullptr;
    }
    return {{"header", log.header}, {"summary", log.summary}};
}

// Each refusal before runPlan() returns 2 with no step run. After it nothing returns early:
// problems are collected, so the verdict reaches the summary even when a file could not be
// written.
int runAccept(const kelm::StepContext& context, const CommandLine& line)
{
    // Throws if the options belong to another command, so the caller must have matched the command
    // first.
    const AcceptOptions& a = std::get<AcceptOptions>(line.options);
    const auto usage = [&](const std::string& error) { return refuse(line, "usage", error, 2); };

    // The whole plan, checked before the board is asked for anything.
    std::string bytes, error;
    if (!kelm::plan::readPlanFile(a.plan, bytes, error))
        return usage(error);
    kelm::plan::PlanParse parsed = kelm::plan::parsePlan(bytes, a.plan, planCatalog());
    if (parsed.error)
        return usage(parsed.error->text());
    // Refers into parsed, which therefore has to live until the summary is built.
    const kelm::plan::Plan& plan = *parsed.plan;
    if (const auto bad = checkStepValues(plan))
        return usage(bad->text());

    // The board's identity, as every summary of this run holds it.
    const Json dut = context.fields["dut"];
    // One time serves both the default file name and the first reading of the run's clock.
    const auto start = std::chrono::system_clock::now();
    std::string wanted = a.record;
    // A path given for the record is taken as it is, and the records folder is then not looked at.
    if (wanted.empty()) {
        std::error_code e;
        const std::string records = line.common.recordsFolder();
        // With the error code passed, a path that cannot be examined counts as no folder and does
        // not throw.
        if (!std::filesystem::is_directory(pathOf(records), e))
            return usage("--records " + records + ": not a folder");
        // Builds the prefix for the file name: "." gives none, "out" gives "out/", and "out/"
        // stays as it is.
        wanted = records == "." ? std::string() : records;
        if (!wanted.empty() && wanted.back() != '/' && wanted.back() != '\\')
            wanted += '/';
        wanted += kelm::plan::recordFileName(dut["serial"], start);
    }
    // The files' places, by the rule of files that kelm-bench writes.
    const std::string first = kelm::plan::firstFreePath(wanted);
    // Tries both places now, so that a bad path is refused before the board spends time on the
    // steps. Nothing is written through check; writeWhole() does that after the run.
    for (const auto& [path, what] :
         {std::pair<std::string, const char*>{first, "record"}, {a.junit, "JUnit file"}}) {
        if (path.empty())
            continue;
        fw::OutputFile check;
        if (!check.open(path, fw::OutputFile::Create::OnFirstWrite))
            return usage(std::string("Could not ") + check.failedStep() + " the " + what + " " + path + ": " +
                         check.reason() + ".");
    }
    // Cuts the extension off to get the stem for the step logs. A dot counts only after the last
    // separator: "runs/b7.json" gives "runs/b7", while "runs.old/b7" stays whole.
    const std::size_t dot = first.rfind('.');
    const std::size_t slash = first.find_last_of("/\\");
    const std::string stem = dot != std::string::npos && (slash == std::string::npos || dot > slash)
                                 ? first.substr(0, dot)
                                 : first;

    BenchStepRunner runner(context, stem);
    kelm::plan::RunSettings settings;
    // This and the other callbacks hold references to the context and to locals, so settings must
    // not outlive this function.
    settings.stopAsked = [&context] { return context.stop.asked(); };
    settings.progress = [&context](const kelm::plan::Event& e) {
        if (context.progress) {
            kelm::StepProgress off;
            off.ended = true; // the running step's progress line, off the screen first
            context.progress(off);
        }
        // Events go to standard error, which keeps --json output a single object.
        std::fprintf(stderr, "%s\n", e.text.c_str());
        std::fflush(stderr);
    };
    settings.dut = dut;
    settings.failOnMarginal = a.failOnMarginal;
    bool started = false;
    // started makes the first reading return the start time and later ones the real time.
    settings.utcClock = [&] {
        if (!started) {
            started = true;
            return start; // the record's name holds this time
        }
        return std::chrono::system_clock::now();
    };
    const kelm::plan::PlanResult result = kelm::plan::runPlan(plan, planCatalog(), runner, settings);
    int status = result.exitStatus(a.failOnMarginal);

    std::vector<std::string> problems;
    const std::string recordText = dumped(result.record, 1) + "\n";
    // The path really written is record.path; the index and the summary use that one, not wanted
    // or first.
    const kelm::plan::WrittenFile record = kelm::plan::writeWhole(wanted, recordText, false);
    if (record.ok) {
        // The logs go only once the record is written, so a failed write leaves the steps' data on
        // disk.
        for (const std::string& log : runner.logs())
            fw::removeFile(log); // the record holds them
        // Its line in the index of the folder it is in: history lists it from there.
        std::string indexError;
        // A failure here adds a problem, but the record stays valid and the summary still names
        // it.
        if (!kelm::indexRecord(record.path, recordText, indexError))
            problems.push_back("the record was not indexed: " + indexError);
    } else {
        problems.push_back("the record was not written: " + record.error +
                           (runner.logs().empty() ? "" : " The step logs are kept beside it."));
    }
    kelm::plan::WrittenFile junit;
    // Made from the result in memory, so it is written even when the record could not be.
    if (!a.junit.empty()) {
        junit = kelm::plan::writeWhole(a.junit, kelm::plan::junitXml(result.record), true);
        if (!junit.ok)
            problems.push_back("the JUnit file was not written: " + junit.error);
    }
    for (const std::string& p : problems)
        std::fprintf(stderr, "kelm-bench: %s\n", p.c_str());
    // A plan that passed but lost a file ends with 1; its verdict is left unchanged. A nonzero
    // status from the run is kept.
    if (!problems.empty() && status == 0)
        status = 1;

    // The summary carries a short form of each step; a step without text gets an empty string.
    Json steps = Json::array();
    for (const Json& s : result.record["steps"])
        steps.push_back(
            {{"name", s["name"]}, {"verdict", s["verdict"]}, {"text", s.value("text", Json(""))}});
    // The exit_status here is the value before printing; printSummary() can still turn 0 into 1
    // when standard output fails.
    Json summary = {
        {"command", "accept"},
        {"status", result.record["verdict"]},
        {"verdict", result.record["verdict"]},
        {"exit_status", status},
        {"plan",
         {{"name", plan.name}, {"version", plan.version}, {"file", plan.file}, {"sha256", plan.sha256}}},
        {"dut", dut},
        {"record", record.ok ? Json(record.path) : Json(nullptr)},
        {"junit", junit.ok ? Json(junit.path) : Json(nullptr)},
        {"steps", steps}};
    std::string words = result.record["text"].get<std::string>();
    if (record.ok)
        words += "; record " + record.path;
    if (junit.ok)
        words += "; JUnit " + junit.path;
    if (result.record.contains("error"))
        summary["error"] = result.record["error"];
    // Comes after the run's own error, so file problems take the "error" field when both exist.
    if (!problems.empty()) {
        std::string all;
        for (const std::string& p : problems)
            all += (all.empty() ? "" : " ") + p;
        summary["error"] = all;
        words += "; " + all;
    }
    return printSummary(line, summary, words, status);
}

// Needs no board, so the context is unused. Returns 0 without a regression, 1 for an unreadable
// input or a regression, and 2 when the two runs cannot be compared.
int runCompare(const kelm::StepContext&, const CommandLine& line)
{
    const CompareOptions& a = std::get<CompareOptions>(line.options);
    std::string error;
    const Json docA = readRecordOrLog(a.a, error);
    // Null is the failure sign of readRecordOrLog(), which has then filled error.
    if (docA.is_null())
        return refuse(line, "failed", error, 1);
    const Json docB = readRecordOrLog(a.b, error);
    if (docB.is_null())
        return refuse(line, "failed", error, 1);
    const kelm::plan::Comparison c = kelm::plan::compareRuns(docA, docB);
    if (!c.comparable()) {
        std::string why;
        for (const std::string& d : c.differences)
            why += (why.empty() ? "" : "; ") + d;
        const std::string text = a.a + " and " + a.b + " cannot be compared: " + why;
        std::fprintf(stderr, "kelm-bench: %s\n", text.c_str());
        Json differences = c.differences;
        return printSummary(line,
                            {{"command", "compare"},
                             {"status", "not-comparable"},
                             {"a", a.a},
                             {"b", a.b},
                             {"differences", differences},
                             {"error", text}},
                            text, 2);
    }

    Json rows = Json::array();
    std::string table;
    // The starting widths are the lengths of the headings, "step" and "measurement"; longer
    // entries widen the columns.
    std::size_t stepWidth = 4, nameWidth = 11;
    for (const auto& r : c.rows) {
        stepWidth = std::max(stepWidth, r.step.size());
        nameWidth = std::max(nameWidth, r.measurement.size());
    }
    // Text longer than the width is kept whole, so a long figure shifts its row and is not cut.
    const auto padded = [](std::string s, std::size_t width, bool right = false) {
        while (s.size() < width)
            s = right ? " " + s : s + " ";
        return s;
    };
    table += padded("step", stepWidth) + "  " + padded("measurement", nameWidth) + "  " +
             padded("A", 16, true) + "  " + padded("B", 16, true) + "  " + padded("change", 10, true) + "\n";
    const std::optional<double> most = a.maxRegression;
    std::vector<std::string> worse;
    for (const auto& r : c.rows) {
        // Needs a limit, a worsePercent and a value strictly above the limit: with a limit of 5,
        // 5.0 passes and 5.01 is a regression. The test goes by worsePercent, while the list shows
        // changePercent.
        const bool regressed = most && r.worsePercent && *r.worsePercent > *most;
        if (regressed)
            worse.push_back(r.step + " " + r.measurement + " (" + percent(r.changePercent) + ")");
        table += padded(r.step, stepWidth) + "  " + padded(r.measurement, nameWidth) + "  " +
                 padded(withUnit(r.a, r.unit), 16, true) + "  " + padded(withUnit(r.b, r.unit), 16, true) +
                 "  " + padded(percent(r.changePercent), 10, true) + (regressed ? "  worse" : "") + "\n";
        // The JSON rows carry figures and a separate unit, not the table's formatted text.
        rows.push_back({{"step", r.step},
                        {"measurement", r.measurement},
                        {"unit", r.unit},
                        {"a", numberOrNull(r.a)},
                        {"b", numberOrNull(r.b)},
                        {"change_percent", numberOrNull(r.changePercent)},
                        {"worse_percent", numberOrNull(r.worsePercent)},
                        {"regression", regressed}});
    }
    Json summary = {
        {"command", "compare"}, {"status", worse.empty() ? "ok" : "regression"}, {"a", a.a}, {"b", a.b}};
    // Left out when no limit was given; the status is then "ok" whatever the figures.
    if (most)
        summary["max_regression_percent"] = *most;
    summary["measurements"] = rows;
    std::string words = std::to_string(c.rows.size()) + " measurements of " + a.b + " against " + a.a;
    if (!worse.empty()) {
        std::string list;
        for (const std::string& w : worse)
            list += (list.empty() ? "" : ", ") + w;
        char limit[32];
        // The limit is surely set here, since worse gets entries only with one. %g prints 5 and
        // not 5.000000.
        std::snprintf(limit, sizeof limit, "%g", *most);
        const std::string text =
            std::to_string(worse.size()) + " worse than A by more than " + limit + " %: " + list;
        summary["error"] = text;
        words += "; " + text;
        std::fprintf(stderr, "kelm-bench: %s\n", text.c_str());
    }
    // The table for a person; the JSON holds the same rows.
    if (!line.common.json) {
        // Drops the last line break because printSummary() adds its own. The heading line is there
        // even without rows, so the table is not empty.
        table.pop_back();
        words += "\n" + table;
    }
    return printSummary(line, summary, words, worse.empty() ? 0 : 1);
}

} // namespace kelmbench
