// Kelm_Test on Win32: the application object's start-up and message loop.
#include "app/win32/kelm_test.h"
#include "panel/kelm_testview.h"
#include "panel/transfer_buffer.h"

#include <windows.h>

#include <shellapi.h>

#include <string>
#include <vector>

int main()
{
    // The transfer buffer's pages come in on another core while the window starts.
    kelm::prepareTransferBuffer(TRANSFER_BUFFER_SIZE);

    // The command line after the program's name, as the system splits it.
    std::vector<std::wstring> parameters;
    int count = 0;
    if (LPWSTR* arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count)) {
        for (int i = 1; i < count; ++i)
            parameters.emplace_back(arguments[i]);
        ::LocalFree(arguments);
    }
    // The show state the program was started with.
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    ::GetStartupInfoW(&startup);

    CKelm_TestApp theApp;
    theApp.m_nCmdShow = (startup.dwFlags & STARTF_USESHOWWINDOW) ? startup.wShowWindow : SW_SHOWDEFAULT;
    if (!theApp.InitInstance(parameters))
        return theApp.ExitInstance();
    return theApp.Run();
}
