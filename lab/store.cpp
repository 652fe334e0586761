/*
 * Loads a folder of JSON lab records into PostgreSQL and answers questions about a board's
 * history, first-pass yield and weekly measurement trends from it. A push lists the files, works
 * out an id from a file's bytes, turns the parsed record into columns and JSON row arrays, and
 * writes one record per transaction. That id is the primary key of the stored record and of its
 * run, so repeating a push finds earlier work and skips it. The push and the queries first bring
 * the schema up to date through the same routine, so the tables exist before they are used.
 * Failures come back as return values with their text, and the Database object carries the kind of
 * failure between the helpers.
 */
#include "lab/store.h"

#include "core/lab_record.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <unordered_map>

namespace kelm::lab {

namespace {

namespace fs = std::filesystem;

// Entries must stand in ascending version order, because prepareSchema takes the last one as the
// newest and applies them front to back. A database already at a version skips that entry, so
// editing its statements changes nothing there; a schema change needs a new entry. Within an entry
// a table comes after those it references. Deleting a row of kelm.records cascades to its run,
// steps and measurements, while the board row stays.
const std::vector<Migration> kMigrations = {
    {1,
     {
         R"(CREATE TABLE kelm.records (
                id text PRIMARY KEY CHECK (id ~ '^[0-9a-f]{64}$'),
                record jsonb NOT NULL,
                file_name text NOT NULL,
                pushed_at timestamptz NOT NULL DEFAULT now(),
                pushed_from text))",
         R"(CREATE TABLE kelm.boards (
                board_id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
                serial text NOT NULL,
                part text))",
         "CREATE UNIQUE INDEX boards_identity ON kelm.boards (serial, (coalesce(part, '')))",
         R"(CREATE TABLE kelm.runs (
                run_id text PRIMARY KEY REFERENCES kelm.records (id) ON DELETE CASCADE,
                board_id bigint REFERENCES kelm.boards,
                command text NOT NULL,
                plan text,
                plan_version text,
                plan_sha256 text,
                stage text,
                station text,
                operator text,
                board_index integer,
                verdict text NOT NULL,
                utc_start timestamptz NOT NULL,
                host text,
                program_version text,
                driver_sha256 text,
                command_line text))",
         "CREATE INDEX runs_board ON kelm.runs (board_id, utc_start)",
         // Each board's first run of a plan and stage, in the order that yield reads them, without a sort.
         "CREATE INDEX runs_first ON kelm.runs (plan, stage, board_id, utc_start, run_id) INCLUDE (verdict)",
         R"(CREATE TABLE kelm.steps (
                run_id text NOT NULL REFERENCES kelm.runs ON DELETE CASCADE,
                position integer NOT NULL,
                name text NOT NULL,
                command text NOT NULL,
                verdict text NOT NULL,
                attempts integer NOT NULL,
                PRIMARY KEY (run_id, position)))",
         R"(CREATE TABLE kelm.measurements (
                run_id text NOT NULL,
                position integer NOT NULL,
                attempt integer NOT NULL,
                name text NOT NULL,
                value double precision,
                unit text,
                limit_name text,
                limit_kind text CHECK (limit_kind IN ('min', 'max')),
                limit_value double precision,
                marginal_value double precision,
                verdict text,
                PRIMARY KEY (run_id, position, attempt, name),
                FOREIGN KEY (run_id, position) REFERENCES kelm.steps ON DELETE CASCADE))",
         "CREATE INDEX measurements_name ON kelm.measurements (name)",
     }},
};

std::optional<std::string> textOf(const nlohmann::json& object, const char* key)
{
    return textMember(object, key);
}

// Returns a reference to a shared null value when the object is not an object or lacks the key, so
// lookups can be nested without a test at each level. The reference otherwise points into the
// argument, which must outlive it.
const nlohmann::json& member(const nlohmann::json& object, const char* key)
{
    static const nlohmann::json none;
    if (!object.is_object())
        return none;
    const auto it = object.find(key);
    return it == object.end() ? none : *it;
}

// Booleans count as 1 and 0, so a yes/no result can be stored in the numeric value column. Text,
// null, arrays and objects give nullopt.
std::optional<double> numberOf(const nlohmann::json& value)
{
    if (value.is_number())
        return value.get<double>();
    if (value.is_boolean())
        return value.get<bool>() ? 1.0 : 0.0;
    return std::nullopt;
}

