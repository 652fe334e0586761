// Application-wide services: message boxes, beeps, sleeping, posting messages
// across threads, the open and save dialogs.
#pragma once

#include "fw/types.h"

#include <functional>
#include <string>

namespace fw {

// The application's message box: caption the application title, OK button,
// warning icon, owned by the main window. Returns the button pressed.
int AfxMessageBox(const std::string& text, UINT nType = MB_OK);

// The shell's rule for what every message box shows of its text (the panel's
// boxes too), e.g. over-long paths shortened; without one, the text as given.
// A test's message box hook gets the text as shown.
using MessageTextRule = std::function<std::string(const std::string&)>;
void setMessageTextRule(MessageTextRule rule);

// A tone of the given frequency and length where the machine can play one, else
// the system bell. Returns when the tone has played, as Windows' Beep does.
void Beep(unsigned frequency, unsigned milliseconds);

void Sleep(unsigned milliseconds);

// Queues a message for the window; it is handled on the user-interface thread.
// Safe from any thread while the window exists. false for a null handle.
bool PostMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

// Opens a file or a folder as the system's shell does: a report in the
// system's browser, a folder in its file manager. false when nothing could be
// started for it. Returns without waiting for what it started.
bool ShellOpen(const std::string& path);

// Open and save dialogs. Filters are "Name|pattern|Name|pattern|".
constexpr UINT OFN_READONLY = 0x00000001;
constexpr UINT OFN_OVERWRITEPROMPT = 0x00000002;
constexpr UINT OFN_HIDEREADONLY = 0x00000004;
constexpr UINT OFN_PATHMUSTEXIST = 0x00000800;
constexpr UINT OFN_FILEMUSTEXIST = 0x00001000;

class CFileDialog
{
public:
    explicit CFileDialog(bool bOpenFileDialog, const char* lpszDefExt = nullptr, const char* lpszFileName = nullptr,
                         UINT dwFlags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, const char* lpszFilter = nullptr,
                         void* pParentWnd = nullptr, UINT dwSize = 0, bool bVistaStyle = true);

    INT_PTR DoModal(); // IDOK or IDCANCEL
    std::string GetPathName() const;

    // Before DoModal.
    std::string m_title; // empty: the toolkit's own title
    const bool m_bOpenFileDialog;
    const std::string m_defExt;
    const std::string m_fileName;
    const UINT m_flags;
    const std::string m_filter;

private:
    std::string m_pathName;
};

} // namespace fw
