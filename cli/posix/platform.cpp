/*
 * Turns a stop signal into a number that the run polls, and readies the process's descriptors and
 * arguments. The handler's one effect is on g_stopSignal, which stopFlag and stopSignal read; the
 * run itself is not ended here.
 */
#include "cli/platform.h"

#include "core/lab_record.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace kelmbench {

namespace {

std::atomic<int> g_stopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");

extern "C" void onStopSignal(int signal)
{
    // The exchange succeeds only from 0, so the first signal is kept: SIGINT and then SIGTERM
    // leaves SIGINT.
    int none = 0;
    g_stopSignal.compare_exchange_strong(none, signal, std::memory_order_relaxed);
}

} // namespace

void installStopSignals()
{
    struct sigaction action
    {
    };
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no SA_RESTART
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(signal, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

// Nothing to release: onStopSignal returns at once and waits for no one.
void finishStopSignals() {}

const std::atomic<int>& stopFlag()
{
    return g_stopSignal;
}

int stopSignal()
{
    return g_stopSignal.load(std::memory_order_relaxed);
}

const char* signalName(int signal)
{
    switch (signal) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "a signal";
    }
}

unsigned openStandardDescriptors()
{
    unsigned closed = 0;
    // Upwards, because open returns the lowest free number: with 0 and 1 closed, 0 is filled first
    // and the next open gives 1.
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        closed |= 1u << fd;
        // The lowest free descriptor: this one, since those below it are open.
        const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened != fd && opened >= 0) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
    return closed;
}

bool stderrIsTerminal()
{
    return ::isatty(STDERR_FILENO) != 0;
}

std::vector<std::string> commandLine(int argc, char** argv)
{
    // Copied before the stars are written, so the caller still gets the real password.
    std::vector<std::string> args(argv, argv + argc);
    // The process list (ps, /proc/PID/cmdline) shows the arguments as they are
    // now: a database's password among them becomes stars.
    for (int i = 0; i < argc; ++i)
        for (const auto& [begin, length] : kelm::secretSpans(argv[i]))
            std::memset(argv[i] + begin, '*', length);
    return args;
}

} // namespace kelmbench