// A JSON null comes out of jsonb_to_recordset as SQL null, which is how an absent field reaches
// its nullable column.
nlohmann::json orNull(const std::optional<std::string>& v)
{
    return v ? nlohmann::json(*v) : nlohmann::json(nullptr);
}

nlohmann::json orNull(const std::optional<double>& v)
{
    return v ? nlohmann::json(*v) : nlohmann::json(nullptr);
}

// An attempt's measurements ({"value", "unit"} by name; a verify's lines are
// none), each with the check of its limit, if the plan set one: the limit's
// name, its kind (min_, max_), its bound, the marginal value and the verdict.
void addMeasurements(nlohmann::json& out, int position, int attempt, const nlohmann::json& measurements,
                     const nlohmann::json& checks)
{
    // A missing "measurements" member arrives here as null and adds no rows.
    if (!measurements.is_object())
        return;
    // Each measurement's check (the last that names it), found once: a record's
    // arrays are not bounded, and a search of them for every measurement would
    // take the product of their lengths.
    std::unordered_map<std::string, const nlohmann::json*> checkOf;
    // The map holds pointers into checks, so it must not outlive that argument. A null checks, as
    // a command's summary passes, leaves the map empty and the limit fields null.
    if (checks.is_array())
        for (const nlohmann::json& c : checks)
            if (const std::optional<std::string> name = textOf(c, "measurement"))
                checkOf[*name] = &c;
    for (const auto& [name, m] : measurements.items()) {
        // A measurement may be an object with a "value" or a bare number; the summary form in
        // storedRecord passes bare numbers. One without a numeric value is left out altogether,
        // even if a check names it.
        const std::optional<double> value = m.is_object() ? numberOf(member(m, "value")) : numberOf(m);
        if (!value)
            continue;
        std::optional<std::string> limit, kind, verdict;
        std::optional<double> bound, marginal;
        // The kind comes from the start of the limit's name alone: a name beginning with "min_"
        // gives min, one beginning with "max_" gives max. Another name leaves the kind null, which
        // the table's CHECK accepts, whereas a third word would be refused.
        if (const auto found = checkOf.find(name); found != checkOf.end()) {
            const nlohmann::json& c = *found->second;
            limit = textOf(c, "limit");
            verdict = textOf(c, "verdict");
            bound = numberOf(member(c, "bound"));
            marginal = numberOf(member(c, "marginal"));
            if (limit && limit->rfind("min_", 0) == 0)
                kind = "min";
            else if (limit && limit->rfind("max_", 0) == 0)
                kind = "max";
        }
        // These keys must match the column names in pushRecord's measurements statement, since
        // jsonb_to_recordset pairs them by name and gives null for one it cannot find. Position,
        // attempt and name form the table's primary key; names are keys of one JSON object, so
        // they do not repeat within an attempt.
        out.push_back({{"position", position},
                       {"attempt", attempt},
                       {"name", name},
                       {"value", *value},
                       {"unit", orNull(m.is_object() ? textOf(m, "unit") : std::nullopt)},
                       {"limit_name", orNull(limit)},
                       {"limit_kind", orNull(kind)},
                       {"limit_value", orNull(bound)},
                       {"marginal_value", orNull(marginal)},
                       {"verdict", orNull(verdict)}});
    }
}

// The column name goes straight into the SQL text, so pass a constant from the code, not input.
// Converting to UTC first makes the literal Z true whatever the session's time zone, giving text
// such as 2000-01-02T03:04:05.678Z.
std::string utcOut(const char* column)
{
    return std::string("to_char(") + column + " AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"')";
}

// Sends nothing on a lost connection. Callers copy the error text they want before calling this,
// because it runs another statement on the same Database.
bool rollback(Database& db)
{
    return !db.lost() && db.run("ROLLBACK").has_value();
}

// Each record file below the folder, by its path relative to it ('/' between
// folders), with its size; and the ids that the folders' indexes give them.
struct FolderRecord
{
    std::string name;
    fs::path path;
    std::uint64_t size = 0;
    // Set when an index lists this path with the size the file has now; otherwise empty, and the
    // push computes the id from the bytes.
    std::optional<std::string> indexedId;
};

