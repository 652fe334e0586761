// kelm-bench as a child process on Windows (see bench_process.h): started with
// CreateProcessW in a console of its own, to which the test attaches for a moment
// to press Ctrl+C there (a console event reaches only the processes of a
// console; the test's own may have none). kelm-bench.exe is the one beside the
// test program, as the bench PC has it beside the driver.
#pragma once

#include <windows.h>

#include <filesystem>

namespace kelm::test {

inline std::wstring widened(const std::string& utf8)
{
    if (utf8.empty())
        return {};
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), w.data(), n);
    return w;
}

// One argument quoted as CommandLineToArgvW reads it back.
inline std::wstring quotedArgument(const std::wstring& arg)
{
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos)
        return arg;
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out.push_back(c);
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

class BenchProcess : public BenchFiles
{
public:
    BenchProcess() = default;
    ~BenchProcess()
    {
        if (m_process) {
            ::TerminateProcess(m_process, 255);
            ::WaitForSingleObject(m_process, INFINITE);
            ::CloseHandle(m_process);
        }
    }
    BenchProcess(const BenchProcess&) = delete;
    BenchProcess& operator=(const BenchProcess&) = delete;

    // As in bench_process.h; a terminal for stderr is POSIX only.
    bool stderrTerminal = false;
    std::string stdoutTo;

    static std::wstring program()
    {
        std::wstring self(MAX_PATH, L'\0');
        self.resize(::GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
        return (std::filesystem::path(self).parent_path() / L"kelm-bench.exe").wstring();
    }

    void start(const std::vector<std::string>& args)
    {
        std::wstring commandLine = quotedArgument(program());
        for (const std::string& a : args)
            commandLine += L" " + quotedArgument(widened(a));

        // The test's environment without its KELM_* settings, then the run's own.
        std::wstring block;
        if (wchar_t* all = ::GetEnvironmentStringsW()) {
            for (const wchar_t* e = all; *e; e += std::wcslen(e) + 1) {
                const std::wstring entry = e;
                if (entry.rfind(L"KELM_", 0) != 0)
                    block += entry + L'\0';
            }
            ::FreeEnvironmentStringsW(all);
        }
        for (const auto& [name, value] : env)
            if (!value.empty())
                block += widened(name + "=" + value) + L'\0';
        block += L'\0';

        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        const auto output = [&](const std::string& path) {
            return ::CreateFileW(widened(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        };
        HANDLE out = stdoutTo == "-" ? nullptr : output(stdoutTo.empty() ? file("stdout.txt") : stdoutTo);
        HANDLE err = output(file("stderr.txt"));
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = nullptr;
        startup.hStdOutput = out;
        startup.hStdError = err;
        PROCESS_INFORMATION info{};
        // Wine fails a start now and then when the machine is busy, with
        // ERROR_INTERNAL_ERROR before the program ran (its new process ended
        // during Wine's own start): such a start is made again.
        BOOL started = FALSE;
        DWORD error = 0;
        for (int attempt = 0; attempt < 5 && !started; ++attempt) {
            started = ::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE,
                                       CREATE_UNICODE_ENVIRONMENT | CREATE_NEW_CONSOLE, block.data(), nullptr,
                                       &startup, &info);
            error = started ? 0 : ::GetLastError();
            if (error != ERROR_INTERNAL_ERROR)
                break;
        }
        if (out)
            ::CloseHandle(out);
        ::CloseHandle(err);
        ASSERT_TRUE(started) << "cannot start kelm-bench.exe: error " << error;
        ::CloseHandle(info.hThread);
        m_process = info.hProcess;
        m_pid = info.dwProcessId;
    }

    BenchResult finish()
    {
        BenchResult r;
        if (m_process) {
            ::WaitForSingleObject(m_process, INFINITE);
            DWORD code = 0;
            if (::GetExitCodeProcess(m_process, &code))
                r.status = static_cast<int>(code);
            ::CloseHandle(m_process);
            m_process = nullptr;
        }
        r.out = readWhole(file("stdout.txt"));
        r.err = readWhole(file("stderr.txt"));
        return r;
    }

    BenchResult run(const std::vector<std::string>& args)
    {
        start(args);
        return finish();
    }

    // Ctrl+C in the run's console, as an engineer presses it there. POSIX signal
    // numbers are taken for the same request.
    void signal(int) const
    {
        // The test, attached for a moment, gets the Ctrl+C too, maybe later: a
        // handler that keeps it (not the ignore flag, which the next run would
        // inherit and keep ignoring Ctrl+C).
        static const bool kept = ::SetConsoleCtrlHandler(keepCtrlC, TRUE) != 0;
        (void)kept;
        ::FreeConsole();
        if (::AttachConsole(m_pid)) {
            ::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
            ::FreeConsole();
        }
    }

    void signalUntilEnded(int sig) const
    {
        do
            signal(sig);
        while (::WaitForSingleObject(m_process, 50) == WAIT_TIMEOUT);
    }

    bool endsWithin(std::chrono::seconds patience)
    {
        if (::WaitForSingleObject(m_process, static_cast<DWORD>(patience.count() * 1000)) == WAIT_OBJECT_0)
            return true;
        ::TerminateProcess(m_process, 255);
        return false;
    }

    bool waitForTrace(const std::string& text) const { return waitForText(m_trace, text); }

    // Waits until the file holds this text, or the process has ended; false when it ended first.
    bool waitForText(const std::string& path, const std::string& text) const
    {
        for (;;) {
            if (readWhole(path).find(text) != std::string::npos)
                return true;
            if (::WaitForSingleObject(m_process, 2) == WAIT_OBJECT_0)
                return readWhole(path).find(text) != std::string::npos;
        }
    }

private:
    static BOOL WINAPI keepCtrlC(DWORD event) { return event == CTRL_C_EVENT ? TRUE : FALSE; }

    HANDLE m_process = nullptr;
    DWORD m_pid = 0;
};

} // namespace kelm::test
