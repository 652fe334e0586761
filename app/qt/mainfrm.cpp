/*
 * Builds the main window around the panel and sends menu, tool bar and accelerator commands
 * through OnCommand, which takes a handler from FindCommandHandler, runs it and refreshes the
 * items by the same lookup. LoadFrame has to succeed before the frame is used: it makes the menu,
 * whose actions the tool bar shares, then OnCreate makes the panel, the bars, the chart, the run
 * log and the plan engine. Two timers poll the lock keys and the run log. Panel messages pass the
 * chart and the run log on their way to the status bar. Closing ends the stream and the plan, and
 * the application removes the frame afterwards.
 */
#include "app/qt/mainfrm.h"

#include "app/common/acceptance_shell.h"
#include "app/common/document_shell.h"
#include "app/common/plan_engine.h"
#include "app/common/run_log_commands.h"
#include "app/common/shell_rules.h"
#include "app/common/window_run_log.h"

#include "app/qt/accelerators.h"
#include "app/qt/kelm_test.h"
#include "app/qt/kelm_testdoc.h"
#include "app/qt/message_pane.h"
#include "app/qt/ratechartwnd.h"
#include "app/qt/window_manager_close.h"
#include "panel/acceptance_dlg.h"
#include "panel/kelm_testview.h"
#include "res/app_resources.h"
#include "res/resource.h"
#include "res/version_data.h"

#include "fw/app.h"
#include "fw/qt/form_host.h"
#include "fw/strings.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTimer>
#include <QToolBar>

#include <new>
#include <utility>

namespace {

// Windows style bits, filled in for PreCreateWindow only; no Qt window flag is derived from them.
constexpr std::uint32_t WS_OVERLAPPEDWINDOW = 0x00CF0000;
constexpr std::uint32_t FWS_ADDTOTITLE = 0x00008000;
constexpr int kIndicatorPeriodMs = 200;
constexpr int kRunLogPeriodMs = 100;

// A command's prompt: the text shown in the message pane (part 0) and the tool tip (part 1).
QString promptPart(int nID, int part)
{
    // "Opens a file\nOpen" gives "Opens a file" as part 0 and "Open" as part 1. A string without a
    // line break has no part 1, and the result is then empty.
    const QStringList parts = QString::fromStdString(fw::LoadString(fw::UINT(nID))).split(u'\n');
    return part < parts.size() ? parts.at(part) : QString();
}

QString loadString(int nID)
{
    return QString::fromStdString(fw::LoadString(fw::UINT(nID)));
}

QString acceptanceEntry(const char16_t* name)
{
    // The slash makes the section a QSettings group, so the acceptance entries stay together in
    // the store.
    return QString::fromUtf16(kelm::shell::kAcceptanceSection) + u'/' + QString::fromUtf16(name);
}

// The first time: the example plan installed with the program, and the
// records in the user's documents folder.
kelm::panel::AcceptanceSettings acceptanceSettings(QSettings& settings)
{
    kelm::panel::AcceptanceSettings kept;
    const auto text = [&](const char16_t* name, const QString& otherwise) {
        return settings.value(acceptanceEntry(name), otherwise).toString().toStdString();
    };
    QString plan;
    // The search runs only while no plan entry is stored. An entry stored as empty text counts as
    // stored, so a plan field that was left empty stays empty at the next start.
    if (!settings.contains(acceptanceEntry(kelm::shell::kAcceptancePlanEntry))) {
        const std::string found = kelm::shell::examplePlan(
            QCoreApplication::applicationDirPath().toStdString(), '/',
            [](const std::string& path) { return QFileInfo(QString::fromStdString(path)).isFile(); });
        if (!found.empty())
            plan = QFileInfo(QString::fromStdString(found)).canonicalFilePath();
    }
    kept.plan = text(kelm::shell::kAcceptancePlanEntry, plan);
    kept.operatorName = text(kelm::shell::kAcceptanceOperatorEntry, QString());
    kept.stage = text(kelm::shell::kAcceptanceStageEntry, QString());
    kept.records =
        text(kelm::shell::kAcceptanceRecordsEntry,
             QString::fromStdString(kelm::shell::defaultRecordsFolder(
                 QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdString(), '/')));
    return kept;
}

} // namespace

