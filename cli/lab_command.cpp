/*
 * Turns the lab subcommands' options into one database request and its answer into a Listing, in
 * words or JSON. defineLabOptions binds the command line to a LabOptions, which must outlive the
 * parse; runLab then connects, branches on the action string and passes the result to that
 * branch's formatter. A push ends in PushFigures and pushListing whether it ran, could not connect
 * or has no database on this system, so its summary keeps the same fields. The queries print their
 * rows instead, and a failed one becomes a failedListing.
 */
#include "cli/lab_command.h"

#include "cli/history_command.h"
#include "core/lab_record.h"
#include "core/records_index.h"

#include <CLI/CLI.hpp>

#include <cstdio>

#if !defined(_WIN32)
#include "lab/store.h"
#endif

namespace kelmbench {

namespace {

// Plain types that both platform branches can fill: the Windows build does not include
// lab/store.h, so pushListing cannot take a PushOutcome.
struct PushFigures
{
    // figuresOf fills this struct by position. The counts share one type, so reordering them would
    // still compile and mix up the figures.
    std::size_t pushed = 0, already = 0, failed = 0, records = 0;
    Status status = Status::Ok;
    std::string error;
};

} // namespace

// The same command line on every system: on Windows the run says why there is no lab there.
void defineLabOptions(CLI::App& command, LabOptions& o)
{
    // Exactly one subcommand must be given, so a successful parse leaves o.action set to one of
    // the names below; runLab's last branch relies on that.
    command.require_subcommand(1);
    // The callback runs during the parse, after this lambda is gone, so it copies name (a pointer
    // to a string literal) and refers only to o.
    const auto action = [&](const char* name, const char* help) {
        CLI::App* sub = command.add_subcommand(name, help);
        sub->parse_complete_callback([&o, name] { o.action = name; });
        sub->add_option(
               "--db", o.db,
               "the database: a URL (postgresql://user@host/db) or a connection string; the password "
               "from PGPASSWORD or ~/.pgpass, or in the URL")
            ->required();
        return sub;
    };
    CLI::App* push =
        action("push", "load every record of a records folder that the database does not hold yet");
    push->add_option("--from", o.from,
                     "the records folder, and the folders below it (default: the current folder)");
    CLI::App* history = action("history", "a board's runs across stations and stages, newest first");
    history->add_option("--serial", o.serial, "the board's serial")->required();
    CLI::App* yield =
        action("yield", "first-pass yield: the share of boards whose first run of a plan and stage passed");
    yield->add_option("--plan", o.plan, "only this plan");
    yield->add_option("--stage", o.stage, "only this stage");
    // CLI11 runs the check before the function, so utcSince only gets text that checkSince let
    // through. Without the option, o.since stays empty and the query has no lower bound.
    yield
        ->add_option_function<std::string>(
            "--since", [&o](const std::string& text) { o.since = kelm::utcSince(text); },
            "only the boards whose first run came at or after this UTC date or time")
        ->check(CLI::Validator(checkSince, "DATE", "date"));
    CLI::App* trend = action("trend", "a measurement's median and worst per week");
    trend->add_option("--measurement", o.measurement, "the measurement's name (mb_per_s, idle_gap_p99_s...)")
        ->required();
    trend->add_option("--plan", o.plan, "only this plan");
}

namespace {

// push's summary: the counts, and what ended it early.
Listing pushListing(const PushFigures& f, const LabOptions& o, bool json)
{
    Summary summary("lab");
    summary.fields["action"] = "push";
    summary.fields["pushed"] = f.pushed;
    summary.fields["already"] = f.already;
    summary.fields["failed"] = f.failed;
    summary.fields["records"] = f.records;
    summary.fields["from"] = o.from;
    summary.fields["db"] = kelm::maskedSecrets(o.db);
    // With 3 pushed, 5 already there and 1 failed of 9 in the folder runs, this reads "3 pushed, 5
    // already in the database, 1 failed, of 9 records in runs".
    summary.words = std::to_string(f.pushed) + " pushed, " + std::to_string(f.already) +
                    " already in the database, " + std::to_string(f.failed) + " failed, of " +
                    std::to_string(f.records) + (f.records == 1 ? " record in " : " records in ") + o.from;
    // The status must be raised before the listing copies it and before the summary is rendered,
    // or a failed push would be reported as Ok. Masking here covers each caller's error text.
    if (f.status != Status::Ok) {
        summary.raise(f.status, kelm::maskedSecrets(f.error));
        summary.words += "; " + summary.error();
    }
    Listing listing;
    listing.status = summary.status();
    listing.error = summary.error();
    // In words the action follows the command's name: "lab push: ...".
    listing.out = json ? summary.render(true) : "lab push: " + summary.words + "\n";
    return listing;
}

} // namespace

#if defined(_WIN32)

Listing runLab(const LabOptions& o, bool json, double, const std::function<bool()>&,
               const std::function<void(const std::string&)>&)
{
    const std::string why =
        "the lab's database is reached from Linux only: keep this PC's records on a share "
        "(--records) and push them from a Linux machine with kelm-bench lab push --from";
    if (o.action != "push")
        return failedListing("lab", o.action, Status::Failed, why, json);
    // Nothing is pushed: every record of the folder failed.
    std::string ignored;
    PushFigures f;
    // With 4 names found, the summary says 4 failed of 4. An error in reading the folder is not
    // reported, as the summary already carries why.
    f.records = kelm::recordNames(o.from, ignored).size();
    f.failed = f.records;
    f.status = Status::Failed;
    f.error = why;
    return pushListing(f, o, json);
}

#else

namespace {

// Timeouts and stops keep their own status and the rest become Failed. That includes None, so call
// this only once something has failed.
Status statusOf(kelm::lab::Failure failure)
{
    switch (failure) {
    case kelm::lab::Failure::Timeout:
        return Status::Timeout;
    case kelm::lab::Failure::Stopped:
        return Status::Stopped;
    default:
        return Status::Failed;
    }
}

// A push's outcome as its summary gives it.
PushFigures figuresOf(const kelm::lab::PushOutcome& out)
{
    PushFigures f{out.counts.pushed, out.counts.already, out.counts.failed, out.records, Status::Ok, {}};
    // A failure of the push as a whole outranks problems with single records: with both, the
    // summary gives the failure's status and text. Problems alone still make the push Failed, even
    // if other records went in; two of them give "2 records could not be pushed (named above)".
    if (out.failure != kelm::lab::Failure::None) {
        f.status = statusOf(out.failure);
        f.error = out.error;
    } else if (!out.problems.empty()) {
        f.status = Status::Failed;
        f.error =
            std::to_string(out.problems.size()) +
            (out.problems.size() == 1 ? " record could not be pushed" : " records could not be pushed") +
            " (named above)";
    }
    return f;
}

// Finding no runs is not a failure: words then give just the closing count line, and JSON gives an
// empty array.
Listing history(kelm::lab::Database& db, const LabOptions& o, bool json)
{
    std::vector<kelm::IndexEntry> runs;
    std::string error;
    if (!kelm::lab::boardHistory(db, o.serial, runs, error))
        return failedListing("lab", "history", statusOf(db.failure()), kelm::maskedSecrets(error), json);
    Listing listing;
    listing.out = runsText(runs, json, false);
    // The count line is for words only; after the array it would make the output invalid JSON.
    if (json)
        return listing;
    listing.out += "lab history: " + std::to_string(runs.size()) +
                   (runs.size() == 1 ? " run of " : " runs of ") + shown(o.serial) + "\n";
    return listing;
}

Listing yield(kelm::lab::Database& db, const LabOptions& o, bool json)
{
    std::vector<kelm::lab::YieldRow> rows;
    std::string error;
    if (!kelm::lab::firstPassYield(db, {o.plan, o.stage, o.since}, rows, error))
        return failedListing("lab", "yield", statusOf(db.failure()), kelm::maskedSecrets(error), json);
    // JSON tells a missing plan or stage (null) from an empty one (""); the table shows both as
    // "-".
    const auto orNull = [](const std::optional<std::string>& v) {
        return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
    };
    Listing listing;
    if (json) {
        nlohmann::ordered_json array = nlohmann::ordered_json::array();
        for (const kelm::lab::YieldRow& r : rows)
            array.push_back({{"plan", orNull(r.plan)},
                             {"stage", orNull(r.stage)},
                             {"boards", r.boards},
                             {"first_pass", r.firstPass},
                             {"yield", r.share()}});
        listing.out = jsonText(array);
        return listing;
    }
    WordTable table({"Plan", "Stage", "Boards", "First pass", "Yield"});
    for (const kelm::lab::YieldRow& r : rows) {
        // share() is a fraction: 0.875 prints as "87.5 %" here, while the JSON above keeps 0.875.
        // snprintf cuts the text at the buffer's end rather than overrunning it.
        char share[16];
        std::snprintf(share, sizeof share, "%.1f %%", 100.0 * r.share());
        table.add(
            {orDash(r.plan), orDash(r.stage), std::to_string(r.boards), std::to_string(r.firstPass), share});
    }
    listing.out = (rows.empty() ? std::string() : table.text()) + "lab yield: first-pass yield of " +
                  std::to_string(rows.size()) + (rows.size() == 1 ? " plan and stage" : " plans and stages") +
                  (o.since ? " since " + *o.since : "") + "\n";
    return listing;
}

Listing trend(kelm::lab::Database& db, const LabOptions& o, bool json)
{
    kelm::lab::Trend t;
    std::string error;
    if (!kelm::lab::measurementTrend(db, o.measurement, o.plan, t, error))
        return failedListing("lab", "trend", statusOf(db.failure()), kelm::maskedSecrets(error), json);
    // One word serves both the JSON field and the closing line, though the latter has its own
    // wording for Neither.
    const char* better = t.better == kelm::plan::Better::Higher  ? "higher"
                         : t.better == kelm::plan::Better::Lower ? "lower"
                                                                 : "neither";
    Listing listing;
    if (json) {
        nlohmann::ordered_json weeks = nlohmann::ordered_json::array();
        for (const kelm::lab::TrendWeek& w : t.weeks)
            weeks.push_back(
                {{"week", w.week},
                 {"values", w.values},
                 {"median", w.median},
                 {"worst", w.worst ? nlohmann::ordered_json(*w.worst) : nlohmann::ordered_json()}});
        listing.out = jsonText({{"measurement", o.measurement},
                                {"unit", t.unit ? nlohmann::ordered_json(*t.unit) : nlohmann::ordered_json()},
                                {"better", better},
                                {"plan", o.plan ? nlohmann::ordered_json(*o.plan) : nlohmann::ordered_json()},
                                {"weeks", weeks}});
        return listing;
    }
    // The leading space lets the unit be appended directly to a figure: "MB/s" becomes " MB/s",
    // and a missing or empty unit adds nothing.
    const std::string unit = t.unit && !t.unit->empty() ? " " + *t.unit : "";
    WordTable table({"Week of", "Values", "Median", "Worst"});
    // A week without a worst value gives an empty cell, with no unit added, so that WordTable
    // turns it into "-".
    for (const kelm::lab::TrendWeek& w : t.weeks)
        table.add({w.week, std::to_string(w.values), kelm::plan::figure(w.median) + unit,
                   w.worst ? kelm::plan::figure(*w.worst) + unit : std::string()});
    listing.out = (t.weeks.empty() ? std::string() : table.text()) + "lab trend: " + shown(o.measurement) +
                  (t.better == kelm::plan::Better::Neither ? std::string(" (neither better higher nor lower)")
                                                           : std::string(" (") + better + " is better)") +
                  (o.plan ? " in plan " + shown(*o.plan) : "") + ", " + std::to_string(t.weeks.size()) +
                  (t.weeks.size() == 1 ? " week" : " weeks") + "\n";
    return listing;
}

} // namespace

Listing runLab(const LabOptions& o, bool json, double timeout, const std::function<bool()>& stop,
               const std::function<void(const std::string&)>& note)
{
    // The waits are handed over at construction, so the timeout and stop test are in place before
    // connect is called.
    kelm::lab::Database db(kelm::lab::Waits{timeout, stop});
    if (!db.connect(o.db)) {
        const std::string words = "cannot connect to the database " + kelm::maskedSecrets(o.db) + ": " +
                                  kelm::maskedSecrets(db.error());
        // A query only has to say why it failed, but a push must also account for its folder, so
        // it goes on to count the records.
        if (o.action != "push")
            return failedListing("lab", o.action, statusOf(db.failure()), words, json);
        // Nothing was pushed: every record of the folder failed.
        PushFigures none;
        none.records = kelm::lab::recordCount(o.from);
        none.failed = none.records;
        none.status = statusOf(db.failure());
        none.error = words;
        return pushListing(none, o, json);
    }
    if (o.action == "push")
        return pushListing(figuresOf(kelm::lab::pushFolder(db, o.from, note)), o, json);
    if (o.action == "history")
        return history(db, o, json);
    if (o.action == "yield")
        return yield(db, o, json);
    // Whatever is not one of the actions above lands here, so a new action needs its own branch
    // before this line.
    return trend(db, o, json);
}

#endif

} // namespace kelmbench