// Walks the tree once, gathering record files and folders together, then reads the folders'
// indexes and matches their entries to the files by relative path. On failure the list is empty
// and error is set; on success error is left untouched, so the caller must pass it in empty to
// tell the two apart.
std::vector<FolderRecord> folderRecords(const std::string& folder, std::string& error)
{
    std::vector<FolderRecord> out;
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        error = "the records folder " + folder + " is not a folder";
        return out;
    }
    // The iterator yields what lies below the starting folder but not the folder itself, so it is
    // put in by hand; otherwise its own index would not be read.
    std::vector<fs::path> folders = {fs::path(folder)};
    // The error_code overloads keep the walk from throwing. An error ends the loop and is reported
    // after it, while subfolders closed to this user are passed over without an error.
    for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        std::error_code statError;
        // Looks at the link itself, not its target, so a symbolic link is neither a directory nor
        // a regular file here and is skipped.
        const fs::file_status status = it->symlink_status(statError);
        const std::string name = it->path().filename().string();
        if (fs::is_directory(status)) {
            folders.push_back(it->path());
            continue;
        }
        // The length test excludes a file named just ".json", five characters long; "a.json" with
        // six passes. Names with a leading dot are skipped, and the suffix is compared with case.
        if (!fs::is_regular_file(status) || name.size() <= 5 || name[0] == '.' ||
            name.compare(name.size() - 5, 5, ".json") != 0)
            continue;
        FolderRecord r;
        r.path = it->path();
        r.name = it->path().lexically_relative(folder).generic_string();
        r.size = it->file_size(statError);
        out.push_back(std::move(r));
    }
    // A partly read tree is thrown away, so that a push does not mistake it for the whole folder.
    if (ec) {
        error = "cannot read the records folder " + folder + ": " + ec.message();
        return {};
    }
    std::map<std::string, std::pair<std::string, std::uint64_t>> indexed;
    for (const fs::path& dir : folders) {
        IndexRead read;
        std::string ignored;
        // An index that is missing or unreadable is no error: its records just have no indexedId
        // and are read in full.
        if (!readIndex(dir.string(), read, ignored))
            continue;
        // Index paths are relative to their own folder, while FolderRecord names are relative to
        // the top one. An entry "r.json" in the index of subfolder a/b becomes "a/b/r.json"; in
        // the top folder it stays "r.json". The '/' form must match generic_string above, or the
        // lookup below finds nothing.
        const std::string prefix =
            dir == fs::path(folder) ? "" : dir.lexically_relative(folder).generic_string() + "/";
        for (const IndexEntry& e : read.entries)
            indexed[prefix + e.path] = {e.id, e.size};
    }
    for (FolderRecord& r : out) {
        const auto it = indexed.find(r.name);
        // A file whose size differs from its index entry has changed since it was indexed, so the
        // entry's id is not used.
        if (it != indexed.end() && it->second.second == r.size)
            r.indexedId = it->second.first;
    }
    // Directory order is unspecified; sorting by name makes the order of pushes and reported
    // problems repeatable.
    std::sort(out.begin(), out.end(),
              [](const FolderRecord& a, const FolderRecord& b) { return a.name < b.name; });
    return out;
}

// Which of the ids the database holds.
bool heldIds(Database& db, const std::vector<std::string>& ids, std::set<std::string>& held)
{
    // Asks in batches of 5000 to bound the size of one parameter: 12000 ids take three queries of
    // 5000, 5000 and 2000. No ids means no query and success. Results are added to held without
    // clearing it, which pushFolder relies on when it asks about single records later.
    for (std::size_t at = 0; at < ids.size(); at += 5000) {
        std::string list = "{";
        for (std::size_t i = at; i < std::min(ids.size(), at + 5000); ++i)
            list += (i > at ? "," : "") + ids[i]; // hexadecimal digits only
        list += "}";
        const std::optional<Rows> rows =
            db.run("SELECT id FROM kelm.records WHERE id = ANY($1::text[])", {list});
        if (!rows)
            return false;
        for (int r = 0; r < rows->count(); ++r)
            held.insert(rows->text(r, 0));
    }
    return true;
}

// Failed covers both a statement the server refused and a connection that can no longer serve;
// PushResult's failure tells them apart, and pushFolder goes on after the first and stops after
// the second.
enum class Pushed
{
    Stored,
    Already,
    Failed,
};

struct PushResult
{
    Pushed pushed;
    Failure failure = Failure::None;
    std::string error;
};

