// The tests' PostgreSQL server (scripts/pg-cluster.sh, started as a CTest
// fixture), and a database of each test's own on it, dropped at its end.
#pragma once

#include "lab/database.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

namespace kelm::test {

inline std::string firstLineOf(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

struct TestServer
{
    std::string url; // postgresql://kelm@127.0.0.1:PORT/postgres, no password
    std::string password;
    std::string absent; // why there is no server, when there is none

    // The URL of another database on the server, with the password in it or not.
    std::string urlOf(const std::string& database, bool withPassword = true) const
    {
        std::string u = url.substr(0, url.rfind('/') + 1) + database;
        if (withPassword)
            u.insert(u.find('@'), ":" + password);
        return u;
    }
};

// The server named by KELM_TEST_POSTGRES (the fixture's folder), or where the
// server is not installed, why.
inline TestServer testServer(const char* stateVariable = "KELM_TEST_POSTGRES")
{
    TestServer s;
    const char* state = std::getenv(stateVariable);
    if (!state) {
        s.absent = std::string(stateVariable) + " is not set: run the test with ctest";
        return s;
    }
    s.absent = firstLineOf(std::string(state) + "/absent");
    s.url = firstLineOf(std::string(state) + "/url");
    s.password = firstLineOf(std::string(state) + "/password");
    if (s.absent.empty() && s.url.empty())
        s.absent = std::string("the tests' PostgreSQL server did not start (") + state + ")";
    return s;
}

#define KELM_NEED_SERVER(server)                                                                             \
    if (!(server).absent.empty())                                                                            \
    GTEST_SKIP() << (server).absent

// A database of the test's own, made empty and dropped at the end.
class ScratchDatabase
{
public:
    explicit ScratchDatabase(const TestServer& server) : m_server(server)
    {
        std::random_device seed;
        m_name = "kelm_test_" + std::to_string(std::mt19937_64(seed())() % 1000000000000ull);
        lab::Database admin(lab::Waits{60.0, {}});
        EXPECT_TRUE(admin.connect(m_server.urlOf("postgres"))) << admin.error();
        EXPECT_TRUE(admin.run("CREATE DATABASE " + m_name + " STRATEGY FILE_COPY")) << admin.error();
    }
    ~ScratchDatabase()
    {
        lab::Database admin(lab::Waits{60.0, {}});
        if (admin.connect(m_server.urlOf("postgres")))
            admin.run("DROP DATABASE IF EXISTS " + m_name + " WITH (FORCE)");
    }
    ScratchDatabase(const ScratchDatabase&) = delete;
    ScratchDatabase& operator=(const ScratchDatabase&) = delete;

    const std::string& name() const { return m_name; }
    std::string url(bool withPassword = true) const { return m_server.urlOf(m_name, withPassword); }

private:
    TestServer m_server;
    std::string m_name;
};

} // namespace kelm::test
