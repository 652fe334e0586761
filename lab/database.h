// A connection to the lab's PostgreSQL server, over libpq. Every value goes to
// the server as a parameter of its statement, never into the SQL text. No wait
// for the server is longer than the time limit, and every wait ends when the
// caller asks it to stop (a stop signal): a server that is down, stalls or
// never answers is an error, never a hang.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct pg_conn;
struct pg_result;

namespace kelm::lab {

// Why a call failed; none while it has not.
enum class Failure
{
    None,
    Statement,  // the server refused the statement; the connection is fine
    Connection, // the server cannot be reached, refused the session or went away
    Timeout,    // no answer within the time limit
    Stopped,    // the caller asked to stop
};

struct Waits
{
    double timeoutSeconds = 120.0;       // each statement, and the connection
    std::function<bool()> stopRequested; // tested at least every 50 ms while waiting; may be empty
};

// A statement's result rows, as text.
class Rows
{
public:
    explicit Rows(pg_result* result);
    ~Rows();
    Rows(Rows&& other) noexcept;
    Rows& operator=(Rows&&) = delete;
    Rows(const Rows&) = delete;

    int count() const;
    bool isNull(int row, int column) const;
    std::string text(int row, int column) const;
    std::optional<std::string> textOrNull(int row, int column) const;
    // The rows the statement changed (INSERT, UPDATE, DELETE).
    long changed() const;

private:
    pg_result* m_result;
};

using Params = std::vector<std::optional<std::string>>; // nullopt is SQL null

class Database
{
public:
    explicit Database(Waits waits);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Connects by libpq's rules: a URL (postgresql://...) or a connection string;
    // what it leaves out comes from the PG* environment variables, and the
    // password, where none is given, from PGPASSWORD or ~/.pgpass (PGPASSFILE).
    bool connect(const std::string& url);

    // Runs one statement with its values as parameters ($1, $2...).
    std::optional<Rows> run(const std::string& sql, const Params& params = {});
    // The same with a statement prepared once for the connection under `name`.
    std::optional<Rows> runPrepared(const std::string& name, const std::string& sql, const Params& params);

    Failure failure() const { return m_failure; }
    // The server's or libpq's words for the last failure, in one line.
    const std::string& error() const { return m_error; }
    // Whether the connection is lost: nothing more can be done on it.
    bool lost() const;

private:
    using Deadline = std::chrono::steady_clock::time_point;
    Deadline deadline() const;
    bool fail(Failure failure, std::string words);
    // Waits until the connection's socket is readable (or writable); false on a
    // timeout, a stop or a system error.
    bool wait(bool write, Deadline until);
    // Sends what is queued and gathers the statement's result.
    std::optional<Rows> finish(Deadline until);

    Waits m_waits;
    pg_conn* m_connection = nullptr;
    std::vector<std::string> m_prepared;
    Failure m_failure = Failure::None;
    std::string m_error;
};

} // namespace kelm::lab