CMainFrame::CMainFrame(CKelm_TestApp& app, CKelm_TestDoc& document) : m_app(app), m_document(document)
{
    setObjectName(QStringLiteral("MainFrame"));
}

CMainFrame::~CMainFrame()
{
    // Another frame may have been registered meanwhile; only this frame's own registration is
    // withdrawn.
    if (fw::mainWindow() == this)
        fw::setMainWindow(nullptr);
    // Opened without names, it uses the organisation and application names that SetRegistryKey
    // set, and so reaches the same store as the application's profile().
    QSettings settings;
    if (m_rateChart)
        m_rateChart->SaveSettings(settings);
    // A plan ends first, its record written, while its dialog still hears of it.
    if (m_pView)
        m_pView->EndPlan();
    // The values are read from the dialog itself, so this has to come before the dialog is
    // destroyed. The dialog in turn goes before the panel it was built on.
    SaveAcceptanceSettings(settings);
    m_pAcceptanceDlg.reset();
    // The panel goes first: its destructor ends a stream and resets the board.
    m_pView.reset();
    // Goes after the panel, because SetMessageText hands this log every text that arrives,
    // including one sent while the panel is ending.
    m_runLog.reset();
}

bool CMainFrame::PreCreateWindow(fw::CREATESTRUCT&)
{
    return true;
}

bool CMainFrame::LoadFrame(int nIDResource)
{
    fw::CREATESTRUCT cs;
    cs.style = WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE;
    if (!PreCreateWindow(cs))
        return false;

    QIcon icon;
    if (const auto* resource = kelm::res::findIcon(nIDResource)) {
        for (const char* image : resource->images)
            icon.addPixmap(QPixmap(QString::fromUtf8(image)));
    }
    setWindowIcon(icon);
    // Has to come before OnCreate: createToolBar looks for its commands among the actions made
    // here and puts its pictures on them.
    createMenu();
    m_accelerators =
        new CAcceleratorTable(this, kelm::res::mainAccelerators(), [this](int nID) { OnCommand(nID); });

    // The system's default size; the panel's initial update shrinks the frame to its form.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        resize(screen->availableGeometry().size() * 9 / 10);

    m_document.onTitleChanged = [this] { OnUpdateFrameTitle(); };
    if (OnCreate() == -1)
        return false;
    // The callback only raises a flag. event() acts on it when the frame is unblocked, so the exit
    // does not start inside the open box's loop.
    m_windowManagerClose =
        std::make_unique<WindowManagerClose>(*this, [this] { m_bCloseWhenUnblocked = true; });
    // Comes after OnCreate, since it reads both bars without a null check and the handler lookup
    // needs the panel and the plan engine.
    UpdateCommandUI();
    return true;
}

int CMainFrame::OnCreate()
{
    // The base's part: the panel as the frame's client.
    try {
        m_pView = std::make_unique<CKelm_TestView>();
    } catch (const std::bad_alloc&) {
        // Only a failed allocation is caught. The reason is kept as text, and -1 makes LoadFrame
        // return false, as it does for every other failure in this method.
        m_strCreateFailure = fw::LoadString(IDP_TRANSFER_BUFFER_FAILED);
        return -1;
    }
    QWidget* client = fw::createViewWindow(*m_pView, this);
    if (!client)
        return -1;
    setCentralWidget(client);

    if (!createToolBar())
        return -1;
    if (!createStatusBar())
        return -1;

    // The tool bar docks at any edge or floats; it starts at the top.
    m_wndToolBar->setAllowedAreas(Qt::AllToolBarAreas);
    m_wndToolBar->setFloatable(true);
    addToolBar(Qt::TopToolBarArea, m_wndToolBar);

    // The rate chart follows the runs from the start, shown or not.
    m_rateChart = new CRateChartWnd(this);
    QSettings settings;
    m_rateChart->LoadSettings(settings);
    connect(m_rateChart, &CRateChartWnd::closedByUser, this, &CMainFrame::UpdateCommandUI);

    // The run log writes its rows from here, never from the stream's worker.
    std::vector<std::string> args;
    // The whole command line, program name first, goes to both the run log and the plan engine.
    for (const QString& arg : QCoreApplication::arguments())
        args.push_back(arg.toStdString());
    m_runLog = std::make_unique<kelm::shell::WindowRunLog>(
        kelm::LabProgram{"Kelm_Test", kelm::res::version::kProductVersionText, args});
    m_runLogTimer = new QTimer(this);
    connect(m_runLogTimer, &QTimer::timeout, this, [this] { m_runLog->tick(); });
    // The ticks arrive through the message loop on the frame's thread, about ten a second; while
    // the loop is held up, no tick is delivered.
    m_runLogTimer->start(kRunLogPeriodMs);
    m_acceptanceEngine =
        kelm::shell::makePlanEngine({"Kelm_Test", kelm::res::version::kProductVersionText, args});
    return 0;
}

