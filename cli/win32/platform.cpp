#include "cli/platform.h"

#include "fw/utf16.h"

#include <windows.h>

#include <shellapi.h>

#include <atomic>
#include <cstdio>
#include <io.h>

namespace kelmbench {

namespace {

std::atomic<int> g_stopSignal{0};
// Set once the run's summary is written; a close of the console waits for it.
HANDLE g_finished = nullptr;

// For these events Windows ends the process as soon as the handler returns.
bool endsTheProcess(DWORD event)
{
    return event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT;
}

BOOL WINAPI onConsoleEvent(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: {
        int none = 0;
        // The event's number plus one, so that Ctrl+C (0) is not "none".
        g_stopSignal.compare_exchange_strong(none, static_cast<int>(event) + 1);
        // Windows gives the handler about five seconds: enough for the exit sequence.
        if (endsTheProcess(event) && g_finished)
            ::WaitForSingleObject(g_finished, INFINITE);
        return TRUE;
    }
    default:
        return FALSE;
    }
}

} // namespace

void installStopSignals()
{
    g_finished = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ::SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

void finishStopSignals()
{
    std::fflush(stdout);
    if (g_finished)
        ::SetEvent(g_finished);
}

const std::atomic<int>& stopFlag()
{
    return g_stopSignal;
}

int stopSignal()
{
    return g_stopSignal.load();
}

const char* signalName(int signal)
{
    switch (signal - 1) {
    case CTRL_C_EVENT:
        return "Ctrl+C";
    case CTRL_BREAK_EVENT:
        return "Ctrl+Break";
    case CTRL_CLOSE_EVENT:
        return "console closed";
    case CTRL_LOGOFF_EVENT:
        return "logoff";
    case CTRL_SHUTDOWN_EVENT:
        return "shutdown";
    default:
        return "a console event";
    }
}

unsigned openStandardDescriptors()
{
    unsigned closed = 0;
    for (int fd = 0; fd <= 2; ++fd) {
        if (::_get_osfhandle(fd) != -1 && ::_get_osfhandle(fd) != -2)
            continue;
        closed |= 1u << fd;
        std::FILE* stream = fd == 0 ? stdin : fd == 1 ? stdout : stderr;
        std::freopen("NUL", fd == 0 ? "r" : "w", stream);
    }
    // The summary is UTF-8 and goes out byte for byte.
    ::_setmode(1, 0x8000 /* _O_BINARY */);
    return closed;
}

bool stderrIsTerminal()
{
    DWORD mode = 0;
    return ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

std::vector<std::string> commandLine(int argc, char** argv)
{
    int count = 0;
    LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (!wide)
        return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> args;
    for (int i = 0; i < count; ++i)
        args.push_back(fw::win32::narrow(wide[i]));
    ::LocalFree(wide);
    return args;
}

} // namespace kelmbench