// One record in one transaction.
PushResult pushRecord(Database& db, const StoredRecord& s, const std::string& bytes, const std::string& host)
{
    // The words of the statement that failed, not of the rollback after it.
    const auto failed = [&db] {
        PushResult r{Pushed::Failed, db.failure(), db.error()};
        rollback(db);
        return r;
    };
    const IndexEntry& e = s.entry;
    // The record, its board, run, steps and measurements commit together or not at all. heldIds
    // looks at kelm.records alone, so a record row without its other rows would be skipped by
    // later pushes and stay incomplete.
    if (!db.run("BEGIN"))
        return failed();
    // A conflict on the id is no error here but a changed count of 0. The jsonb column keeps the
    // content, not the exact bytes: spacing and key order are lost, so the id cannot be recomputed
    // from what is stored.
    const std::optional<Rows> inserted = db.runPrepared(
        "record",
        "INSERT INTO kelm.records (id, record, file_name, pushed_from) VALUES ($1, $2::jsonb, $3, $4) "
        "ON CONFLICT (id) DO NOTHING",
        {e.id, bytes, e.path, host});
    if (!inserted)
        return failed();
    if (inserted->changed() == 0) {
        // Another push stored it meanwhile.
        if (!db.run("ROLLBACK"))
            return failed();
        return {Pushed::Already, Failure::None, {}};
    }
    std::optional<std::string> board;
    // Without a serial the run is stored with a null board_id, and boardHistory and firstPassYield
    // leave it out.
    if (e.serial) {
        // The update sets serial to the value it already has, because DO NOTHING would return no
        // row for an existing board and its board_id is needed below. The conflict target repeats
        // the expression of the boards_identity index, which treats a null part and an empty one
        // as the same board.
        const std::optional<Rows> b = db.runPrepared("board",
                                                     "INSERT INTO kelm.boards (serial, part) VALUES ($1, $2) "
                                                     "ON CONFLICT (serial, (coalesce(part, ''))) DO UPDATE "
                                                     "SET serial = excluded.serial RETURNING board_id",
                                                     {e.serial, e.part});
        if (!b || b->count() != 1)
            return failed();
        board = b->text(0, 0);
    }
    const std::optional<std::string> boardIndex =
        s.boardIndex ? std::optional<std::string>(std::to_string(*s.boardIndex)) : std::nullopt;
    // The order follows the foreign keys: steps refer to the run and measurements to their step.
    // The first failure stops the chain. The row arrays go as a single JSON parameter each, so one
    // prepared statement serves any number of rows, and an empty array needs no statement.
    const bool ok =
        db.runPrepared(
              "run",
              "INSERT INTO kelm.runs (run_id, board_id, command, plan, plan_version, plan_sha256, stage, "
              "station, operator, board_index, verdict, utc_start, host, program_version, driver_sha256, "
              "command_line) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15, $16)",
              {e.id, board, e.command, e.plan, e.planVersion, s.planSha256, e.stage, e.station, s.op,
               boardIndex, e.verdict, e.utcStart, s.host, s.programVersion, s.driverSha256, s.commandLine})
            .has_value() &&
        (s.steps.empty() ||
         db.runPrepared("steps",
                        "INSERT INTO kelm.steps (run_id, position, name, command, verdict, attempts) "
                        "SELECT $1, x.position, x.name, x.command, x.verdict, x.attempts "
                        "FROM jsonb_to_recordset($2::jsonb) AS x(position integer, name text, command text, "
                        "verdict text, attempts integer)",
                        {e.id, s.steps.dump()})
             .has_value()) &&
        (s.measurements.empty() ||
         db.runPrepared(
               "measurements",
               "INSERT INTO kelm.measurements (run_id, position, attempt, name, value, unit, limit_name, "
               "limit_kind, limit_value, marginal_value, verdict) "
               "SELECT $1, x.position, x.attempt, x.name, x.value, x.unit, x.limit_name, x.limit_kind, "
               "x.limit_value, x.marginal_value, x.verdict FROM jsonb_to_recordset($2::jsonb) AS "
               "x(position integer, attempt integer, name text, value double precision, unit text, "
               "limit_name text, limit_kind text, limit_value double precision, marginal_value double "
               "precision, verdict text)",
               {e.id, s.measurements.dump()})
             .has_value());
    if (!ok || !db.run("COMMIT"))
        return failed();
    return {Pushed::Stored, Failure::None, {}};
}

} // namespace