void CMainFrame::SetAcceptanceEngine(std::unique_ptr<kelm::panel::AcceptanceEngine> engine)
{
    // The dialog is built on the current engine, which an exchange would destroy underneath it.
    // Once the dialog exists, the engine passed in is simply dropped.
    if (!m_pAcceptanceDlg)
        m_acceptanceEngine = std::move(engine);
}

void CMainFrame::OnFileAcceptance()
{
    // The dialog is made at the first use and kept until the frame goes. Later calls skip this
    // block and only bring the window forward, with its fields and place as they were.
    if (!m_pAcceptanceDlg) {
        auto dialog = std::make_unique<CAcceptanceDlg>(*m_pView, *m_acceptanceEngine);
        QWidget* window = fw::createDialogWindow(*dialog, this);
        if (!window)
            return;
        // Kept only now that its window exists. After the early return above, the local pointer
        // destroys the dialog, and the next command starts afresh.
        m_pAcceptanceDlg = std::move(dialog);
        m_acceptanceWindow = window;
        window->setObjectName(QStringLiteral("AcceptanceDialog"));
        QSettings settings;
        m_pAcceptanceDlg->LoadSettings(acceptanceSettings(settings));
        m_pAcceptanceDlg->OnInitialUpdate();
        // Its place from the settings, unless that is on no screen (one since taken
        // away): then, as the first time, over the middle of the frame.
        bool ok[2] = {};
        // An entry that is absent or not a number leaves its ok flag false, which tells it apart
        // from a stored 0.
        const QPoint kept(settings.value(acceptanceEntry(kelm::shell::kAcceptanceLeftEntry)).toInt(&ok[0]),
                          settings.value(acceptanceEntry(kelm::shell::kAcceptanceTopEntry)).toInt(&ok[1]));
        // The dialog's middle decides. At (-200, 50) with a size of 600 by 400, the middle is (99,
        // 249): if a screen covers that point the place is kept, although a third of the dialog
        // lies left of 0.
        const QRect place(kept, window->size());
        if (ok[0] && ok[1] && QGuiApplication::screenAt(place.center()))
            window->move(kept);
        else
            window->move(frameGeometry().center() - QPoint(window->width() / 2, window->height() / 2));
    }
    m_acceptanceWindow->show();
    m_acceptanceWindow->raise();
    m_acceptanceWindow->activateWindow();
    m_pAcceptanceDlg->OnDialogShown();
}

void CMainFrame::SaveAcceptanceSettings(QSettings& settings) const
{
    // A dialog that was not opened in this run has nothing newer to store, so the earlier entries
    // stay untouched.
    if (!m_pAcceptanceDlg)
        return;
    const kelm::panel::AcceptanceSettings kept = m_pAcceptanceDlg->GetSettings();
    settings.setValue(acceptanceEntry(kelm::shell::kAcceptancePlanEntry), QString::fromStdString(kept.plan));
    settings.setValue(acceptanceEntry(kelm::shell::kAcceptanceOperatorEntry),
                      QString::fromStdString(kept.operatorName));
    settings.setValue(acceptanceEntry(kelm::shell::kAcceptanceStageEntry),
                      QString::fromStdString(kept.stage));
    settings.setValue(acceptanceEntry(kelm::shell::kAcceptanceRecordsEntry),
                      QString::fromStdString(kept.records));
    if (m_acceptanceWindow) {
        // For a window, pos() includes the title bar and border, as move() expects. Storing the
        // inner geometry instead would shift the dialog a little with each run.
        settings.setValue(acceptanceEntry(kelm::shell::kAcceptanceLeftEntry), m_acceptanceWindow->pos().x());
        settings.setValue(acceptanceEntry(kelm::shell::kAcceptanceTopEntry), m_acceptanceWindow->pos().y());
    }
}

