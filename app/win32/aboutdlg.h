// The About box on Win32: dialog 100 from the about template, run modally.
#pragma once

struct HWND__;

class CAboutDlg
{
public:
    enum
    {
        IDD = 100
    };

    // The main window owns the box when there is one.
    explicit CAboutDlg(HWND__* parent = nullptr);

    // Runs the box modally: IDOK for "확인", IDCANCEL for Esc or the close box, -1
    // when the box could not be made.
    int DoModal();

private:
    HWND__* m_parent;
};
