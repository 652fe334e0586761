// The main frame on Win32: menu, accelerators, tool bar and status bar (comctl32)
// around the panel. Windows' header is not included here: handles are the
// system's own types, declared ahead.
#pragma once

#include "fw/formview.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

struct HWND__;
struct HMENU__;
struct HACCEL__;
struct tagMSG;

namespace kelm::panel {
class AcceptanceEngine;
}

class CAcceptanceDlg;
class CKelm_TestApp;
class CKelm_TestDoc;
class CKelm_TestView;
class CRateChartWnd;
namespace kelm::shell {
class WindowRunLog;
}

class CMainFrame : public fw::CFrameWnd
{
public:
    CMainFrame(CKelm_TestApp& app, CKelm_TestDoc& document);
    ~CMainFrame() override;
    CMainFrame(const CMainFrame&) = delete;
    CMainFrame& operator=(const CMainFrame&) = delete;

    // Creates the window with the menu, accelerators and icon of resource
    // nIDResource, then its bars and the panel (OnCreate). false when the frame
    // could not be created.
    bool LoadFrame(int nIDResource);

    void RecalcLayout() override;
    // The message pane's text between prompts; empty: the idle prompt.
    void SetMessageText(const std::string& text) override;

    CKelm_TestView* GetActiveView() const { return m_pView.get(); }
    // Why LoadFrame failed, when it was for want of something the frame can name.
    const std::string& GetCreateFailure() const { return m_strCreateFailure; }
    HWND__* GetSafeHwnd() const { return m_hWnd; }
    // "<document title> - Kelm_Test".
    void OnUpdateFrameTitle();
    // Shows the frame in the given show state and brings it to the front. -1,
    // as the framework's default: shown if hidden, restored if minimised, else
    // left in its state.
    void ActivateFrame(int nCmdShow);

    // Command routing: the panel, the document, the frame, the application. An
    // empty function: nobody handles the command, which is then disabled.
    std::function<void()> FindCommandHandler(int nID) const;
    // Carries out a command from the menu, the tool bar or an accelerator; a
    // command without a handler does nothing.
    void OnCommand(int nID);
    // Enables, disables and checks the items of a pop-up menu (and the tool bar's
    // buttons) as their commands stand; the File menu also shows the recent files.
    void UpdateMenu(HMENU__* popup);
    void UpdateToolBar();

    // The accelerators for a key message meant for the frame or one of its
    // windows (the panel's edits included). true: the key became a command (or
    // was eaten); the message goes no further.
    bool PreTranslateMessage(tagMSG* message);

    // The lock panes from the keyboard's state (GetKeyState).
    void UpdateIndicators();

    // The parts of the frame, for the application and tests.
    HMENU__* menu() const;
    HWND__* toolBar() const { return m_hToolBar; }
    HWND__* toolBarBand() const { return m_hToolBarBand; } // the rebar that holds it
    HWND__* statusBar() const { return m_hStatusBar; }
    CRateChartWnd* rateChart() const { return m_pRateChart.get(); }
    // The message pane's whole text; the pane shows what its width holds of it.
    const std::wstring& messagePaneText() const { return m_paneText; }
    kelm::shell::WindowRunLog& runLog() const { return *m_runLog; }
    // File > 인수 시험's dialog and its window, once it has been opened.
    CAcceptanceDlg* acceptanceDialog() const { return m_pAcceptanceDlg.get(); }
    HWND__* acceptanceWindow() const;
    // For tests, before the dialog is first opened: what runs its plans.
    void SetAcceptanceEngine(std::unique_ptr<kelm::panel::AcceptanceEngine> engine);

    // The window procedure's part for this frame.
    std::intptr_t WindowProc(HWND__* hwnd, unsigned message, std::uintptr_t wParam, std::intptr_t lParam);

private:
    int OnCreate();
    // The frame's client area takes the form, the tool bar and the status bar.
    void fitToForm();
    bool createToolBar();
    bool createStatusBar();
    void updateRecentFileMenu(HMENU__* fileMenu);
    void showBar(HWND__* bar, bool show);
    void showPrompt(int nID);
    void showRestingText();
    void setPaneText(int pane, const std::wstring& text);
    std::wstring shownPaneText() const;
    void layoutStatusPanes();
    void saveRateChartSettings() const;
    void OnFileRunLog();
    // File > 인수 시험: the dialog (made the first time, from the settings), shown
    // and brought to the front.
    void OnFileAcceptance();
    void saveAcceptanceSettings() const;

    CKelm_TestApp& m_app;
    CKelm_TestDoc& m_document;
    HWND__* m_hWnd = nullptr;
    HWND__* m_hStatusBar = nullptr;
    HWND__* m_hToolBar = nullptr;
    HWND__* m_hToolBarBand = nullptr;
    HACCEL__* m_hAccelTable = nullptr;
    std::unique_ptr<CKelm_TestView> m_pView;
    std::string m_strCreateFailure;
    std::unique_ptr<CRateChartWnd> m_pRateChart;
    std::unique_ptr<kelm::shell::WindowRunLog> m_runLog;
    std::unique_ptr<kelm::panel::AcceptanceEngine> m_acceptanceEngine;
    std::unique_ptr<CAcceptanceDlg> m_pAcceptanceDlg;
    std::string m_runLogFailure; // said in a box once the run's end was handled
    std::wstring m_tipText;      // the tool tip being shown
    std::wstring m_restingText;  // what the message pane shows when no prompt is up
    std::wstring m_paneText;     // what it is given to show, whole
    bool m_bMenuOpen = false;
    // A close (the close box, the taskbar's Close) that came while a box or dialog
    // had the frame disabled: carried out once the frame is enabled again.
    bool m_bCloseWhenEnabled = false;
    int m_formWidth = 0; // the form's own size, edge included
    int m_formHeight = 0;
};