QAction* CMainFrame::createCommandAction(int nID, const QString& text)
{
    auto* action = new QAction(text, this);
    action->setData(nID);
    action->setStatusTip(promptPart(nID, 0));
    action->setToolTip(promptPart(nID, 1));
    // The tool bar later puts its picture on this same action; the menu is to show text only.
    action->setIconVisibleInMenu(false);
    connect(action, &QAction::triggered, this, [this, nID] { OnCommand(nID); });
    // One action for each command number: a second one would replace the first in the map, and
    // UpdateCommandUI would no longer reach the first.
    m_actions[nID] = action;
    return action;
}

void CMainFrame::createMenu()
{
    QMenuBar* bar = menuBar();
    bar->setNativeMenuBar(false); // in the window, as the frame's own menu
    for (const auto& popup : kelm::res::mainMenu()) {
        QMenu* menu = bar->addMenu(QString::fromUtf8(popup.text));
        for (const auto& item : popup.items) {
            if (!item.text) {
                // An item without text stands for a separator.
                menu->addSeparator();
            } else if (item.command == ID_FILE_MRU_FILE1) {
                // Stands in for the recent files while there are none.
                m_mruPlaceholder = menu->addAction(QString::fromUtf8(item.text));
                // Made directly on the menu and so absent from m_actions; UpdateCommandUI
                // therefore does not enable it again.
                m_mruPlaceholder->setEnabled(false);
                m_mruPlaceholder->setStatusTip(promptPart(item.command, 0));
                m_fileMenu = menu;
            } else {
                QAction* action = createCommandAction(item.command, QString::fromUtf8(item.text));
                if (item.command == ID_VIEW_TOOLBAR || item.command == ID_VIEW_STATUS_BAR ||
                    item.command == ID_VIEW_RATE_CHART || item.command == ID_FILE_RUN_LOG)
                    action->setCheckable(true);
                // Holds until the next UpdateCommandUI, which sets the state by whether a handler
                // is found.
                if (item.grayed)
                    action->setEnabled(false);
                menu->addAction(action);
            }
        }
        // States are worked out anew as a menu opens, so changes that came from no command, such
        // as a run ending, show as well.
        connect(menu, &QMenu::aboutToShow, this, &CMainFrame::UpdateCommandUI);
        connect(menu, &QMenu::aboutToHide, this, [this] { setMessageText(QString()); });
    }
}

bool CMainFrame::createToolBar()
{
    const auto& resource = kelm::res::mainToolBar();
    const QPixmap strip(QString::fromUtf8(resource.imageStrip));
    // A picture that cannot be loaded gives a null pixmap, and the frame's creation fails here
    // instead of showing blank buttons.
    if (strip.isNull())
        return false;
    m_wndToolBar = new QToolBar(this);
    m_wndToolBar->setObjectName(QStringLiteral("ToolBar"));
    m_wndToolBar->setMovable(true); // the gripper
    m_wndToolBar->setIconSize(QSize(resource.buttonWidth, resource.buttonHeight));
    m_wndToolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    int image = 0;
    for (int nID : resource.items) {
        if (nID == ID_SEPARATOR) {
            m_wndToolBar->addSeparator();
            continue;
        }
        // Sharing the menu's action keeps button and menu item enabled and checked alike. A
        // command that is in no menu gets an action of its own, without text.
        QAction* action = commandAction(nID);
        if (!action)
            action = createCommandAction(nID, QString());
        // The strip has pictures for buttons only, so separators do not advance the count. With
        // 16-pixel buttons, the second button is image 1 and covers columns 16 to 31, and the
        // strip has to be at least 32 wide.
        const QRect source(image * resource.buttonWidth, 0, resource.buttonWidth, resource.buttonHeight);
        if (strip.width() < source.right() + 1)
            return false;
        action->setIcon(QIcon(strip.copy(source)));
        ++image;
        m_wndToolBar->addAction(action);
    }
    return true;
}

