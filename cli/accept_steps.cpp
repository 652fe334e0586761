/*
 * Turns the files and steps of an acceptance plan into kelm-bench command lines, lets the ordinary
 * argument parser judge them, and runs them through the command table. The catalog is built once
 * from that table and is used for every conversion, so the check beforehand and the run itself
 * read a value in the same way. Checking only parses. Running copies the accept command's context,
 * changes what belongs to the step, and turns the command's result into an outcome for the plan.
 * Where a command logs, the log's path is kept and the file is read back into the outcome after
 * the command returns.
 */
#include "cli/accept_steps.h"

#include "cli/options.h"
#include "core/acceptance_record.h"
#include "core/bounded_reader.h"
#include "core/file_message.h"
#include "core/lab_record.h"
#include "core/sha256.h"
#include "core/step_session.h"
#include "core/step_table.h"
#include "core/verdict.h"
#include "fw/file.h"

#include <cstdio>
#include <memory>
#include <type_traits>

namespace kelmbench {

namespace {

using Json = nlohmann::ordered_json;
using kelm::plan::OptionDeclaration;
using Kind = OptionDeclaration::Kind;

// An option's name in a plan: "--max-bad-words" is max_bad_words; a command's
// argument ("FILE") is named in small letters, and dma-size's HEX is its size.
std::string planName(const std::string& declared)
{
    // Must come before the general rule, which would give "hex"; kindOf would then take the value
    // for text.
    if (declared == "HEX")
        return "size";
    std::string name = declared.rfind("--", 0) == 0 ? declared.substr(2) : declared;
    // The cast to unsigned char matters because tolower is undefined for negative values other
    // than EOF.
    for (char& c : name)
        c = c == '-' ? '_' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

// The TOML type of each option's value.
Kind kindOf(const std::string& name)
{
    for (const char* flag : {"width16", "read_ahead"})
        if (name == flag)
            return Kind::Flag;
    for (const char* hex : {"bytes", "size"})
        if (name == hex)
            return Kind::Hex;
    for (const char* count : {"seed", "repeat", "max_bad_words", "max_logged"})
        if (name == count)
            return Kind::Count;
    for (const char* number : {"endless", "min_mbps", "interval", "for"})
        if (name == number)
            return Kind::Number;
    // An option in none of the lists above is taken as text, so a new flag, count, number or hex
    // option has to be added to its list.
    return Kind::Text;
}

// The parsed line together with the parser's verdict on it; outcome.run says whether the arguments
// gave a command to run.
struct Parsed
{
    CommandLine line;
    ParseOutcome outcome;
};

// Takes its own copy of the arguments because argv needs writable pointers into the strings. For
// {"verify", "--seed", "5"} the parser gets a count of 4 and an array of 5 entries, the last one
// null.
Parsed parseArgs(std::vector<std::string> args)
{
    // The program name goes in before any pointer is taken: a later insertion could move the
    // strings and leave argv dangling.
    args.insert(args.begin(), "kelm-bench");
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    Parsed p;
    p.outcome = parseArguments(static_cast<int>(args.size()), argv.data(), p.line);
    return p;
}

// Shared by checkStepValues and run, so a step that passed the check is parsed from the same
// arguments when it runs.
Parsed parseStep(const kelm::plan::Step& step)
{
    return parseArgs(kelm::plan::stepArguments(step, planCatalog()));
}

// The error of the command line at the option it names, or at `otherwise`.
kelm::plan::PlanError errorAt(const kelm::plan::Plan& plan,
                              const std::vector<kelm::plan::OptionValue>& options,
                              kelm::plan::Position otherwise, const std::string& what,
                              const ParseOutcome& outcome)
{
    kelm::plan::Position at = otherwise;
    // Looks for each option's command-line spelling in the error text: max_bad_words is sought as
    // "--max-bad-words". If the text matches several options, the last in plan order gives the
    // position.
    for (const kelm::plan::OptionValue& o : options) {
        std::string dashed = o.name;
        for (char& c : dashed)
            c = c == '_' ? '-' : c;
        if (outcome.error.find("--" + dashed) != std::string::npos)
            at = o.at;
    }
    // The parser can decline to run without giving an error, and the plan's message must still say
    // something.
    const std::string error =
        outcome.error.empty() ? std::string("the options are not complete") : outcome.error;
    return kelm::plan::PlanError{plan.file, at, what + ": " + error};
}

// A log as JSON lines: {header, rows, summary}; what cannot be read is left
// out, read line by line within the bounds of every reader of logs.
Json readLog(const std::string& path)
{
    // Returns null when the file cannot be opened, which differs from an empty log: that one gives
    // null header and summary with an empty rows array.
    fw::CFile file;
    std::string failure;
    if (!kelm::openToRead(file, path, failure))
        return nullptr;
    Json log = {{"header", nullptr}, {"rows", Json::array()}, {"summary", nullptr}};
    const kelm::ReadBounds bounds;
    const auto take = [&](const kelm::BoundedLineReader::Line& line) {
        if (line.tooLong)
            return;
        kelm::BoundedJson parsed = kelm::parseBoundedJson(line.text, bounds);
        Json& row = parsed.value;
        if (!parsed.ok() || !row.is_object() || !row.contains("row"))
            return;
        // A copy, not a reference, since the next line erases the member it came from. The erased
        // tag is not needed afterwards: the place in the log object tells the kind. A second
        // header or summary would replace the first, while intervals add up in file order.
        const Json kind = row["row"];
        row.erase("row");
        if (kind == "header")
            log["header"] = std::move(row);
        else if (kind == "interval")
            log["rows"].push_back(std::move(row));
        else if (kind == "summary")
            log["summary"] = std::move(row);
    };
    kelm::BoundedLineReader lines(bounds.maxLineBytes);
    const std::unique_ptr<char[]> chunk(new char[1 << 16]);
    // Reads 64 KiB at a time; a line may span two chunks, so the reader keeps its state between
    // calls. The loop ends on zero and on a negative result alike, so a failed read keeps the rows
    // taken so far.
    for (std::int64_t got; (got = file.Read(chunk.get(), 1 << 16)) > 0;)
        lines.feed(chunk.get(), static_cast<std::size_t>(got), take);
    // Gives the reader the same callback once more, so that text still held after the last chunk
    // can reach the log.
    lines.finish(take);
    return log;
}

// The step's measurements as the record holds them: each {"value", "unit"}
// under its name, the worst interval with its time, verify's lines.
Json measurementsOf(const kelm::StepResult& result)
{
    Json out = Json::object();
    for (const kelm::Measurement& m : result.measurements)
        out[m.name] = {{"value", kelm::plan::numberJson(m.value)}, {"unit", m.unit}};
    const Json& fields = result.fields;
    // The contains tests are needed because operator[] on a const JSON object must not be given a
    // missing key. "worst" may be absent, but interval_s has to be there whenever intervals is.
    if (out.contains("interval_min_mb_per_s") && fields.contains("intervals")) {
        const Json& intervals = fields["intervals"];
        if (intervals.contains("worst")) {
            out["interval_min_mb_per_s"]["t"] = intervals["worst"]["t"];
            out["interval_min_mb_per_s"]["utc"] = intervals["worst"]["utc"];
        }
        out["interval_min_mb_per_s"]["interval_s"] = intervals["interval_s"];
    }
    if (fields.contains("lines") && fields["lines"].is_array()) {
        // Adds the total beside the count: a value of 2 with "of" 32 reads as 2 of 32 lines.
        if (out.contains("lines_not_exercised"))
            out["lines_not_exercised"]["of"] = fields["lines"].size();
        out["lines"] = fields["lines"];
    }
    return out;
}

} // namespace

const kelm::plan::Catalog& planCatalog()
{
    // Built on the first call and kept until the program ends, so callers may hold the reference.
    // Initialisation of a local static is also safe between threads.
    static const kelm::plan::Catalog catalog = [] {
        kelm::plan::Catalog c;
        for (const Command& command : commands()) {
            // Only the commands that run steps on the board: not report, accept or compare.
            if (!command.decl.step || !command.run)
                continue;
            kelm::plan::CommandDeclaration declared{command.decl.name, {}, {}};
            for (const kelm::OptionDecl& o : command.decl.options) {
                const std::string name = planName(o.name);
                // The log of each step is the plan's own: it goes into the record.
                if (name == "log" || name == "transfers")
                    continue;
                // Options begin with a dash and positional arguments such as FILE or HEX do not;
                // this has to look at the declared name, as planName has already removed the
                // dashes.
                const bool argument = o.name[0] != '-';
                declared.options.push_back({name, kindOf(name), argument, false});
            }
            // Of the options every command takes, the one a step may set for itself
            // (its time limit is the step's timeout).
            declared.options.push_back({"send_ok", Kind::Text, false, false});
            // A measurement that depends on an option carries that option's plan name, so
            // "--min-mbps" becomes min_mbps; an empty string means that it depends on none.
            for (const kelm::MeasurementDecl& m : command.decl.measurements)
                declared.measurements.push_back(
                    {m.name, m.unit, m.onlyWith ? planName(m.onlyWith) : std::string()});
            c.push_back(std::move(declared));
        }
        return c;
    }();
    return catalog;
}

std::optional<kelm::plan::PlanError> checkStepValues(const kelm::plan::Plan& plan)
{
    // Files are checked before steps and the first error ends the check; an empty result means
    // that every entry parsed to a command that can run.
    for (const kelm::plan::PlanFile& file : plan.files) {
        const Parsed p = parseArgs(kelm::plan::fileArguments(file, planCatalog()));
        if (!p.outcome.run)
            return errorAt(plan, file.options, file.at, "the file \"" + file.path + "\"", p.outcome);
    }
    for (const kelm::plan::Step& step : plan.steps) {
        const Parsed p = parseStep(step);
        if (!p.outcome.run)
            return errorAt(plan, step.options, step.optionsAt, "the step \"" + step.name + "\"", p.outcome);
    }
    return std::nullopt;
}

BenchStepRunner::Opened BenchStepRunner::open()
{
    Opened opened;
    const kelm::StepResult board = kelm::openBoardStep(m_context, true);
    opened.ok = board.status() == kelm::StepStatus::Ok;
    if (opened.ok) {
        opened.lab = board.fields["lab"];
    } else {
        opened.error = board.error();
        // Without a board the record still gets a lab entry, built from the program's identity and
        // the current time.
        opened.lab = kelm::labRecord(m_context.program, std::chrono::system_clock::now());
    }
    return opened;
}

BenchStepRunner::Made BenchStepRunner::makeFile(const kelm::plan::PlanFile& file)
{
    Made made;
    const Parsed p = parseArgs(kelm::plan::fileArguments(file, planCatalog()));
    // std::get throws if the parsed command is not a send, so fileArguments must produce a send
    // command line.
    const auto& send = std::get<kelm::SendOptions>(p.line.options);
    kelm::StepResult result;
    const kelm::PatternRun run = kelm::startPatternRun(send.pattern, send.bytes, send.seed, result);
    const auto buffer = kelm::transferBuffer();
    if (!kelm::fillBuffer(buffer.get(), run.length, run.pattern, send.width16, run.seed, result)) {
        made.error = result.error();
        return made;
    }
    const std::string bytes(reinterpret_cast<const char*>(buffer.get()), run.length);
    const kelm::plan::WrittenFile written = kelm::plan::writeWhole(file.path, bytes, true);
    if (!written.ok) {
        made.error = written.error;
        return made;
    }
    kelm::Sha256 digest;
    // The digest is taken over the bytes in memory that were handed to writeWhole, not over the
    // file read again.
    digest.update(bytes.data(), bytes.size());
    made.ok = true;
    made.facts = result.fields; // pattern, seed, length
    made.facts["sha256"] = digest.finishHex();
    return made;
}

kelm::plan::AttemptOutcome BenchStepRunner::run(const kelm::plan::Step& step, std::size_t index,
                                                unsigned attempt)
{
    using End = kelm::plan::AttemptOutcome::End;
    kelm::plan::AttemptOutcome outcome;
    Parsed p = parseStep(step);
    // Reported as an outcome instead of thrown, and before any log path is recorded or the command
    // is started.
    if (!p.outcome.run) {
        outcome.end = End::Error;
        outcome.status = "usage";
        outcome.error = p.outcome.error;
        return outcome;
    }
    CommandLine& line = p.line;
    // The accept command's board, identity, stop and progress; the step's own
    // time limit and send convention. No step log is ever written over.
    kelm::StepContext context = m_context;
    context.timeout = line.common.timeout;
    context.sendOk = line.common.sendOk;
    context.overwrite = false;
    context.command = line.command;

    char name[48];
    // The index counts from zero and the file name from one: index 0, attempt 2 gives
    // ".step01-2.jsonl". With 64-bit sizes the longest name takes 42 characters, within the 48.
    std::snprintf(name, sizeof name, ".step%02zu-%u.jsonl", index + 1, attempt);
    const std::string logFile = m_logStem + name;
    // The plan judges its limits: the command's own bad-word limit would judge them first.
    bool judgesBadWords = false;
    for (const kelm::plan::Limit& l : step.limits)
        judgesBadWords = judgesBadWords || l.key == "max_bad_words";
    bool logged = false;
    std::visit(
        [&](auto& o) {
            using T = std::decay_t<decltype(o)>;
            if constexpr (std::is_same_v<T, kelm::SendOptions>) {
                // A send is logged only when it is endless; streams and verifies are logged in
                // every case.
                logged = o.endless.has_value();
            } else if constexpr (std::is_same_v<T, kelm::StreamOptions>) {
                logged = true;
            } else if constexpr (std::is_same_v<T, kelm::VerifyOptions>) {
                logged = true;
                // Lifts the command's limit only when the plan judges bad words and the step sets
                // no limit of its own. No count exceeds UINT64_MAX, so runVerify's comparison
                // cannot then report a mismatch.
                if (judgesBadWords && !step.option("max_bad_words"))
                    o.maxBadWords = UINT64_MAX;
            }
            // The compile-time test is repeated because the lambda is instantiated for every
            // alternative of the variant, and o.log may be named only where the type has it.
            if constexpr (std::is_same_v<T, kelm::SendOptions> || std::is_same_v<T, kelm::StreamOptions> ||
                          std::is_same_v<T, kelm::VerifyOptions>)
                if (logged)
                    o.log.file = logFile;
        },
        line.options);
    // Noted before the command runs, so logs() names the file even when the attempt fails.
    if (logged)
        m_logs.push_back(logFile);

    const kelm::StepResult result = findCommandEntry(line.command)->run(context, line.options);
    switch (result.status()) {
    case kelm::StepStatus::Ok:
        outcome.end = End::Done;
        break;
    // Both mean that the command ran and its result missed a limit; the status name stored below
    // still tells them apart.
    case kelm::StepStatus::BelowLimit:
    case kelm::StepStatus::Mismatch:
        outcome.end = End::OutsideLimit;
        break;
    case kelm::StepStatus::Stopped:
        outcome.end = End::Aborted;
        break;
    case kelm::StepStatus::NoBoard:
        outcome.end = End::NoBoard;
        break;
    // Any status not named above ends the attempt as an error, including one added to the
    // enumeration later.
    default:
        outcome.end = End::Error;
    }
    outcome.status = kelm::stepStatusName(result.status());
    outcome.error = result.error();
    // A stop says what stopped it, as the command's summary does.
    if (outcome.end == End::Aborted && outcome.error.empty())
        outcome.error = result.fields.contains("signal") && result.fields["signal"].is_string()
                            ? "stopped by " + result.fields["signal"].get<std::string>()
                            : std::string("stopped");
    outcome.summary = result.json(line.command);
    outcome.words = result.words.empty() ? result.error() : result.words;
    outcome.measurements = measurementsOf(result);
    // Read only after the command has returned; the log is null if the file cannot be opened by
    // then.
    if (logged)
        outcome.log = readLog(logFile);
    return outcome;
}

} // namespace kelmbench
