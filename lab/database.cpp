/*
 * Runs SQL on a PostgreSQL server through libpq's asynchronous calls, so that each wait on the
 * socket can end early on a stop request or a time limit. A connection must be made first; a
 * statement is then sent, flushed and read to its end, and its last good result is handed out in
 * an object that owns it. Failures are stored as a kind and one line of words, while the caller
 * gets false or an empty optional. A stop or a time limit also closes the connection, and later
 * statements are then refused as not connected.
 */
#include "lab/database.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <poll.h>

namespace kelm::lab {

namespace {

// libpq's words are lines, some indented under the first: one line of them.
std::string oneLine(const char* text)
{
    std::string out;
    bool space = false;
    for (const char* p = text ? text : ""; *p; ++p) {
        const bool blank = *p == '\n' || *p == '\r' || *p == '\t' || *p == ' ';
        if (blank) {
            space = !out.empty();
            continue;
        }
        if (space)
            out += ' ';
        space = false;
        out += *p;
    }
    return out;
}

} // namespace

Rows::Rows(pg_result* result) : m_result(result) {}

Rows::~Rows()
{
    if (m_result)
        PQclear(m_result);
}

// The source is emptied so that only one object clears the result.
Rows::Rows(Rows&& other) noexcept : m_result(other.m_result)
{
    other.m_result = nullptr;
}

int Rows::count() const
{
    return m_result ? PQntuples(m_result) : 0;
}

bool Rows::isNull(int row, int column) const
{
    return PQgetisnull(m_result, row, column) != 0;
}

// Needs a row below count() and an existing column. An SQL null comes out as an empty string;
// textOrNull tells the two apart.
std::string Rows::text(int row, int column) const
{
    return std::string(PQgetvalue(m_result, row, column),
                       static_cast<std::size_t>(PQgetlength(m_result, row, column)));
}

std::optional<std::string> Rows::textOrNull(int row, int column) const
{
    if (isNull(row, column))
        return std::nullopt;
    return text(row, column);
}

// libpq gives the count as text, which is empty for commands that have none, such as CREATE TABLE;
// strtol makes that 0. For a SELECT it is the number of rows returned.
long Rows::changed() const
{
    return m_result ? std::strtol(PQcmdTuples(m_result), nullptr, 10) : 0;
}

Database::Database(Waits waits) : m_waits(std::move(waits)) {}

Database::~Database()
{
    if (m_connection)
        PQfinish(m_connection);
}

// The limit may be a fraction, so 2.5 gives a point 2500 ms ahead. The steady clock keeps it
// unaffected by changes to the system time.
Database::Deadline Database::deadline() const
{
    return std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                  std::chrono::duration<double>(m_waits.timeoutSeconds));
}

// Returns false so that a bool caller can fail in one statement. After a timeout or stop
// m_connection is null, so callers must return without using it; a failed statement leaves the
// session open.
bool Database::fail(Failure failure, std::string words)
{
    m_failure = failure;
    m_error = std::move(words);
    // A statement cut short by a stop or a time limit leaves the session in the
    // middle of it: closed, so that the server rolls back what it began.
    if ((failure == Failure::Timeout || failure == Failure::Stopped) && m_connection) {
        PQfinish(m_connection);
        m_connection = nullptr;
    }
    return false;
}

bool Database::lost() const
{
    return !m_connection || PQstatus(m_connection) == CONNECTION_BAD;
}

// True means that poll reported something, which may be an error or a hang-up; the libpq call that
// follows finds that out. A slice that runs out or is interrupted by a signal goes round again,
// checking for a stop first and then the time.
bool Database::wait(bool write, Deadline until)
{
    for (;;) {
        if (m_waits.stopRequested && m_waits.stopRequested())
            return fail(Failure::Stopped, "stopped while waiting for the database server");
        const auto now = std::chrono::steady_clock::now();
        if (now >= until) {
            char words[96];
            std::snprintf(words, sizeof words, "the database server did not answer within %g s",
                          m_waits.timeoutSeconds);
            return fail(Failure::Timeout, words);
        }
        // Whole milliseconds, rounded down: 3000 left is polled as 50, and 0.4 left becomes 0 and
        // is raised to 1, so that the loop does not spin. The socket is asked for anew each time
        // because libpq may change it while connecting.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count();
        pollfd p{PQsocket(m_connection), static_cast<short>(write ? POLLOUT : POLLIN), 0};
        if (p.fd < 0)
            return fail(Failure::Connection, "the connection to the database server is closed");
        // In slices, so that a stop that came just before the poll is seen soon.
        const int r = ::poll(&p, 1, static_cast<int>(std::clamp<long long>(left, 1, 50)));
        if (r > 0)
            return true;
        if (r < 0 && errno != EINTR)
            return fail(Failure::Connection,
                        std::string("cannot wait for the database server: ") + std::strerror(errno));
    }
}