bool CMainFrame::createStatusBar()
{
    m_wndStatusBar = new QStatusBar(this);
    m_wndStatusBar->setObjectName(QStringLiteral("StatusBar"));
    int pane = 0;
    for (int nID : kelm::res::statusIndicators()) {
        if (nID == ID_SEPARATOR) {
            // However long its text, it never widens the frame.
            m_messagePane = new CMessagePane(m_wndStatusBar);
            m_wndStatusBar->addWidget(m_messagePane, 1);
        } else {
            // More indicators in the resource than the array has room for make the creation fail.
            // UpdateIndicators relies on this when it indexes the same array.
            if (pane >= int(m_indicatorPanes.size()))
                return false;
            auto* label = new QLabel(m_wndStatusBar);
            label->setObjectName(loadString(nID));
            label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
            label->setAlignment(Qt::AlignCenter);
            // Room for the caption and 8 pixels more, reserved even while the pane is empty, so
            // the neighbours do not move when a lock key goes on or off.
            label->setMinimumWidth(label->fontMetrics().horizontalAdvance(loadString(nID)) + 8);
            m_indicatorPanes[pane++] = label;
            m_wndStatusBar->addPermanentWidget(label);
        }
    }
    if (!m_messagePane)
        return false;
    setStatusBar(m_wndStatusBar);
    setMessageText(QString());

    // Set before the first reading below; that reading fills the panes at once instead of after
    // the timer's first 200 ms.
    m_lockStateSource = queryLockStates;
    m_indicatorTimer = new QTimer(this);
    connect(m_indicatorTimer, &QTimer::timeout, this, &CMainFrame::UpdateIndicators);
    m_indicatorTimer->start(kIndicatorPeriodMs);
    UpdateIndicators();
    return true;
}

void CMainFrame::RecalcLayout()
{
    // activate() redoes the layout now, without waiting for the posted layout request.
    if (QLayout* frameLayout = layout())
        frameLayout->activate();
}

void CMainFrame::OnUpdateFrameTitle()
{
    setWindowTitle(QString::fromStdU16String(m_document.GetFrameTitle()));
}

void CMainFrame::ActivateFrame()
{
    show();
    raise();
    activateWindow();
}

std::function<void()> CMainFrame::FindCommandHandler(int nID) const
{
    // Stays empty for a command the frame does not handle. The lambdas only capture what they
    // need: UpdateCommandUI calls this method merely to see whether a handler exists, so nothing
    // may be carried out while one is looked up.
    std::function<void()> frameHandler;
    // isHidden() is the bar's own state. isVisible() would also be false while the frame itself is
    // not shown, and the toggle would then go the wrong way.
    if (nID == ID_VIEW_TOOLBAR)
        frameHandler = [bar = m_wndToolBar] { bar->setVisible(bar->isHidden()); };
    else if (nID == ID_VIEW_STATUS_BAR)
        frameHandler = [bar = m_wndStatusBar] { bar->setVisible(bar->isHidden()); };
    else if (nID == ID_VIEW_RATE_CHART)
        frameHandler = [chart = m_rateChart] { chart->ShowChart(!chart->IsWanted()); };
    else if (nID == ID_FILE_RUN_LOG)
        frameHandler = [frame = const_cast<CMainFrame*>(this)] { frame->OnFileRunLog(); };
    else if (nID == ID_FILE_ACCEPTANCE && m_pView && m_acceptanceEngine)
        frameHandler = [frame = const_cast<CMainFrame*>(this)] { frame->OnFileAcceptance(); };
    return kelm::shell::routeCommand(nID, m_pView.get(), m_document, std::move(frameHandler), m_app);
}

