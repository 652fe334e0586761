// The window's acceptance plans are kelm-bench's: the command line that
// `kelm-bench accept PLAN --serial S --operator O --stage T --records R` would
// be gives the run its context (the board, the board's identity, the station),
// the plan is read and checked as accept reads and checks it, each attempt is
// run by accept's own runner of kelm-bench's commands, and the record, its
// JUnit XML and its report are the ones accept and report write. Only where
// they go differs: all three into the records folder, each under a temporary
// name until it is whole, the record last, and the record's line in the folder's
// index as accept adds it; the steps' logs, which the record takes in, in a
// folder of the system's temporary folder meanwhile.
#include "app/common/plan_engine.h"

#include "cli/accept_steps.h"
#include "cli/options.h"
#include "cli/report.h"
#include "core/acceptance.h"
#include "core/acceptance_record.h"
#include "core/plan.h"
#include "core/records_index.h"
#include "fw/file.h"
#include "fw/file_publish.h"
#include "fw/output_file.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <system_error>

#if defined(_WIN32)
#include "fw/utf16.h"
#endif

namespace kelm::shell {

namespace {

using Json = nlohmann::ordered_json;
using kelm::panel::AcceptanceEvent;

// The running step's figures reach the dialog at most this often.
constexpr auto kProgressPeriod = std::chrono::milliseconds(250);

std::filesystem::path pathOf(const std::string& path)
{
#if defined(_WIN32)
    return std::filesystem::path(fw::win32::widen(path));
#else
    return std::filesystem::path(path);
#endif
}

std::string textOf(const std::filesystem::path& path)
{
#if defined(_WIN32)
    return fw::win32::narrow(path.wstring());
#else
    return path.string();
#endif
}

// The event's words after "[2/8] soak: ", and after `lead` when they start with it.
std::string wordsAfter(const std::string& text, const std::string& name, const std::string& lead = {})
{
    const std::string head = "] " + name + ": ";
    const std::size_t at = text.find(head);
    std::string words = at == std::string::npos ? text : text.substr(at + head.size());
    if (!lead.empty() && words.rfind(lead, 0) == 0)
        words.erase(0, lead.size());
    return words;
}

// "2.50 s, 536870912 of 2147483648 bytes (25 %), 7.5 s left".
std::string progressText(const kelm::StepProgress& p)
{
    char text[160];
    int n = std::snprintf(text, sizeof text, "%.2f s, %llu", p.elapsedSeconds,
                          static_cast<unsigned long long>(p.completed));
    if (p.total > 0)
        n += std::snprintf(text + n, sizeof text - std::size_t(n), " of %llu bytes (%.0f %%)",
                           static_cast<unsigned long long>(p.total),
                           100.0 * double(p.completed) / double(p.total));
    else
        n += std::snprintf(text + n, sizeof text - std::size_t(n), " bytes");
    if (p.secondsLeft >= 0.0)
        std::snprintf(text + n, sizeof text - std::size_t(n), ", %.1f s left", p.secondsLeft);
    return text;
}

// A folder of the system's temporary folder for the steps' logs, ours alone.
std::filesystem::path logFolder(std::string& error)
{
    std::error_code e;
    const std::filesystem::path base = std::filesystem::temp_directory_path(e);
    if (e) {
        error = "no temporary folder for the steps' logs: " + e.message();
        return {};
    }
    std::random_device seed;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[40];
        std::snprintf(name, sizeof name, "kelm-test-plan-%08x", static_cast<unsigned>(seed()));
        const std::filesystem::path folder = base / name;
        if (std::filesystem::create_directory(folder, e))
            return folder;
    }
    error = "no folder for the steps' logs in " + textOf(base);
    return {};
}

class PlanEngine final : public kelm::panel::AcceptanceEngine
{
public:
    explicit PlanEngine(kelm::LabProgram program) : m_program(std::move(program)) {}