const std::vector<Migration>& migrations()
{
    return kMigrations;
}

// Returns 0 both when the version table does not exist and when it is empty, and nullopt when the
// server could not be asked. to_regclass gives null for a missing table where a direct SELECT
// would raise an error.
std::optional<int> schemaVersion(Database& db, std::string& error)
{
    const std::optional<Rows> exists = db.run("SELECT to_regclass('kelm.schema_version') IS NOT NULL");
    if (!exists) {
        error = db.error();
        return std::nullopt;
    }
    if (exists->text(0, 0) != "t")
        return 0;
    const std::optional<Rows> version = db.run("SELECT coalesce(max(version), 0) FROM kelm.schema_version");
    if (!version) {
        error = db.error();
        return std::nullopt;
    }
    return std::atoi(version->text(0, 0).c_str());
}

bool prepareSchema(Database& db, std::string& error)
{
    return prepareSchema(db, kMigrations, error);
}

// Does nothing beyond reading the version when the schema is current, so callers can run it before
// each operation. Otherwise the missing steps and their version rows go into one transaction, and
// a failure leaves the database at its earlier version. An empty list counts as version 0.
bool prepareSchema(Database& db, const std::vector<Migration>& steps, std::string& error)
{
    const int newest = steps.empty() ? 0 : steps.back().version;
    const std::optional<int> found = schemaVersion(db, error);
    if (!found)
        return false;
    const auto tooNew = [&](int version) {
        error = "the database's schema is version " + std::to_string(version) +
                ", newer than this kelm-bench knows (" + std::to_string(newest) + "): use a newer kelm-bench";
        return false;
    };
    if (*found > newest)
        return tooNew(*found);
    if (*found == newest)
        return true;
    // The error text is put together before the rollback, which runs a statement of its own.
    const auto failed = [&] {
        error = "cannot make the database's schema: " + db.error();
        rollback(db);
        return false;
    };
    // The lock comes first because CREATE ... IF NOT EXISTS can still collide when two sessions
    // create the same object at once. It belongs to the transaction, so the COMMIT or the rollback
    // releases it.
    if (!db.run("BEGIN") || !db.run("SELECT pg_advisory_xact_lock(hashtext('kelm.schema'))") ||
        !db.run("CREATE SCHEMA IF NOT EXISTS kelm") ||
        !db.run("CREATE TABLE IF NOT EXISTS kelm.schema_version (version integer PRIMARY KEY, "
                "applied_at timestamptz NOT NULL DEFAULT now(), program text NOT NULL)"))
        return failed();
    // Again under the lock: another push may have migrated it meanwhile.
    const std::optional<Rows> version = db.run("SELECT coalesce(max(version), 0) FROM kelm.schema_version");
    if (!version)
        return failed();
    const int current = std::atoi(version->text(0, 0).c_str());
    // Reached when a newer program migrated the database between the first reading and the lock.
    // The rollback ends the transaction and frees the lock before the refusal.
    if (current > newest) {
        rollback(db);
        return tooNew(current);
    }
    // With steps 1, 2 and 3 and a current version of 1, step 1 is skipped and 2 and 3 run in that
    // order. If another push already did the work, the loop applies nothing and the commit is
    // empty.
    for (const Migration& m : steps) {
        if (m.version <= current)
            continue;
        for (const std::string& statement : m.statements)
            if (!db.run(statement))
                return failed();
        if (!db.run("INSERT INTO kelm.schema_version (version, program) VALUES ($1, $2)",
                    {std::to_string(m.version), std::string("kelm-bench")}))
            return failed();
    }
    if (!db.run("COMMIT"))
        return failed();
    return true;
}

