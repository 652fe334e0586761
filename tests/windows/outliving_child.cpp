// A program that leaves a child behind: the child inherits the program's
// standard output and error and lives on for two minutes after the program has
// ended. Run as a test under Wine, the test must end when the program ends:
// ctest waits for the end of a test's output, and the runner must not let a
// process that outlives the program hold it (scripts/wine-run.sh).
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

int wmain(int argc, wchar_t** argv)
{
    if (argc > 1 && std::wcscmp(argv[1], L"child") == 0) {
        ::Sleep(120000);
        return 0;
    }
    wchar_t self[MAX_PATH];
    if (::GetModuleFileNameW(nullptr, self, MAX_PATH) == 0)
        return 2;
    std::wstring commandLine = L"\"" + std::wstring(self) + L"\" child";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION info{};
    if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                          &info)) {
        std::printf("cannot start the child: error %lu\n", ::GetLastError());
        return 1;
    }
    ::CloseHandle(info.hThread);
    ::CloseHandle(info.hProcess);
    std::printf("the child runs on with this program's output; this program ends\n");
    std::fflush(stdout);
    return 0;
}
