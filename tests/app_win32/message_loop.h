// The Win32 shell tests' message loop: what the program's loop would dispatch.
#pragma once

#include <windows.h>

namespace kelm::test {

// Dispatches every message waiting now; a WM_QUIT is dropped, not obeyed.
inline void pumpPending()
{
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT)
            continue;
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
}

} // namespace kelm::test