// Picks the fields that get columns of their own out of the parsed record and flattens its steps
// and measurements into two JSON arrays for pushRecord. Optional fields that are missing stay
// null; nullopt, with the reason in why, is returned for a malformed "steps" only.
std::optional<StoredRecord> storedRecord(const nlohmann::json& record, IndexEntry entry, std::string& why)
{
    StoredRecord s;
    s.entry = std::move(entry);
    const nlohmann::json& dut = member(record, "dut");
    s.op = textOf(dut, "operator");
    if (member(dut, "board").is_number_integer())
        s.boardIndex = member(dut, "board").get<std::int64_t>();
    s.planSha256 = textOf(member(record, "plan"), "sha256");
    const nlohmann::json& lab = member(record, "lab");
    s.host = textOf(lab, "host");
    s.programVersion = textOf(lab, "version");
    s.driverSha256 = textOf(member(lab, "driver"), "sha256");
    if (const std::optional<std::string> line = textOf(lab, "command_line"))
        s.commandLine = maskedSecrets(*line);

    const nlohmann::json& steps = member(record, "steps");
    // The step says one attempt and its figures carry attempt 0, which is what measurementTrend
    // needs: it joins on attempt = attempts - 1.
    if (steps.is_null()) {
        // A command's summary: one step, its figures the measurements.
        s.steps.push_back({{"position", 0},
                           {"name", s.entry.command},
                           {"command", s.entry.command},
                           {"verdict", s.entry.verdict},
                           {"attempts", 1}});
        nlohmann::json figures = nlohmann::json::object();
        // Takes the record's top-level numbers and leaves out booleans, text and nested values.
        for (const auto& [key, value] : record.items())
            if (value.is_number())
                figures[key] = value;
        addMeasurements(s.measurements, 0, 0, figures, nullptr);
        return s;
    }
    if (!steps.is_array()) {
        why = "\"steps\" is not an array";
        return std::nullopt;
    }
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const nlohmann::json& step = steps[i];
        const std::optional<std::string> name = textOf(step, "name");
        const std::optional<std::string> verdict = textOf(step, "verdict");
        // Both columns are NOT NULL, so the record is refused here with a readable reason. The
        // message counts steps from 1, while the stored position counts from 0.
        if (!name || !verdict) {
            why = "step " + std::to_string(i + 1) + " has no name or no verdict";
            return std::nullopt;
        }
        const nlohmann::json& attempts = member(step, "attempts");
        const int position = static_cast<int>(i);
        int count = 0;
        if (attempts.is_array()) {
            // Attempts are numbered from 0 as count grows: three attempts get 0, 1 and 2, and the
            // step is stored with attempts 3. If "attempts" is not an array, the step is stored
            // with 0 and no measurements.
            for (const nlohmann::json& attempt : attempts)
                addMeasurements(s.measurements, position, count++, member(attempt, "measurements"),
                                member(attempt, "checks"));
        }
        s.steps.push_back({{"position", position},
                           {"name", *name},
                           {"command", textOf(step, "command").value_or("")},
                           {"verdict", *verdict},
                           {"attempts", count}});
    }
    return s;
}

// Counts the files that pushFolder would consider, by name and type without opening them. A folder
// that cannot be read also gives 0.
std::size_t recordCount(const std::string& folder)
{
    std::string ignored;
    return folderRecords(folder, ignored).size();
}