void CMainFrame::OnCommand(int nID)
{
    // Looked up again at the moment of use, so a command that has lost its handler since the last
    // refresh does nothing.
    if (auto handler = FindCommandHandler(nID))
        handler();
    // The command may have changed what others can do. The frame is still there even after File >
    // Exit, since the application queues its removal.
    UpdateCommandUI();
}

void CMainFrame::UpdateCommandUI()
{
    for (const auto& [nID, action] : m_actions)
        action->setEnabled(bool(FindCommandHandler(nID)));
    if (QAction* action = commandAction(ID_VIEW_TOOLBAR))
        action->setChecked(!m_wndToolBar->isHidden());
    if (QAction* action = commandAction(ID_VIEW_STATUS_BAR))
        action->setChecked(!m_wndStatusBar->isHidden());
    if (QAction* action = commandAction(ID_VIEW_RATE_CHART))
        action->setChecked(m_rateChart && m_rateChart->IsWanted());
    if (QAction* action = commandAction(ID_FILE_RUN_LOG))
        action->setChecked(m_runLog && m_runLog->isOn());
    updateRecentFileMenu();
}

void CMainFrame::updateRecentFileMenu()
{
    if (!m_fileMenu || !m_mruPlaceholder)
        return;
    // The entries' items are made once and only renamed, shown and hidden: an
    // item may be the one whose command is running right now.
    const CRecentFileList* list = m_app.GetRecentFileList();
    const int count = list ? list->count() : 0;
    // Items are only ever added. With two present and four files, two more are made, numbered
    // ID_FILE_MRU_FILE1 + 2 and + 3; inserting each before the placeholder keeps them in list
    // order.
    while (int(m_mruActions.size()) < count) {
        const int nID = ID_FILE_MRU_FILE1 + int(m_mruActions.size());
        auto* action = new QAction(this);
        action->setData(nID);
        action->setStatusTip(promptPart(nID, 0));
        connect(action, &QAction::triggered, this, [this, nID] { OnCommand(nID); });
        m_fileMenu->insertAction(m_mruPlaceholder, action);
        m_mruActions.push_back(action);
    }
    const QString currentDir = QDir::currentPath();
    for (int i = 0; i < int(m_mruActions.size()); ++i) {
        QAction* action = m_mruActions[i];
        if (i < count)
            action->setText(list->GetMenuText(i, currentDir));
        // When the list shrinks from four to three, the fourth item is hidden with its old text
        // and used again once the list grows.
        action->setVisible(i < count);
    }
    m_mruPlaceholder->setVisible(count == 0);
}

std::vector<QAction*> CMainFrame::recentFileActions() const
{
    std::vector<QAction*> shown;
    for (QAction* action : m_mruActions) {
        if (action->isVisible())
            shown.push_back(action);
    }
    return shown;
}

QAction* CMainFrame::commandAction(int nID) const
{
    const auto it = m_actions.find(nID);
    return it == m_actions.end() ? nullptr : it->second;
}

QLabel* CMainFrame::statusPane(int index) const
{
    if (index == 0)
        return m_messagePane;
    // Pane 1 is the first indicator, element 0 of the array. An index outside the bar gives
    // nullptr.
    return index >= 1 && index <= int(m_indicatorPanes.size()) ? m_indicatorPanes[index - 1] : nullptr;
}

void CMainFrame::SetLockStateSource(std::function<LockStates()> source)
{
    m_lockStateSource = std::move(source);
    UpdateIndicators();
}

void CMainFrame::UpdateIndicators()
{
    const LockStates states = m_lockStateSource ? m_lockStateSource() : LockStates{};
    // In the order of the indicators in the resource: one counter picks the state, the label and
    // the caption, so a change of order there has to be followed here.
    const bool on[] = {states.caps, states.num, states.scroll};
    const auto indicators = kelm::res::statusIndicators();
    int pane = 0;
    for (int nID : indicators) {
        if (nID == ID_SEPARATOR)
            continue;
        QLabel* label = m_indicatorPanes[pane];
        const QString text = on[pane] ? loadString(nID) : QString();
        if (label->text() != text)
            label->setText(text);
        ++pane;
    }
}

