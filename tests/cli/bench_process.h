// kelm-bench run as a child process on the simulated board: its own sink, trace
// and output files in a private folder, settings passed in its environment. One
// class for each system, with the same members: POSIX below, Windows in
// bench_process_win32.h.
#pragma once

#include "tests/cli/bench_program.h"
#include "tests/support/realtime_permission.h"
#include "tests/support/stream_files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace kelm::test {

inline std::string readWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

inline std::vector<std::string> linesOf(const std::string& text)
{
    std::istringstream in(text);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// What every kelm-bench run gets beside the inherited environment: the simulated
// board as its driver, completing at once, with its sink and trace at these paths.
inline std::map<std::string, std::string> benchEnvironment(const std::string& sink, const std::string& trace)
{
    const char* lib = std::getenv("KELM_SIM_LIBRARY");
    EXPECT_TRUE(lib) << "KELM_SIM_LIBRARY is not set";
    return {{"KELM_DRIVER", lib ? lib : ""},
            {"KELM_SIM_SINK", sink},
            {"KELM_SIM_TRACE", trace},
            {"KELM_SIM_RATE", "0"}};
}

// What a kelm-bench run has on every system: a folder of its own, the board's
// sink and trace in it, and the environment it is started with.
class BenchFiles
{
protected:
    ScratchFolder m_dir;
    const std::string m_sink = m_dir.file("sink.bin");
    const std::string m_trace = m_dir.file("trace.txt");

public:
    // Overrides of the inherited environment; an empty value removes the variable.
    std::map<std::string, std::string> env = benchEnvironment(m_sink, m_trace);

    std::string file(const std::string& name) const { return m_dir.file(name); }
    const std::filesystem::path& folder() const { return m_dir.path(); }
    std::string sink() const { return readWhole(m_sink); }
    std::vector<std::string> trace() const { return linesOf(readWhole(m_trace)); }
    std::string traceText() const { return readWhole(m_trace); }
};

struct BenchResult
{
    int status = -1; // exit status; -1 when it did not exit normally
    std::string out, err;
    long maxRssKiB = 0; // the most memory the process held (POSIX: its maximum resident set)
};

#if defined(_WIN32)
} // namespace kelm::test
#include "tests/cli/bench_process_win32.h"
#else
} // namespace kelm::test

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kelm::test {

class BenchProcess : public BenchFiles
{
public:
    BenchProcess() = default;

    // stderr on a terminal (a pseudo-terminal that the test reads) instead of a file.
    bool stderrTerminal = false;
    // Where stdout goes: empty, a file that out() reads; "-", closed; else this path.
    std::string stdoutTo;
    // The process may not raise its scheduling to real-time priority, as for a
    // user without the permission (root included: see realtime_permission.h).
    bool withoutRealtimePermission = false;

    // Starts kelm-bench with these arguments; stdout and stderr go to files.
    void start(const std::vector<std::string>& args)
    {
        std::vector<std::string> envText;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            const std::string name = entry.substr(0, entry.find('='));
            if (name.rfind("KELM_", 0) != 0 && !env.count(name))
                envText.push_back(entry);
        }
        for (const auto& [name, value] : env)
            if (!value.empty())
                envText.push_back(name + "=" + value);
        std::vector<char*> envp, argv;
        for (std::string& e : envText)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<std::string> argText = {benchProgram()};
        argText.insert(argText.end(), args.begin(), args.end());
        for (std::string& a : argText)
            argv.push_back(a.data());
        argv.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (stdoutTo == "-")
            posix_spawn_file_actions_addclose(&actions, 1);
        else
            posix_spawn_file_actions_addopen(&actions, 1,
                                             (stdoutTo.empty() ? file("stdout.txt") : stdoutTo).c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (stderrTerminal) {
            m_terminal = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
            ASSERT_GE(m_terminal, 0);
            ASSERT_EQ(::grantpt(m_terminal), 0);
            ASSERT_EQ(::unlockpt(m_terminal), 0);
            posix_spawn_file_actions_addopen(&actions, 2, ::ptsname(m_terminal), O_RDWR | O_NOCTTY, 0);
        } else {
            posix_spawn_file_actions_addopen(&actions, 2, file("stderr.txt").c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0644);
        }
        if (withoutRealtimePermission) {
            posix_spawn_file_actions_destroy(&actions);
            startWithoutRealtimePermission(argv, envp);
            return;
        }
        const int rc = posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ASSERT_EQ(rc, 0) << "cannot start " << argv[0];
    }

    // Waits for the process to end.
    BenchResult finish()
    {
        BenchResult r;
        if (m_terminal >= 0) {
            // Read until the child's side closes (EIO), so that it never blocks on a full terminal.
            char chunk[4096];
            for (ssize_t n; (n = ::read(m_terminal, chunk, sizeof chunk)) > 0 || (n < 0 && errno == EINTR);)
                if (n > 0)
                    r.err.append(chunk, static_cast<std::size_t>(n));
            ::close(m_terminal);
            m_terminal = -1;
        }
        int wstatus = 0;
        struct rusage usage{};
        if (m_pid > 0 && ::wait4(m_pid, &wstatus, 0, &usage) == m_pid) {
            r.maxRssKiB = usage.ru_maxrss;
            if (WIFEXITED(wstatus))
                r.status = WEXITSTATUS(wstatus);
        }
        m_pid = -1;
        r.out = readWhole(file("stdout.txt"));
        if (!stderrTerminal)
            r.err = readWhole(file("stderr.txt"));
        return r;
    }

    BenchResult run(const std::vector<std::string>& args)
    {
        start(args);
        return finish();
    }

    void signal(int sig) const { ::kill(m_pid, sig); }
    pid_t pid() const { return m_pid; }
    // Whether the process has ended (it is not reaped: finish() still gives its status).
    bool ended() const
    {
        siginfo_t info{};
        return ::waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
               info.si_pid == m_pid;
    }

    // Sends the signal again and again until the process has ended, as an
    // engineer presses Ctrl+C again: one signal that arrives late or not at all
    // (seen once under ThreadSanitizer on a busy machine) cannot let the run go on.
    void signalUntilEnded(int sig) const
    {
        for (;;) {
            ::kill(m_pid, sig);
            siginfo_t info{};
            if (::waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                info.si_pid == m_pid)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    // Whether the process ends by itself. The patience bounds only a failing run
    // (one that waits for ever): a passing one never waits for it. After it runs
    // out the process is killed, so that the test fails instead of hanging.
    bool endsWithin(std::chrono::seconds patience)
    {
        const auto giveUp = std::chrono::steady_clock::now() + patience;
        for (;;) {
            siginfo_t info{};
            if (::waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                info.si_pid == m_pid)
                return true;
            if (std::chrono::steady_clock::now() > giveUp) {
                ::kill(m_pid, SIGKILL);
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    // Waits until the trace holds this text, or the process has ended: a
    // condition, not a time. false when it ended first.
    bool waitForTrace(const std::string& text) const { return waitForText(m_trace, text); }

    // The same for any file of the run's: its log, its record.
    bool waitForText(const std::string& path, const std::string& text) const
    {
        for (;;) {
            if (readWhole(path).find(text) != std::string::npos)
                return true;
            siginfo_t info{};
            if (::waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                info.si_pid == m_pid)
                return readWhole(path).find(text) != std::string::npos;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    ~BenchProcess()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }

private:
    // As start()'s spawn, by fork and exec, with the permission taken away in
    // the child between them (only async-signal-safe calls there). stdout and
    // stderr go to files.
    void startWithoutRealtimePermission(std::vector<char*>& argv, std::vector<char*>& envp)
    {
        ASSERT_FALSE(stderrTerminal) << "not with a terminal";
        const std::string out = stdoutTo.empty() ? file("stdout.txt") : stdoutTo;
        const std::string err = file("stderr.txt");
        const bool closeOut = stdoutTo == "-";
        m_pid = ::fork();
        ASSERT_GE(m_pid, 0) << "cannot fork";
        if (m_pid == 0) {
            const int o = closeOut ? -1 : ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if ((!closeOut && o < 0) || e < 0 || !dropRealtimePermission())
                ::_exit(126);
            if (closeOut)
                ::close(1);
            else
                ::dup2(o, 1);
            ::dup2(e, 2);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
    }

    pid_t m_pid = -1;
    int m_terminal = -1;
};

} // namespace kelm::test
#endif
