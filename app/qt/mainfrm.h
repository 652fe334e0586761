// The main frame: menu, tool bar, status bar and accelerators around the panel.
#pragma once

#include "app/qt/lock_state.h"

#include "fw/formview.h"

#include <QMainWindow>
#include <QPointer>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kelm::shell {
class WindowRunLog;
}

namespace kelm::panel {
class AcceptanceEngine;
}

class CAcceleratorTable;
class CAcceptanceDlg;
class CKelm_TestApp;
class CKelm_TestDoc;
class CKelm_TestView;
class CMessagePane;
class CRateChartWnd;
class WindowManagerClose;
class QAction;
class QLabel;
class QMenu;
class QSettings;
class QStatusBar;
class QTimer;
class QToolBar;

class CMainFrame : public QMainWindow, public fw::CFrameWnd
{
    Q_OBJECT
public:
    CMainFrame(CKelm_TestApp& app, CKelm_TestDoc& document);
    ~CMainFrame() override;

    // Creates the window with menu, accelerators and icon of resource nIDResource,
    // then runs OnCreate. false when the frame could not be created.
    bool LoadFrame(int nIDResource);

    virtual bool PreCreateWindow(fw::CREATESTRUCT& cs);
    void RecalcLayout() override;
    // The message pane's text between prompts; empty: the idle prompt.
    void SetMessageText(const std::string& text) override;

    CKelm_TestView* GetActiveView() const { return m_pView.get(); }
    // Why LoadFrame failed, when it was for want of something the frame can name.
    const std::string& GetCreateFailure() const { return m_strCreateFailure; }
    // "<document title> - Kelm_Test".
    void OnUpdateFrameTitle();
    // Shows the frame and brings it to the front.
    void ActivateFrame();

    // Command routing: the panel, the document, the frame, the application. An
    // empty function: nobody handles the command, which is then disabled.
    std::function<void()> FindCommandHandler(int nID) const;
    // Carries out a command from the menu, the tool bar or an accelerator; a
    // command without a handler does nothing.
    void OnCommand(int nID);
    // Enables, disables and checks the menu and tool bar items as their commands stand.
    void UpdateCommandUI();

    // The status bar's lock panes.
    void SetLockStateSource(std::function<LockStates()> source);
    void UpdateIndicators();

    // For tests and the application: the parts of the frame.
    QAction* commandAction(int nID) const;
    QMenu* fileMenu() const { return m_fileMenu; }
    QToolBar* toolBar() const { return m_wndToolBar; }
    CRateChartWnd* rateChart() const { return m_rateChart; }
    kelm::shell::WindowRunLog& runLog() const { return *m_runLog; }
    // File > 인수 시험's dialog and its window, once it has been opened.
    CAcceptanceDlg* acceptanceDialog() const { return m_pAcceptanceDlg.get(); }
    QWidget* acceptanceWindow() const { return m_acceptanceWindow; }
    // For tests, before the dialog is first opened: what runs its plans.
    void SetAcceptanceEngine(std::unique_ptr<kelm::panel::AcceptanceEngine> engine);
    QLabel* statusPane(int index) const;             // 0: the message pane, 1-3: CAP, NUM, SCRL
    std::vector<QAction*> recentFileActions() const; // the entries shown, in order

protected:
    int OnCreate();
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    QMenu* createPopupMenu() override { return nullptr; } // the bars have no context menu

private:
    QAction* createCommandAction(int nID, const QString& text);
    void createMenu();
    bool createToolBar();
    bool createStatusBar();
    void updateRecentFileMenu();
    void setMessageText(const QString& text);
    void OnFileRunLog();
    // File > 인수 시험: the dialog (made the first time, from the settings), shown
    // and brought to the front.
    void OnFileAcceptance();
    void SaveAcceptanceSettings(QSettings& settings) const;

    CKelm_TestApp& m_app;
    CKelm_TestDoc& m_document;
    QStatusBar* m_wndStatusBar = nullptr;
    QToolBar* m_wndToolBar = nullptr;
    std::unique_ptr<CKelm_TestView> m_pView;
    std::string m_strCreateFailure;

    std::map<int, QAction*> m_actions;
    QMenu* m_fileMenu = nullptr;
    QAction* m_mruPlaceholder = nullptr;
    std::vector<QAction*> m_mruActions;
    CMessagePane* m_messagePane = nullptr;
    QString m_restingText; // what the pane shows when no prompt is up
    std::array<QLabel*, 3> m_indicatorPanes{};
    std::function<LockStates()> m_lockStateSource;
    QTimer* m_indicatorTimer = nullptr;
    CAcceleratorTable* m_accelerators = nullptr;
    CRateChartWnd* m_rateChart = nullptr;
    std::unique_ptr<kelm::shell::WindowRunLog> m_runLog;
    QTimer* m_runLogTimer = nullptr;
    std::unique_ptr<kelm::panel::AcceptanceEngine> m_acceptanceEngine;
    std::unique_ptr<CAcceptanceDlg> m_pAcceptanceDlg;
    QPointer<QWidget> m_acceptanceWindow;
    // The window manager's close that came while a box blocked the frame: carried
    // out once the frame is no longer blocked.
    std::unique_ptr<WindowManagerClose> m_windowManagerClose;
    bool m_bCloseWhenUnblocked = false;
};