    kelm::panel::AcceptanceOutcome run(const kelm::panel::AcceptanceRequest& request,
                                       const kelm::StopRequest& stop,
                                       const std::function<void(const AcceptanceEvent&)>& progress) override;

private:
    kelm::LabProgram m_program;
};

kelm::panel::AcceptanceOutcome PlanEngine::run(const kelm::panel::AcceptanceRequest& request,
                                               const kelm::StopRequest& stop,
                                               const std::function<void(const AcceptanceEvent&)>& progress)
{
    kelm::panel::AcceptanceOutcome out;

    // The whole plan, checked before the board is asked for anything.
    std::string bytes, error;
    if (!kelm::plan::readPlanFile(request.plan, bytes, error)) {
        out.text = error;
        return out;
    }
    kelm::plan::PlanParse plan = kelm::plan::parsePlan(bytes, request.plan, kelmbench::planCatalog());
    if (plan.error) {
        out.text = plan.error->text();
        return out;
    }
    if (const auto bad = kelmbench::checkStepValues(*plan.plan)) {
        out.text = bad->text();
        return out;
    }
    // The records folder, made when it is not there yet (the first run's).
    std::error_code e;
    const std::filesystem::path records = pathOf(request.records);
    std::filesystem::create_directories(records, e);
    if (!std::filesystem::is_directory(records, e)) {
        out.text = "The records folder " + request.records + " is not a folder" +
                   (e ? ": " + e.message() : std::string()) + ".";
        return out;
    }

    // The run's context as accept's command line gives it.
    std::vector<std::string> args = {"kelm-bench",   "accept",    request.plan,   "--serial",
                                     request.serial, "--records", request.records};
    if (!request.operatorName.empty())
        args.insert(args.end(), {"--operator", request.operatorName});
    if (!request.stage.empty())
        args.insert(args.end(), {"--stage", request.stage});
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    kelmbench::CommandLine line;
    const kelmbench::ParseOutcome parsed = kelmbench::parseArguments(int(args.size()), argv.data(), line);
    if (!parsed.run) {
        out.text = parsed.error;
        return out;
    }
    kelm::StepContext context = kelmbench::commandContext(line, m_program);
    context.stop = stop;

    // SERIAL-TIME.json, .junit.xml and .html, with the first -N that none of the three has.
    const Json dut = context.fields["dut"];
    const auto start = std::chrono::system_clock::now();
    const std::string recordName = kelm::plan::recordFileName(dut["serial"], start);
    const std::string base = textOf(records / pathOf(recordName.substr(0, recordName.size() - 5)));
    std::string stem = base;
    for (unsigned number = 2;
         fw::pathTaken(stem + ".json") || fw::pathTaken(stem + ".junit.xml") || fw::pathTaken(stem + ".html");
         ++number)
        stem = base + "-" + std::to_string(number);
    // A folder that takes no new file (read-only, not the user's) is said before
    // the board is asked for anything, as accept checks its record's place: a
    // plan of minutes would otherwise end without its files.
    for (const char* extension : {".json", ".junit.xml", ".html"}) {
        fw::OutputFile check;
        if (!check.open(stem + extension, fw::OutputFile::Create::OnFirstWrite)) {
            out.text = "The records folder " + request.records + " takes no file: could not " +
                       check.failedStep() + " " + stem + extension + ": " + check.reason() + ".";
            return out;
        }
    }
    const std::filesystem::path logs = logFolder(error);
    if (logs.empty()) {
        out.text = error;
        return out;
    }
    const std::string logStem = textOf(logs / pathOf(stem).filename());

    AcceptanceEvent planned;
    planned.kind = AcceptanceEvent::Kind::Planned;
    for (const kelm::plan::Step& step : plan.plan->steps)
        planned.names.push_back(step.name);
    progress(planned);

    // The running step's figures, a few times a second.
    std::size_t current = 0;
    auto shown = std::chrono::steady_clock::time_point{};
    context.progress = [&](const kelm::StepProgress& p) {
        const auto now = std::chrono::steady_clock::now();
        if (p.ended || now - shown < kProgressPeriod)
            return;
        shown = now;
        AcceptanceEvent event;
        event.kind = AcceptanceEvent::Kind::StepProgress;
        event.index = current;
        event.text = progressText(p);
        progress(event);
    };

    kelmbench::BenchStepRunner runner(context, logStem);
    kelm::plan::RunSettings settings;
    settings.stopAsked = [&stop] { return stop.asked(); };
    settings.dut = dut;
    bool started = false;
    settings.utcClock = [&] {
        if (!started) {
            started = true;
            return start; // the record's name holds this time
        }
        return std::chrono::system_clock::now();
    };
    unsigned attempt = 1;
    settings.progress = [&](const kelm::plan::Event& e) {
        using Kind = kelm::plan::Event::Kind;
        if (e.kind == Kind::FileMade || e.index >= planned.names.size())
            return;
        const std::string& name = planned.names[e.index];
        AcceptanceEvent event;
        event.index = e.index;
        event.verdict = kelm::plan::verdictName(e.verdict);
        switch (e.kind) {
        case Kind::StepStarted:
            current = e.index;
            attempt = 1;
            event.kind = AcceptanceEvent::Kind::StepStarted;
            event.attempt = attempt;
            event.text = wordsAfter(e.text, name);
            event.verdict.clear();
            break;
        case Kind::AttemptEnded: {
            event.kind = AcceptanceEvent::Kind::AttemptEnded;
            event.attempt = e.attempt;
            std::string words = wordsAfter(e.text, name);
            const std::size_t verdictAt = words.find(": " + event.verdict);
            if (verdictAt != std::string::npos)
                words.erase(0, verdictAt + 2 + event.verdict.size());
            if (words.rfind(": ", 0) == 0)
                words.erase(0, 2);
            if (words.size() >= 7 && words.compare(words.size() - 7, 7, "; again") == 0)
                words.erase(words.size() - 7);
            event.text = words;
            progress(event);
            // The next attempt starts at once.
            AcceptanceEvent next;
            next.kind = AcceptanceEvent::Kind::StepStarted;
            next.index = e.index;
            next.attempt = attempt = e.attempt + 1;
            progress(next);
            return;
        }
        case Kind::StepEnded: {
            event.kind = AcceptanceEvent::Kind::StepEnded;
            event.attempt = e.attempt;
            std::string words = wordsAfter(e.text, name, event.verdict);
            const std::size_t colon = words.find(": ");
            event.text = colon == std::string::npos ? std::string() : words.substr(colon + 2);
            break;
        }
        case Kind::StepNotRun: {
            event.kind = AcceptanceEvent::Kind::StepNotRun;
            // "not-run (the critical step ... gave fail)": why, in words.
            std::string why = wordsAfter(e.text, name, "not-run ");
            if (why.size() >= 2 && why.front() == '(' && why.back() == ')')
                why = why.substr(1, why.size() - 2);
            event.text = why;
            break;
        }
        case Kind::FileMade:
            return;
        }
        progress(event);
    };
    const kelm::plan::PlanResult result =
        kelm::plan::runPlan(*plan.plan, kelmbench::planCatalog(), runner, settings);

    // The JUnit file and the report first, the record last: a folder that holds
    // a record holds the run's other two files.
    const std::string recordPath = stem + ".json";
    std::vector<std::string> problems;
    const kelm::plan::WrittenFile junit =
        kelm::plan::writeWhole(stem + ".junit.xml", kelm::plan::junitXml(result.record), false);
    if (!junit.ok)
        problems.push_back("The JUnit file was not written: " + junit.error);
    const kelm::plan::WrittenFile report =
        kelm::plan::writeWhole(stem + ".html", kelmbench::recordReportHtml(result.record, recordPath), false);
    if (!report.ok)
        problems.push_back("The report was not written: " + report.error);
    const std::string recordText = result.record.dump(1, ' ', false, Json::error_handler_t::replace) + "\n";
    const kelm::plan::WrittenFile record = kelm::plan::writeWhole(recordPath, recordText, false);
    if (record.ok) {
        for (const std::string& log : runner.logs())
            fw::removeFile(log); // the record holds them
        std::filesystem::remove_all(logs, e);
        // Its line in the folder's index, as accept gives its records: history lists it from there.
        std::string indexError;
        if (!kelm::indexRecord(record.path, recordText, indexError))
            problems.push_back("The record was not indexed: " + indexError);
    } else {
        problems.push_back(
            "The record was not written: " + record.error +
            (runner.logs().empty() ? std::string() : " The steps' logs are kept in " + textOf(logs) + "."));
    }

    out.verdict = result.record.value("verdict", std::string("error"));
    out.text = result.record.value("text", std::string());
    out.record = record.ok ? record.path : std::string();
    out.junit = junit.ok ? junit.path : std::string();
    out.report = report.ok ? report.path : std::string();
    for (const std::string& p : problems)
        out.error += (out.error.empty() ? "" : "\n") + p;
    return out;
}

} // namespace

std::unique_ptr<kelm::panel::AcceptanceEngine> makePlanEngine(kelm::LabProgram program)
{
    return std::make_unique<PlanEngine>(std::move(program));
}

} // namespace kelm::shell