bool Database::connect(const std::string& url)
{
    m_failure = Failure::None;
    m_error.clear();
    // Before the URL, so that the URL's own settings win.
    const char* keys[] = {"client_encoding", "fallback_application_name", "dbname", nullptr};
    const char* values[] = {"UTF8", "kelm-bench", url.c_str(), nullptr};
    // The final 1 makes libpq expand the dbname value as a connection string, so a whole URL can
    // stand there.
    m_connection = PQconnectStartParams(keys, values, 1);
    if (!m_connection)
        return fail(Failure::Connection, "cannot connect to the database server: out of memory");
    // A failed attempt still leaves an object that needs PQfinish. It stays in m_connection for
    // the destructor, and lost() recognises it by its status.
    if (PQstatus(m_connection) == CONNECTION_BAD)
        return fail(Failure::Connection, oneLine(PQerrorMessage(m_connection)));
    const Deadline until = deadline();
    // libpq wants the first wait to be for writing, before PQconnectPoll is called at all. One
    // deadline covers all the steps.
    for (PostgresPollingStatusType state = PGRES_POLLING_WRITING;;) {
        if (state == PGRES_POLLING_OK)
            break;
        if (state == PGRES_POLLING_FAILED)
            return fail(Failure::Connection, oneLine(PQerrorMessage(m_connection)));
        if (!wait(state == PGRES_POLLING_WRITING, until))
            return false;
        state = PQconnectPoll(m_connection);
    }
    // From here on a send may leave data queued instead of blocking, which is why finish() begins
    // by flushing.
    if (PQsetnonblocking(m_connection, 1) != 0)
        return fail(Failure::Connection, oneLine(PQerrorMessage(m_connection)));
    return true;
}

std::optional<Rows> Database::finish(Deadline until)
{
    for (;;) {
        const int flushed = PQflush(m_connection);
        if (flushed == 0)
            break;
        if (flushed < 0) {
            fail(Failure::Connection, oneLine(PQerrorMessage(m_connection)));
            return std::nullopt;
        }
        if (!wait(true, until))
            return std::nullopt;
    }
    PGresult* kept = nullptr;
    std::string statementError;
    for (;;) {
        // PQgetResult would block while libpq is busy, beyond the reach of a stop or the time
        // limit, so input is taken in until it is not.
        while (PQisBusy(m_connection)) {
            if (!wait(false, until)) {
                if (kept)
                    PQclear(kept);
                return std::nullopt;
            }
            if (!PQconsumeInput(m_connection)) {
                if (kept)
                    PQclear(kept);
                fail(Failure::Connection, oneLine(PQerrorMessage(m_connection)));
                return std::nullopt;
            }
        }
        // Read until null even after an error, since libpq accepts no new statement before that.
        // Of several results the last good one is kept, and of several errors the first.
        PGresult* result = PQgetResult(m_connection);
        if (!result)
            break;
        const ExecStatusType status = PQresultStatus(result);
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
            if (kept)
                PQclear(kept);
            kept = result;
        } else {
            if (statementError.empty())
                statementError = oneLine(PQresultErrorMessage(result));
            PQclear(result);
        }
    }
    // An error discards a good result too. An empty statement also ends here: its result is of
    // neither good kind, so nothing was kept.
    if (!statementError.empty() || !kept || PQstatus(m_connection) == CONNECTION_BAD) {
        if (kept)
            PQclear(kept);
        const bool gone = PQstatus(m_connection) == CONNECTION_BAD;
        std::string words = !statementError.empty() ? statementError : oneLine(PQerrorMessage(m_connection));
        if (words.empty())
            words = "the database server gave no result";
        fail(gone ? Failure::Connection : Failure::Statement, words);
        return std::nullopt;
    }
    m_failure = Failure::None;
    m_error.clear();
    return Rows(kept);
}

namespace {

// Holds pointers into the caller's strings, not copies, so the Params must outlive it. A missing
// value becomes a null pointer, which libpq sends as SQL null.
struct ParamArrays
{
    explicit ParamArrays(const Params& params)
    {
        for (const std::optional<std::string>& p : params)
            values.push_back(p ? p->c_str() : nullptr);
    }
    std::vector<const char*> values;
};

} // namespace

std::optional<Rows> Database::run(const std::string& sql, const Params& params)
{
    if (lost()) {
        // Repeats the words of the failure that ended the connection, if there are any, so the
        // first cause is not hidden.
        fail(Failure::Connection, m_error.empty() ? "not connected to the database server" : m_error);
        return std::nullopt;
    }
    const ParamArrays p(params);
    if (!PQsendQueryParams(m_connection, sql.c_str(), static_cast<int>(params.size()), nullptr,
                           p.values.data(), nullptr, nullptr, 0)) {
        fail(lost() ? Failure::Connection : Failure::Statement, oneLine(PQerrorMessage(m_connection)));
        return std::nullopt;
    }
    return finish(deadline());
}

std::optional<Rows> Database::runPrepared(const std::string& name, const std::string& sql,
                                          const Params& params)
{
    if (lost()) {
        fail(Failure::Connection, m_error.empty() ? "not connected to the database server" : m_error);
        return std::nullopt;
    }
    // The name alone decides: once it is listed, the sql of later calls is not looked at, so one
    // name must stand for one statement.
    if (std::find(m_prepared.begin(), m_prepared.end(), name) == m_prepared.end()) {
        if (!PQsendPrepare(m_connection, name.c_str(), sql.c_str(), static_cast<int>(params.size()),
                           nullptr)) {
            fail(lost() ? Failure::Connection : Failure::Statement, oneLine(PQerrorMessage(m_connection)));
            return std::nullopt;
        }
        // The answer to the prepare must be read to its end before the query can be sent. Each of
        // the two has its own deadline, so a first call may take up to twice the limit.
        if (!finish(deadline()))
            return std::nullopt;
        // Listed only after success, so a prepare that the server refused is tried again on the
        // next call.
        m_prepared.push_back(name);
    }
    const ParamArrays p(params);
    if (!PQsendQueryPrepared(m_connection, name.c_str(), static_cast<int>(params.size()), p.values.data(),
                             nullptr, nullptr, 0)) {
        fail(lost() ? Failure::Connection : Failure::Statement, oneLine(PQerrorMessage(m_connection)));
        return std::nullopt;
    }
    return finish(deadline());
}

} // namespace kelm::lab