// Lists the folder, prepares the schema, asks in bulk which indexed ids are held, then handles the
// remaining files one at a time. A fault in one record is noted and the loop goes on; a failed
// lookup, lost connection, timeout or stop ends the push, with the records committed so far kept.
PushOutcome pushFolder(Database& db, const std::string& folder,
                       const std::function<void(const std::string&)>& note)
{
    PushOutcome out;
    // Whatever was neither pushed nor already held counts as failed, including files not reached:
    // of 10 records with 4 pushed and 3 already there, a stop reports 3 failed.
    const auto finish = [&](Failure failure, std::string error) {
        out.failure = failure;
        out.error = std::move(error);
        out.counts.failed = out.records - out.counts.pushed - out.counts.already;
        return out;
    };
    std::string error;
    std::vector<FolderRecord> records = folderRecords(folder, error);
    if (!error.empty())
        return finish(Failure::Statement, error);
    // Set before the schema is touched, so a failure there reports all the records as failed, not
    // none.
    out.records = records.size();
    // A schema too new is refused without a failed statement, so the database may report None;
    // that becomes Statement, as None would read as success.
    if (!prepareSchema(db, error))
        return finish(db.failure() == Failure::None ? Failure::Statement : db.failure(), error);

    std::vector<std::string> known;
    for (const FolderRecord& r : records)
        if (r.indexedId)
            known.push_back(*r.indexedId);
    std::set<std::string> held;
    if (!heldIds(db, known, held))
        return finish(db.failure(), db.error());

    const std::string host = hostName();
    const auto problem = [&](const std::string& name, const std::string& why) {
        out.problems.push_back(name + ": " + why);
        if (note)
            note(name + ": " + why);
    };
    for (const FolderRecord& r : records) {
        // The quick path of a repeated push: the file is not even opened.
        if (r.indexedId && held.count(*r.indexedId)) {
            ++out.counts.already;
            continue;
        }
        std::string bytes, why;
        if (!readRecordFile(r.path.string(), bytes, why)) {
            problem(r.name, why);
            continue;
        }
        // Its id from its bytes as they are now (an index may be out of date);
        // a record not in an index is asked of the database before it is read further.
        const std::string id = recordId(bytes);
        if (!r.indexedId && !heldIds(db, {id}, held))
            return finish(db.failure(), db.error());
        // held also grows with the ids stored during this push, so a second file with identical
        // bytes counts as already there. An id that differs from its index entry's is not looked
        // up beforehand; if the database has it, the insert in pushRecord reports it as Already.
        if (held.count(id)) {
            ++out.counts.already;
            continue;
        }
        // Parsed once: its index entry and its rows both come from this.
        const std::optional<nlohmann::json> record = parseRecord(bytes, why);
        const std::optional<IndexEntry> entry =
            record ? indexEntryOf(*record, id, r.name, bytes.size(), why) : std::nullopt;
        if (!entry) {
            problem(r.name, "not a record: " + why);
            continue;
        }
        const std::optional<StoredRecord> stored = storedRecord(*record, *entry, why);
        if (!stored) {
            problem(r.name, "not a record: " + why);
            continue;
        }
        const PushResult result = pushRecord(db, *stored, bytes, host);
        switch (result.pushed) {
        case Pushed::Stored:
            ++out.counts.pushed;
            held.insert(entry->id);
            break;
        case Pushed::Already:
            ++out.counts.already;
            held.insert(entry->id);
            break;
        case Pushed::Failed:
            // A refused statement concerns this record and its transaction was rolled back, so the
            // next can be tried. The other failures would meet the next record as well.
            if (result.failure != Failure::Statement)
                return finish(result.failure, result.error);
            problem(r.name, result.error);
            break;
        }
    }
    // None here means that the loop reached the end, not that all records went in; the caller must
    // also look at the failed count and the problems.
    return finish(Failure::None, "");
}

// Appends the runs, newest first, with the run id settling equal times. Boards that share the
// serial but differ in part are all included.
bool boardHistory(Database& db, const std::string& serial, std::vector<IndexEntry>& runs, std::string& error)
{
    if (!prepareSchema(db, error))
        return false;
    const std::optional<Rows> rows = db.run(
        "SELECT r.run_id, b.serial, b.part, r.stage, r.station, r.plan, r.plan_version, r.command, "
        "r.verdict, " +
            utcOut("r.utc_start") +
            ", d.file_name FROM kelm.runs r JOIN kelm.boards b ON b.board_id = r.board_id"
            " JOIN kelm.records d ON d.id = r.run_id WHERE b.serial = $1 ORDER BY r.utc_start DESC, r.run_id",
        {serial});
    if (!rows) {
        error = db.error();
        return false;
    }
    // The values fill IndexEntry by position, so the SELECT's column order and the struct's member
    // order must change together. The closing 0 fills a member for which the query has no column.
    for (int i = 0; i < rows->count(); ++i)
        runs.push_back({rows->text(i, 0), rows->textOrNull(i, 1), rows->textOrNull(i, 2),
                        rows->textOrNull(i, 3), rows->textOrNull(i, 4), rows->textOrNull(i, 5),
                        rows->textOrNull(i, 6), rows->text(i, 7), rows->text(i, 8), rows->text(i, 9),
                        rows->text(i, 10), 0});
    return true;
}