void CMainFrame::SetMessageText(const std::string& text)
{
    // The panel's run figures come this way: the chart reads them here.
    if (m_rateChart)
        m_rateChart->TakeMessageText(text, m_pView ? std::optional<double>(m_pView->RateCompletedSeconds())
                                                   : std::nullopt);
    // The log may change the text to be shown. Its failure box is queued, because a box opened
    // right here would run a message loop inside the panel's call.
    const std::string shown = kelm::shell::runLogMessageText(
        m_runLog.get(), text, m_pView.get(), [this](const std::string& failure) {
            QMetaObject::invokeMethod(
                this, [failure] { fw::AfxMessageBox(failure, fw::MB_OK); }, Qt::QueuedConnection);
        });
    // Remembered so that the pane can return to it when a menu prompt ends. An empty text clears
    // it, and the idle prompt shows again.
    m_restingText = QString::fromStdString(shown);
    setMessageText(m_restingText);
}

void CMainFrame::OnFileRunLog()
{
    kelm::shell::toggleRunLog(*m_runLog, m_pView.get());
}

void CMainFrame::setMessageText(const QString& text)
{
    // Unlike SetMessageText, which differs only in its capital letter, this method leaves
    // m_restingText alone. Without a pane there is nothing to show yet.
    if (!m_messagePane)
        return;
    // A prompt that goes away gives the pane back to the resting text, the idle
    // prompt when there is none.
    const QString shown = !text.isEmpty()            ? text
                          : !m_restingText.isEmpty() ? m_restingText
                                                     : loadString(fw::AFX_IDS_IDLEMESSAGE);
    if (m_messagePane->text() != shown) {
        m_messagePane->setText(shown);
        // The tool tip gives the full text only when the pane shows something shorter or
        // different; otherwise it would just repeat the pane.
        m_messagePane->setToolTip(m_messagePane->shownText() == shown ? QString() : shown);
    }
}

bool CMainFrame::event(QEvent* event)
{
    // A command's prompt while its menu item is highlighted or the pointer rests
    // on its button; "준비" again once it is not.
    if (event->type() == QEvent::StatusTip) {
        // Handled completely here. QMainWindow would pass the tip to the status bar's
        // showMessage(), which covers the message pane.
        setMessageText(static_cast<QStatusTipEvent*>(event)->tip());
        return true;
    }
    // The close box was used while a box was open: the box has been answered, and
    // the program ends as File > 끝내기 ends it, once the box's loop is through.
    if (event->type() == QEvent::WindowUnblocked && std::exchange(m_bCloseWhenUnblocked, false))
        QMetaObject::invokeMethod(
            this, [this] { OnCommand(ID_APP_EXIT); }, Qt::QueuedConnection);
    const bool handled = QMainWindow::event(event);
    // The chart kept shown from the last run comes with the frame, once the
    // frame's own layout has settled.
    if (event->type() == QEvent::Show && m_rateChart && m_rateChart->IsWanted() && m_rateChart->isHidden()) {
        QMetaObject::invokeMethod(
            m_rateChart,
            [this] {
                // Asked again because this runs later from the message loop: by then the chart may
                // have been closed or shown, or the frame hidden.
                if (m_rateChart->IsWanted() && m_rateChart->isHidden() && isVisible())
                    m_rateChart->ShowChart(true);
            },
            Qt::QueuedConnection);
    }
    return handled;
}

void CMainFrame::closeEvent(QCloseEvent* event)
{
    // A stream must not outlive the panel's buffer, nor endless mode resend
    // while the panel goes.
    if (m_pView) {
        // The panel is still whole at this point. The destructor calls EndPlan once more, for a
        // frame that goes without a close event, so that call has to be harmless when no plan is
        // running.
        m_pView->EndStream();
        m_pView->EndEndless();
        // A plan goes through its exit sequence, and its record is written.
        m_pView->EndPlan();
    }
    event->accept();
    // The frame must survive its own close handler, so the application only queues the closing of
    // the document and the frame.
    m_app.OnMainFrameClosing();
}