// A board that fails first and passes later counts as a failure; of 10 boards with 8 first runs
// pass or marginal, the row holds 10 and 8. The since limit is applied after the first runs are
// chosen: inside the inner query, a board first tested before that time would have a later retest
// taken for its first run. Runs without a stage form a group of their own.
bool firstPassYield(Database& db, const YieldQuery& q, std::vector<YieldRow>& rows, std::string& error)
{
    if (!prepareSchema(db, error))
        return false;
    // Each board's first run of each plan and stage, then the share of them that passed.
    const std::optional<Rows> result =
        db.run("WITH firsts AS ("
               " SELECT DISTINCT ON (r.plan, r.stage, r.board_id) r.plan, r.stage, r.verdict, r.utc_start"
               " FROM kelm.runs r"
               " WHERE r.board_id IS NOT NULL AND r.plan IS NOT NULL"
               " AND ($1::text IS NULL OR r.plan = $1) AND ($2::text IS NULL OR r.stage = $2)"
               " ORDER BY r.plan, r.stage, r.board_id, r.utc_start, r.run_id)"
               " SELECT plan, stage, count(*), count(*) FILTER (WHERE verdict IN ('pass', 'marginal'))"
               " FROM firsts WHERE ($3::timestamptz IS NULL OR utc_start >= $3)"
               " GROUP BY plan, stage ORDER BY plan, stage NULLS FIRST",
               {q.plan, q.stage, q.since});
    if (!result) {
        error = db.error();
        return false;
    }
    for (int i = 0; i < result->count(); ++i) {
        YieldRow row;
        row.plan = result->textOrNull(i, 0);
        row.stage = result->textOrNull(i, 1);
        row.boards = std::strtoull(result->text(i, 2).c_str(), nullptr, 10);
        row.firstPass = std::strtoull(result->text(i, 3).c_str(), nullptr, 10);
        rows.push_back(row);
    }
    return true;
}

// Gives one entry per week that has values, oldest first, with weeks starting on Monday in UTC. A
// step's last attempt alone counts, so retries do not weigh in. The median interpolates: 1, 2, 4
// and 10 give 3.
bool measurementTrend(Database& db, const std::string& name, const std::optional<std::string>& plan,
                      Trend& trend, std::string& error)
{
    if (!prepareSchema(db, error))
        return false;
    const std::optional<Rows> about = db.run(
        "SELECT (SELECT unit FROM kelm.measurements WHERE name = $1 AND unit IS NOT NULL LIMIT 1), "
        "(SELECT limit_kind FROM kelm.measurements WHERE name = $1 AND limit_kind IS NOT NULL LIMIT 1)",
        {name});
    if (!about) {
        error = db.error();
        return false;
    }
    // Row 0 is there even for an unknown name, because a SELECT of two scalar subqueries returns
    // one row, with nulls where they find nothing.
    trend.unit = about->textOrNull(0, 0);
    const std::optional<std::string> kind = about->textOrNull(0, 1);
    // A minimum limit means that higher values are better, a maximum that lower ones are. Without
    // a stored limit kind, the direction is taken from the measurement's name.
    trend.better =
        kind ? (*kind == "min" ? plan::Better::Higher : plan::Better::Lower) : plan::betterOf(name);
    const std::optional<Rows> rows = db.run(
        "SELECT to_char(date_trunc('week', r.utc_start AT TIME ZONE 'UTC'), 'YYYY-MM-DD'), count(*),"
        " percentile_cont(0.5) WITHIN GROUP (ORDER BY m.value), min(m.value), max(m.value)"
        " FROM kelm.measurements m"
        " JOIN kelm.steps s ON s.run_id = m.run_id AND s.position = m.position AND m.attempt = s.attempts - 1"
        " JOIN kelm.runs r ON r.run_id = m.run_id"
        " WHERE m.name = $1 AND m.value IS NOT NULL AND ($2::text IS NULL OR r.plan = $2)"
        " GROUP BY 1 ORDER BY 1",
        {name, plan});
    if (!rows) {
        error = db.error();
        return false;
    }
    for (int i = 0; i < rows->count(); ++i) {
        TrendWeek w;
        w.week = rows->text(i, 0);
        w.values = std::strtoull(rows->text(i, 1).c_str(), nullptr, 10);
        w.median = std::strtod(rows->text(i, 2).c_str(), nullptr);
        // The worst value is the minimum (column 3) when higher is better and the maximum (column
        // 4) when lower is: for 1, 2, 4 and 10 that is 1 or 10. With no direction, worst keeps its
        // initial value.
        if (trend.better != plan::Better::Neither)
            w.worst =
                std::strtod(rows->text(i, trend.better == plan::Better::Higher ? 3 : 4).c_str(), nullptr);
        trend.weeks.push_back(w);
    }
    return true;
}

} // namespace kelm::lab
