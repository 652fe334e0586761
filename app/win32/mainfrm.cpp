#include "app/win32/mainfrm.h"

#include "app/win32/kelm_test.h"
#include "app/win32/kelm_testdoc.h"
#include "app/win32/pictures.h"
#include "app/win32/profile.h"
#include "app/win32/ratechartwnd.h"
#include "panel/acceptance_dlg.h"
#include "panel/kelm_testview.h"
#include "res/app_resources.h"
#include "res/resource.h"
#include "res/version_data.h"

#include "app/common/acceptance_shell.h"
#include "app/common/plan_engine.h"
#include "app/common/run_log_commands.h"
#include "app/common/shell_rules.h"
#include "app/common/window_run_log.h"

#include "fw/app.h"
#include "fw/strings.h"
#include "fw/utf16.h"
#include "fw/win32/form_host.h"

// After the framework's and the resources' headers: from here on MB_OK and the
// like are the system's macros, with the same values.
#include <windows.h>
#undef LoadString

#include <commctrl.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <array>
#include <new>
#include <utility>
#include <vector>

namespace {

constexpr wchar_t kFrameClass[] = L"Kelm_Test_Frame";
constexpr UINT kToolBarId = ID_VIEW_TOOLBAR;      // AFX_IDW_TOOLBAR
constexpr UINT kStatusBarId = ID_VIEW_STATUS_BAR; // AFX_IDW_STATUS_BAR
// The system menu's commands have their prompts from string 0xEF00 on, one for
// every 16 command numbers from SC_SIZE.
constexpr int kSystemPromptFirst = 0xEF00;
constexpr UINT_PTR kRunLogTimer = 0x4C47;
constexpr UINT kRunLogPeriodMs = 100;
constexpr UINT kRunLogFailedMessage = WM_APP + 0x4C;
// How far in from its edges the status bar draws a part's text, and a little more.
constexpr int kPaneTextInset = 8;

std::wstring loadText(int nID)
{
    return fw::win32::widen(fw::LoadString(fw::UINT(nID)));
}

// Part of a command's prompt: 0 the status bar's text, 1 the tool tip.
std::wstring promptPart(int nID, int part)
{
    const std::wstring prompt = loadText(nID);
    const std::size_t newline = prompt.find(L'\n');
    if (part == 0)
        return prompt.substr(0, newline);
    return newline == std::wstring::npos ? std::wstring() : prompt.substr(newline + 1);
}

bool isRecentFileCommand(int nID)
{
    return nID >= ID_FILE_MRU_FILE1 && nID <= ID_FILE_MRU_LAST;
}

LRESULT CALLBACK frameProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* frame = reinterpret_cast<CMainFrame*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!frame)
        return ::DefWindowProcW(hwnd, message, wParam, lParam);
    return static_cast<LRESULT>(frame->WindowProc(hwnd, message, wParam, lParam));
}

bool registerFrameClass(HINSTANCE instance, HICON icon, HICON smallIcon)
{
    WNDCLASSEXW wc{};
    if (::GetClassInfoExW(instance, kFrameClass, &wc))
        return true;
    wc.cbSize = sizeof wc;
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = frameProc;
    wc.hInstance = instance;
    wc.hIcon = icon;
    wc.hIconSm = smallIcon;
    wc.hCursor = ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = kFrameClass;
    return ::RegisterClassExW(&wc) != 0;
}

// Menu 128 from the menu data.
HMENU createMainMenu()
{
    HMENU menu = ::CreateMenu();
    for (const kelm::res::MenuPopup& popup : kelm::res::mainMenu()) {
        HMENU sub = ::CreatePopupMenu();
        for (const kelm::res::MenuItem& item : popup.items) {
            if (!item.text) {
                ::AppendMenuW(sub, MF_SEPARATOR, 0, nullptr);
                continue;
            }
            const UINT flags = MF_STRING | (item.grayed ? MF_GRAYED : MF_ENABLED);
            ::AppendMenuW(sub, flags, UINT_PTR(item.command), fw::win32::widen(item.text).c_str());
        }
        ::AppendMenuW(menu, MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(sub),
                      fw::win32::widen(popup.text).c_str());
    }
    return menu;
}

// Accelerators 128 from the accelerator data: its flags are the system's own.
HACCEL createAccelerators()
{
    std::vector<ACCEL> table;
    for (const kelm::res::Accelerator& entry : kelm::res::mainAccelerators())
        table.push_back(ACCEL{BYTE(entry.flags), WORD(entry.key), WORD(entry.command)});
    return ::CreateAcceleratorTableW(table.data(), int(table.size()));
}

// A bar is shown when it is itself visible, whether or not the frame is yet.
bool isBarShown(HWND bar)
{
    return bar && (::GetWindowLongW(bar, GWL_STYLE) & WS_VISIBLE) != 0;
}

std::wstring wide(const char16_t* text)
{
    return std::wstring(text, text + std::char_traits<char16_t>::length(text));
}

// The first time: the example plan installed with the program, and the records
// in the user's documents folder.
kelm::panel::AcceptanceSettings acceptanceSettings(const std::wstring& key)
{
    const std::wstring section = wide(kelm::shell::kAcceptanceSection);
    const auto text = [&](const char16_t* entry) {
        return kelm::win32::readProfileString(key, section, wide(entry));
    };
    kelm::panel::AcceptanceSettings kept;
    if (const auto plan = text(kelm::shell::kAcceptancePlanEntry)) {
        kept.plan = fw::win32::narrow(*plan);
    } else {
        std::wstring program(MAX_PATH, L'\0');
        program.resize(::GetModuleFileNameW(nullptr, program.data(), DWORD(program.size())));
        const std::size_t slash = program.find_last_of(L"\\/");
        const std::string found = kelm::shell::examplePlan(
            fw::win32::narrow(program.substr(0, slash == std::wstring::npos ? 0 : slash)), '\\',
            [](const std::string& path) {
                const DWORD attributes = ::GetFileAttributesW(fw::win32::widen(path).c_str());
                return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
            });
        if (!found.empty()) {
            std::wstring full(MAX_PATH, L'\0');
            full.resize(::GetFullPathNameW(fw::win32::widen(found).c_str(), DWORD(full.size()), full.data(),
                                           nullptr));
            kept.plan = fw::win32::narrow(full);
        }
    }
    kept.operatorName = fw::win32::narrow(text(kelm::shell::kAcceptanceOperatorEntry).value_or(L""));
    kept.stage = fw::win32::narrow(text(kelm::shell::kAcceptanceStageEntry).value_or(L""));
    if (const auto records = text(kelm::shell::kAcceptanceRecordsEntry)) {
        kept.records = fw::win32::narrow(*records);
    } else {
        wchar_t documents[MAX_PATH] = {};
        ::SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, documents);
        kept.records = kelm::shell::defaultRecordsFolder(fw::win32::narrow(documents), '\\');
    }
    return kept;
}

int textWidth(HWND window, const std::wstring& text)
{
    HDC dc = ::GetDC(window);
    HFONT font = reinterpret_cast<HFONT>(::SendMessageW(window, WM_GETFONT, 0, 0));
    HGDIOBJ old = font ? ::SelectObject(dc, font) : nullptr;
    SIZE size{};
    ::GetTextExtentPoint32W(dc, text.c_str(), int(text.size()), &size);
    if (old)
        ::SelectObject(dc, old);
    ::ReleaseDC(window, dc);
    return size.cx;
}

} // namespace

CMainFrame::CMainFrame(CKelm_TestApp& app, CKelm_TestDoc& document) : m_app(app), m_document(document)
{
    m_document.onTitleChanged = [this] { OnUpdateFrameTitle(); };
}

CMainFrame::~CMainFrame()
{
    m_document.onTitleChanged = nullptr;
    // A plan ends first, its record written, while its dialog still hears of it.
    if (m_pView)
        m_pView->EndPlan();
    if (m_hWnd) {
        saveRateChartSettings();
        saveAcceptanceSettings();
        // The panel's window goes with the frame's; the panel itself after it.
        HWND window = std::exchange(m_hWnd, nullptr);
        ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        ::DestroyWindow(window);
    }
    m_pAcceptanceDlg.reset();
    m_pView.reset(); // the panel's destructor stops the board's logic and resets it
    m_pRateChart.reset();
    m_runLog.reset();
    if (m_hAccelTable)
        ::DestroyAcceleratorTable(m_hAccelTable);
}

bool CMainFrame::LoadFrame(int nIDResource)
{
    (void)nIDResource; // menu, accelerators and icon 128 come from the resource data
    const HINSTANCE instance = ::GetModuleHandleW(nullptr);
    if (!registerFrameClass(instance, kelm::win32::resourceIcon(IDR_MAINFRAME, 32),
                            kelm::win32::resourceIcon(IDR_MAINFRAME, 16)))
        return false;
    m_hAccelTable = createAccelerators();
    HMENU menu = createMainMenu();
    const std::wstring title = fw::win32::widen(fw::LoadString(fw::AFX_IDS_APP_TITLE));
    HWND window =
        ::CreateWindowExW(0, kFrameClass, title.c_str(), WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, CW_USEDEFAULT,
                          CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, menu, instance, this);
    if (!window) {
        ::DestroyMenu(menu);
        return false;
    }
    if (!m_hWnd) {
        // OnCreate failed: the window went again.
        return false;
    }
    fitToForm();
    return true;
}

void CMainFrame::fitToForm()
{
    HWND form = m_pView ? fw::win32::viewWindow(*m_pView) : nullptr;
    if (!form)
        return;
    // The frame's client area takes the form, the tool bar and the status bar,
    // the bars measured as they stand in the frame.
    RecalcLayout();
    RECT toolRect{}, statusRect{};
    ::GetWindowRect(m_hToolBarBand, &toolRect);
    ::GetWindowRect(m_hStatusBar, &statusRect);
    RECT rect{0, 0, m_formWidth,
              m_formHeight + (toolRect.bottom - toolRect.top) + (statusRect.bottom - statusRect.top)};
    ::AdjustWindowRectEx(&rect, DWORD(::GetWindowLongW(m_hWnd, GWL_STYLE)), TRUE, 0);
    // No larger than the screen's work area: at a high DPI the form may be taller
    // than the screen, and the panel then scrolls.
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    ::GetMonitorInfoW(::MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTONEAREST), &monitor);
    const int width = std::min(rect.right - rect.left, monitor.rcWork.right - monitor.rcWork.left);
    const int height = std::min(rect.bottom - rect.top, monitor.rcWork.bottom - monitor.rcWork.top);
    ::SetWindowPos(m_hWnd, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

int CMainFrame::OnCreate()
{
    if (!createToolBar() || !createStatusBar())
        return -1;
    // No exception may leave the window procedure: the system's code is between.
    try {
        m_pView = std::make_unique<CKelm_TestView>();
    } catch (const std::bad_alloc&) {
        m_strCreateFailure = fw::LoadString(IDP_TRANSFER_BUFFER_FAILED);
        return -1;
    }
    HWND form = fw::win32::createViewWindow(*m_pView, m_hWnd, this);
    if (!form) {
        m_pView.reset();
        return -1;
    }
    RECT formRect{};
    ::GetWindowRect(form, &formRect);
    m_formWidth = formRect.right - formRect.left;
    m_formHeight = formRect.bottom - formRect.top;
    RecalcLayout();

    // The rate chart follows the runs from the start, shown or not.
    m_pRateChart = std::make_unique<CRateChartWnd>();
    if (!m_pRateChart->Create(m_hWnd))
        return -1;
    m_pRateChart->LoadSettings(m_app.GetProfileKey());

    // The run log writes its rows from here, never from the stream's worker.
    std::vector<std::string> args;
    int count = 0;
    if (LPWSTR* arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count)) {
        for (int i = 0; i < count; ++i)
            args.push_back(fw::win32::narrow(arguments[i]));
        ::LocalFree(arguments);
    }
    m_runLog = std::make_unique<kelm::shell::WindowRunLog>(
        kelm::LabProgram{"Kelm_Test", kelm::res::version::kProductVersionText, args});
    ::SetTimer(m_hWnd, kRunLogTimer, kRunLogPeriodMs, nullptr);
    m_acceptanceEngine =
        kelm::shell::makePlanEngine({"Kelm_Test", kelm::res::version::kProductVersionText, args});
    return 0;
}

void CMainFrame::SetAcceptanceEngine(std::unique_ptr<kelm::panel::AcceptanceEngine> engine)
{
    if (!m_pAcceptanceDlg)
        m_acceptanceEngine = std::move(engine);
}

HWND CMainFrame::acceptanceWindow() const
{
    return m_pAcceptanceDlg ? fw::win32::viewWindow(*m_pAcceptanceDlg) : nullptr;
}

void CMainFrame::OnFileAcceptance()
{
    if (!m_pAcceptanceDlg) {
        auto dialog = std::make_unique<CAcceptanceDlg>(*m_pView, *m_acceptanceEngine);
        HWND window = fw::win32::createDialogWindow(*dialog, m_hWnd, this);
        if (!window)
            return;
        m_pAcceptanceDlg = std::move(dialog);
        const std::wstring key = m_app.GetProfileKey();
        m_pAcceptanceDlg->LoadSettings(acceptanceSettings(key));
        m_pAcceptanceDlg->OnInitialUpdate();
        // Its place from the settings, unless that is on no screen (one since taken
        // away): then, as the first time, over the middle of the frame.
        RECT box{}, frame{};
        ::GetWindowRect(window, &box);
        ::GetWindowRect(m_hWnd, &frame);
        const int width = box.right - box.left, height = box.bottom - box.top;
        const std::wstring section = wide(kelm::shell::kAcceptanceSection);
        const auto left = kelm::win32::readProfileInt(key, section, wide(kelm::shell::kAcceptanceLeftEntry));
        const auto top = kelm::win32::readProfileInt(key, section, wide(kelm::shell::kAcceptanceTopEntry));
        // Stored as DWORDs: a place left of or above the main screen is negative.
        const std::int32_t farAway = 1 << 24;
        POINT place{(frame.left + frame.right - width) / 2, (frame.top + frame.bottom - height) / 2};
        if (left && top && std::int32_t(*left) > -farAway && std::int32_t(*left) < farAway &&
            std::int32_t(*top) > -farAway && std::int32_t(*top) < farAway) {
            const RECT kept{LONG(std::int32_t(*left)), LONG(std::int32_t(*top)),
                            LONG(std::int32_t(*left)) + width, LONG(std::int32_t(*top)) + height};
            if (::MonitorFromRect(&kept, MONITOR_DEFAULTTONULL))
                place = {kept.left, kept.top};
        }
        ::SetWindowPos(window, nullptr, place.x, place.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    HWND window = acceptanceWindow();
    ::ShowWindow(window, SW_SHOW);
    // Active in the program's thread whether or not the system lets it come to
    // the front: the serial's field then has the keyboard's focus.
    ::SetForegroundWindow(window);
    ::SetActiveWindow(window);
    m_pAcceptanceDlg->OnDialogShown();
}

void CMainFrame::saveAcceptanceSettings() const
{
    if (!m_pAcceptanceDlg)
        return;
    const std::wstring key = m_app.GetProfileKey();
    const std::wstring section = wide(kelm::shell::kAcceptanceSection);
    const kelm::panel::AcceptanceSettings kept = m_pAcceptanceDlg->GetSettings();
    const auto store = [&](const char16_t* entry, const std::string& value) {
        kelm::win32::writeProfileString(key, section, wide(entry), fw::win32::widen(value));
    };
    store(kelm::shell::kAcceptancePlanEntry, kept.plan);
    store(kelm::shell::kAcceptanceOperatorEntry, kept.operatorName);
    store(kelm::shell::kAcceptanceStageEntry, kept.stage);
    store(kelm::shell::kAcceptanceRecordsEntry, kept.records);
    RECT box{};
    if (HWND window = acceptanceWindow(); window && ::GetWindowRect(window, &box)) {
        kelm::win32::writeProfileInt(key, section, wide(kelm::shell::kAcceptanceLeftEntry),
                                     std::uint32_t(std::int32_t(box.left)));
        kelm::win32::writeProfileInt(key, section, wide(kelm::shell::kAcceptanceTopEntry),
                                     std::uint32_t(std::int32_t(box.top)));
    }
}

bool CMainFrame::createToolBar()
{
    const kelm::res::ToolBarResource& resource = kelm::res::mainToolBar();
    // The tool bar sits in a rebar band at the top, which gives it its gripper.
    // A comctl32 tool bar does not dock to other edges or float: the band stays
    // at the top, where the View menu hides and shows it.
    m_hToolBarBand = ::CreateWindowExW(WS_EX_TOOLWINDOW, REBARCLASSNAMEW, nullptr,
                                       WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN |
                                           RBS_VARHEIGHT | RBS_BANDBORDERS | CCS_NODIVIDER | CCS_TOP,
                                       0, 0, 0, 0, m_hWnd, reinterpret_cast<HMENU>(UINT_PTR(kToolBarId)),
                                       ::GetModuleHandleW(nullptr), nullptr);
    if (!m_hToolBarBand)
        return false;
    m_hToolBar = ::CreateWindowExW(0, TOOLBARCLASSNAMEW, nullptr,
                                   WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | TBSTYLE_FLAT | TBSTYLE_TOOLTIPS |
                                       CCS_NORESIZE | CCS_NOPARENTALIGN | CCS_NODIVIDER,
                                   0, 0, 0, 0, m_hToolBarBand, nullptr, ::GetModuleHandleW(nullptr), nullptr);
    if (!m_hToolBar)
        return false;
    // Its commands and notifications (tool tips, the button under the pointer)
    // come to the frame, not to the band.
    ::SendMessageW(m_hToolBar, TB_SETPARENT, reinterpret_cast<WPARAM>(m_hWnd), 0);
    ::SendMessageW(m_hToolBar, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
    HIMAGELIST images = kelm::win32::toolBarImages(resource.buttonWidth, resource.buttonHeight);
    if (!images)
        return false;
    ::SendMessageW(m_hToolBar, TB_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(images));
    std::vector<TBBUTTON> buttons;
    int image = 0;
    for (int nID : resource.items) {
        TBBUTTON button{};
        if (nID == ID_SEPARATOR) {
            button.fsStyle = BTNS_SEP;
        } else {
            button.iBitmap = image++;
            button.idCommand = nID;
            button.fsState = TBSTATE_ENABLED;
            button.fsStyle = BTNS_BUTTON;
        }
        buttons.push_back(button);
    }
    if (!::SendMessageW(m_hToolBar, TB_ADDBUTTONSW, WPARAM(buttons.size()),
                        reinterpret_cast<LPARAM>(buttons.data())))
        return false;
    SIZE size{};
    ::SendMessageW(m_hToolBar, TB_GETMAXSIZE, 0, reinterpret_cast<LPARAM>(&size));
    REBARBANDINFOW band{};
    // The size that every version of the common controls takes, since the
    // system's own version is used (the manifest asks for none).
    band.cbSize = REBARBANDINFOW_V6_SIZE;
    band.fMask = RBBIM_STYLE | RBBIM_CHILD | RBBIM_CHILDSIZE | RBBIM_SIZE;
    band.fStyle = RBBS_GRIPPERALWAYS | RBBS_CHILDEDGE;
    band.hwndChild = m_hToolBar;
    band.cxMinChild = UINT(size.cx);
    band.cyMinChild = UINT(size.cy);
    band.cx = UINT(size.cx);
    return ::SendMessageW(m_hToolBarBand, RB_INSERTBANDW, WPARAM(-1), reinterpret_cast<LPARAM>(&band)) != 0;
}

bool CMainFrame::createStatusBar()
{
    m_hStatusBar = ::CreateWindowExW(
        0, STATUSCLASSNAMEW, nullptr, WS_CHILD | WS_VISIBLE | SBARS_SIZEGRIP | SBARS_TOOLTIPS, 0, 0, 0, 0,
        m_hWnd, reinterpret_cast<HMENU>(UINT_PTR(kStatusBarId)), ::GetModuleHandleW(nullptr), nullptr);
    if (!m_hStatusBar)
        return false;
    ::SendMessageW(m_hStatusBar, WM_SIZE, 0, 0); // takes its height now
    layoutStatusPanes();
    showRestingText();
    UpdateIndicators();
    return true;
}

void CMainFrame::layoutStatusPanes()
{
    // The message pane stretches; each lock pane is as wide as its text.
    const auto indicators = kelm::res::statusIndicators();
    RECT client{};
    ::GetClientRect(m_hStatusBar, &client);
    std::vector<int> rightEdges(indicators.size());
    int edge = client.right - ::GetSystemMetrics(SM_CXVSCROLL);
    for (std::size_t i = indicators.size(); i-- > 1;) {
        rightEdges[i] = i + 1 == indicators.size() ? -1 : edge;
        edge -= textWidth(m_hStatusBar, loadText(indicators[i])) + 12;
    }
    rightEdges[0] = std::max(edge, 0);
    ::SendMessageW(m_hStatusBar, SB_SETPARTS, WPARAM(rightEdges.size()),
                   reinterpret_cast<LPARAM>(rightEdges.data()));
    // The message pane's text again for its new width.
    if (!m_paneText.empty())
        setPaneText(0, std::wstring(m_paneText));
}

void CMainFrame::setPaneText(int pane, const std::wstring& text)
{
    if (!m_hStatusBar)
        return;
    if (pane != 0) {
        ::SendMessageW(m_hStatusBar, SB_SETTEXTW, WPARAM(pane), reinterpret_cast<LPARAM>(text.c_str()));
        return;
    }
    // The message pane shows what its width holds, a path shortened in its
    // middle; the tool tip has the whole text.
    m_paneText = text;
    const std::wstring shown = shownPaneText();
    ::SendMessageW(m_hStatusBar, SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(shown.c_str()));
    ::SendMessageW(m_hStatusBar, SB_SETTIPTEXTW, 0,
                   reinterpret_cast<LPARAM>(shown == text ? L"" : m_paneText.c_str()));
}

std::wstring CMainFrame::shownPaneText() const
{
    RECT part{};
    if (!m_hStatusBar || !::SendMessageW(m_hStatusBar, SB_GETRECT, 0, reinterpret_cast<LPARAM>(&part)))
        return m_paneText;
    // The bar draws a part's text inside its edges and a few pixels in.
    const int width = int(part.right - part.left) - 2 * ::GetSystemMetrics(SM_CXEDGE) - kPaneTextInset;
    HWND bar = m_hStatusBar;
    return fromU16(kelm::shell::elideMessageText(toU16(m_paneText), width, [bar](std::u16string_view text) {
        return textWidth(bar, fromU16(std::u16string(text)));
    }));
}

void CMainFrame::UpdateIndicators()
{
    const auto indicators = kelm::res::statusIndicators();
    for (std::size_t i = 1; i < indicators.size(); ++i) {
        int key = 0;
        switch (indicators[i]) {
        case ID_INDICATOR_CAPS:
            key = VK_CAPITAL;
            break;
        case ID_INDICATOR_NUM:
            key = VK_NUMLOCK;
            break;
        case ID_INDICATOR_SCRL:
            key = VK_SCROLL;
            break;
        default:
            continue;
        }
        // The low bit is the lock's toggle state; the pane is blank while it is off.
        const bool on = (::GetKeyState(key) & 1) != 0;
        setPaneText(int(i), on ? loadText(indicators[i]) : std::wstring());
    }
}

void CMainFrame::saveRateChartSettings() const
{
    if (m_pRateChart)
        m_pRateChart->SaveSettings(m_app.GetProfileKey());
}

void CMainFrame::SetMessageText(const std::string& text)
{
    // The panel's run figures come this way: the chart reads them here.
    if (m_pRateChart)
        m_pRateChart->TakeMessageText(text, m_pView ? std::optional<double>(m_pView->RateCompletedSeconds())
                                                    : std::nullopt);
    const std::string shown = kelm::shell::runLogMessageText(
        m_runLog.get(), text, m_pView.get(), [this](const std::string& failure) {
            m_runLogFailure = failure;
            ::PostMessageW(m_hWnd, kRunLogFailedMessage, 0, 0);
        });
    m_restingText = fw::win32::widen(shown);
    if (!m_bMenuOpen)
        showRestingText();
}

void CMainFrame::showRestingText()
{
    setPaneText(0, m_restingText.empty() ? loadText(fw::AFX_IDS_IDLEMESSAGE) : m_restingText);
}

void CMainFrame::showPrompt(int nID)
{
    setPaneText(0, promptPart(nID, 0));
}

void CMainFrame::RecalcLayout()
{
    if (!m_hWnd)
        return;
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    int top = client.top;
    int bottom = client.bottom;
    if (isBarShown(m_hToolBarBand)) {
        ::SendMessageW(m_hToolBarBand, WM_SIZE, 0, 0);
        RECT rect{};
        ::GetWindowRect(m_hToolBarBand, &rect);
        top += rect.bottom - rect.top;
    }
    if (isBarShown(m_hStatusBar)) {
        ::SendMessageW(m_hStatusBar, WM_SIZE, 0, 0);
        layoutStatusPanes();
        RECT rect{};
        ::GetWindowRect(m_hStatusBar, &rect);
        bottom -= rect.bottom - rect.top;
    }
    HWND form = m_pView ? fw::win32::viewWindow(*m_pView) : nullptr;
    if (!form)
        return;
    // When the panel moves, its old picture is not copied along: where a bar has
    // just been shown over it, that picture holds the bar's.
    RECT old{};
    ::GetWindowRect(form, &old);
    ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&old), 2);
    const UINT copy = old.left == client.left && old.top == top ? 0 : SWP_NOCOPYBITS;
    ::SetWindowPos(form, nullptr, client.left, top, client.right - client.left, std::max(bottom - top, 0),
                   SWP_NOZORDER | SWP_NOACTIVATE | copy);
}

void CMainFrame::OnUpdateFrameTitle()
{
    if (!m_hWnd)
        return;
    ::SetWindowTextW(m_hWnd, fromU16(m_document.GetFrameTitle()).c_str());
}

void CMainFrame::ActivateFrame(int nCmdShow)
{
    if (!m_hWnd)
        return;
    if (nCmdShow == SW_HIDE)
        return;
    if (nCmdShow == -1) {
        if (!::IsWindowVisible(m_hWnd))
            nCmdShow = SW_SHOWNORMAL;
        else if (::IsIconic(m_hWnd))
            nCmdShow = SW_RESTORE;
    }
    if (nCmdShow != -1)
        ::ShowWindow(m_hWnd, nCmdShow);
    ::SetForegroundWindow(m_hWnd);
}

HMENU CMainFrame::menu() const
{
    return m_hWnd ? ::GetMenu(m_hWnd) : nullptr;
}

std::function<void()> CMainFrame::FindCommandHandler(int nID) const
{
    std::function<void()> frameHandler;
    if (nID == ID_VIEW_TOOLBAR || nID == ID_VIEW_STATUS_BAR) {
        // The frame's own commands change the frame.
        frameHandler = [frame = const_cast<CMainFrame*>(this), nID] {
            HWND bar = nID == ID_VIEW_TOOLBAR ? frame->m_hToolBarBand : frame->m_hStatusBar;
            frame->showBar(bar, !isBarShown(bar));
        };
    } else if (nID == ID_VIEW_RATE_CHART) {
        frameHandler = [chart = m_pRateChart.get()] {
            if (chart)
                chart->ShowChart(!chart->IsWanted());
        };
    } else if (nID == ID_FILE_RUN_LOG && m_runLog) {
        frameHandler = [frame = const_cast<CMainFrame*>(this)] { frame->OnFileRunLog(); };
    } else if (nID == ID_FILE_ACCEPTANCE && m_pView && m_acceptanceEngine) {
        frameHandler = [frame = const_cast<CMainFrame*>(this)] { frame->OnFileAcceptance(); };
    }
    return kelm::shell::routeCommand(nID, m_pView.get(), m_document, std::move(frameHandler), m_app);
}

void CMainFrame::OnFileRunLog()
{
    kelm::shell::toggleRunLog(*m_runLog, m_pView.get());
}

void CMainFrame::showBar(HWND bar, bool show)
{
    ::ShowWindow(bar, show ? SW_SHOW : SW_HIDE);
    RecalcLayout();
}

void CMainFrame::OnCommand(int nID)
{
    if (auto handler = FindCommandHandler(nID))
        handler();
    UpdateToolBar();
}

void CMainFrame::UpdateMenu(HMENU popup)
{
    if (!popup)
        return;
    // The File menu: the recent files in place of their placeholder first.
    for (int i = 0, count = ::GetMenuItemCount(popup); i < count; ++i) {
        if (isRecentFileCommand(int(::GetMenuItemID(popup, i)))) {
            updateRecentFileMenu(popup);
            break;
        }
    }
    for (int i = 0, count = ::GetMenuItemCount(popup); i < count; ++i) {
        const UINT nID = ::GetMenuItemID(popup, i);
        if (nID == 0 || nID == UINT(-1))
            continue; // a separator or a pop-up
        const bool enabled = bool(FindCommandHandler(int(nID)));
        ::EnableMenuItem(popup, UINT(i), MF_BYPOSITION | (enabled ? MF_ENABLED : MF_GRAYED));
        if (nID == ID_VIEW_TOOLBAR || nID == ID_VIEW_STATUS_BAR) {
            HWND bar = nID == ID_VIEW_TOOLBAR ? m_hToolBarBand : m_hStatusBar;
            ::CheckMenuItem(popup, UINT(i), MF_BYPOSITION | (isBarShown(bar) ? MF_CHECKED : MF_UNCHECKED));
        }
        if (nID == ID_FILE_RUN_LOG) {
            const bool on = m_runLog && m_runLog->isOn();
            ::CheckMenuItem(popup, UINT(i), MF_BYPOSITION | (on ? MF_CHECKED : MF_UNCHECKED));
        }
        if (nID == ID_VIEW_RATE_CHART) {
            const bool shown = m_pRateChart && m_pRateChart->IsWanted();
            ::CheckMenuItem(popup, UINT(i), MF_BYPOSITION | (shown ? MF_CHECKED : MF_UNCHECKED));
        }
    }
}

void CMainFrame::updateRecentFileMenu(HMENU fileMenu)
{
    // The entries (or the grayed placeholder) stand where the first one stands.
    int position = -1;
    for (int i = ::GetMenuItemCount(fileMenu); i-- > 0;) {
        if (isRecentFileCommand(int(::GetMenuItemID(fileMenu, i)))) {
            ::DeleteMenu(fileMenu, UINT(i), MF_BYPOSITION);
            position = i;
        }
    }
    if (position < 0)
        return;
    const std::vector<std::wstring> files = m_app.GetRecentFiles();
    if (files.empty()) {
        std::wstring placeholder;
        for (const auto& popup : kelm::res::mainMenu()) {
            for (const auto& item : popup.items) {
                if (item.command == ID_FILE_MRU_FILE1 && item.text)
                    placeholder = fw::win32::widen(item.text);
            }
        }
        ::InsertMenuW(fileMenu, UINT(position), MF_BYPOSITION | MF_STRING | MF_GRAYED, ID_FILE_MRU_FILE1,
                      placeholder.c_str());
        return;
    }
    std::wstring currentDir(MAX_PATH, L'\0');
    currentDir.resize(::GetCurrentDirectoryW(DWORD(currentDir.size()), currentDir.data()));
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::wstring& path = files[i];
        const std::size_t slash = path.find_last_of(L"\\/");
        const std::wstring folder = slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
        // In the current folder: the name alone; else the path. Shortened either way.
        const std::u16string display = kelm::shell::abbreviateName(
            slash != std::wstring::npos && isSameFile(folder, currentDir) ? toU16(path.substr(slash + 1))
                                                                          : toU16(path),
            kelm::shell::kMaxRecentDisplayLength);
        const std::wstring text = fromU16(kelm::shell::recentMenuText(int(i), display));
        ::InsertMenuW(fileMenu, UINT(position + int(i)), MF_BYPOSITION | MF_STRING,
                      UINT_PTR(ID_FILE_MRU_FILE1 + int(i)), text.c_str());
    }
}

void CMainFrame::UpdateToolBar()
{
    if (!m_hToolBar)
        return;
    for (int nID : kelm::res::mainToolBar().items) {
        if (nID != ID_SEPARATOR)
            ::SendMessageW(m_hToolBar, TB_ENABLEBUTTON, WPARAM(nID),
                           MAKELPARAM(bool(FindCommandHandler(nID)), 0));
    }
}

bool CMainFrame::PreTranslateMessage(MSG* message)
{
    if (!m_hWnd || message->message < WM_KEYFIRST || message->message > WM_KEYLAST)
        return false;
    if (message->hwnd != m_hWnd && !::IsChild(m_hWnd, message->hwnd))
        return false;
    if (message->message == WM_KEYUP || message->message == WM_KEYDOWN)
        UpdateIndicators();
    // Before the panel's controls: an edit's own Ctrl+C, Ctrl+V and the like never
    // come to it, since the table takes those keys for the frame's commands.
    return m_hAccelTable && ::TranslateAcceleratorW(m_hWnd, m_hAccelTable, message) != 0;
}

std::intptr_t CMainFrame::WindowProc(HWND hwnd, unsigned message, std::uintptr_t wParam, std::intptr_t lParam)
{
    switch (message) {
    case WM_CREATE:
        m_hWnd = hwnd;
        if (OnCreate() == -1) {
            m_hWnd = nullptr;
            return -1;
        }
        return 0;
    case WM_SIZE:
        RecalcLayout();
        return 0;
    case WM_TIMER:
        if (wParam == kRunLogTimer && m_runLog) {
            m_runLog->tick();
            return 0;
        }
        break;
    case WM_SHOWWINDOW:
        // The chart kept shown from the last run comes with the frame.
        if (wParam && lParam == 0 && m_pRateChart && m_pRateChart->IsWanted())
            m_pRateChart->ShowChart(true);
        break;
    case WM_SETFOCUS:
        // The panel takes the focus whenever the frame gets it.
        if (HWND form = m_pView ? fw::win32::viewWindow(*m_pView) : nullptr) {
            ::SetFocus(form);
            return 0;
        }
        break;
    case WM_ACTIVATE:
        UpdateIndicators();
        break;
    case WM_COMMAND:
        // From the menu, an accelerator or the tool bar.
        if (lParam == 0 || reinterpret_cast<HWND>(lParam) == m_hToolBar) {
            OnCommand(LOWORD(wParam));
            return 0;
        }
        break;
    case WM_INITMENUPOPUP:
        if (!HIWORD(lParam)) // not the system menu
            UpdateMenu(reinterpret_cast<HMENU>(wParam));
        return 0;
    case WM_MENUSELECT: {
        const UINT flags = HIWORD(wParam);
        const UINT item = LOWORD(wParam);
        if (flags == 0xFFFF && lParam == 0) { // the menu closed
            m_bMenuOpen = false;
            showRestingText();
            return 0;
        }
        m_bMenuOpen = true;
        // Disabled items have their prompts too.
        if (flags & (MF_POPUP | MF_SEPARATOR))
            setPaneText(0, loadText(fw::AFX_IDS_IDLEMESSAGE));
        else if ((flags & MF_SYSMENU) && item >= SC_SIZE)
            showPrompt(kSystemPromptFirst + int((item - SC_SIZE) >> 4));
        else
            showPrompt(int(item));
        return 0;
    }
    case WM_EXITMENULOOP:
        m_bMenuOpen = false;
        showRestingText();
        break;
    case WM_NOTIFY: {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        if (header->code == TTN_GETDISPINFOW) {
            auto* info = reinterpret_cast<NMTTDISPINFOW*>(lParam);
            m_tipText = promptPart(int(header->idFrom), 1);
            info->lpszText = m_tipText.data();
            return 0;
        }
        if (header->code == TBN_HOTITEMCHANGE && header->hwndFrom == m_hToolBar) {
            // The button under the pointer shows its prompt, as a menu item does.
            const auto* hot = reinterpret_cast<const NMTBHOTITEM*>(lParam);
            if (hot->dwFlags & HICF_LEAVING)
                showRestingText();
            else
                showPrompt(hot->idNew);
            return 0;
        }
        break;
    }
    case WM_SYSCOMMAND:
        // The system drops the close of a disabled window: while a box or dialog
        // is open, the engineer's close would be lost once it is answered.
        if ((wParam & 0xFFF0) == SC_CLOSE && !::IsWindowEnabled(hwnd)) {
            m_bCloseWhenEnabled = true;
            return 0;
        }
        break;
    case WM_ENABLE:
        // The box has been answered: the program ends as File > 끝내기 ends it,
        // once the box's loop is through.
        if (wParam && std::exchange(m_bCloseWhenEnabled, false))
            ::PostMessageW(hwnd, WM_COMMAND, ID_APP_EXIT, 0);
        break;
    case WM_CLOSE:
        // A running stream ends as "Stop" ends it, endless mode as clearing
        // "Endless", and a plan through its exit sequence, its record written,
        // before the window goes.
        if (m_pView) {
            m_pView->EndStream();
            m_pView->EndEndless();
            m_pView->EndPlan();
        }
        // The dialog goes with the frame: its fields are kept while they are there.
        saveAcceptanceSettings();
        // The chart and the dialog go from the screen with the frame, and the
        // stream's end is said then, as on Linux: its report was posted to the
        // panel's window, which would go before it came.
        if (m_pRateChart && m_pRateChart->GetSafeHwnd())
            ::ShowWindow(m_pRateChart->GetSafeHwnd(), SW_HIDE);
        if (HWND dialog = acceptanceWindow())
            ::ShowWindow(dialog, SW_HIDE);
        ::ShowWindow(hwnd, SW_HIDE);
        if (HWND form = m_pView ? fw::win32::viewWindow(*m_pView) : nullptr) {
            MSG pending;
            while (::PeekMessageW(&pending, form, WM_TRANSFER_END, WM_TRANSFER_END, PM_REMOVE))
                ::DispatchMessageW(&pending);
        }
        ::DestroyWindow(hwnd);
        return 0;
    case WM_DESTROY:
        ::KillTimer(hwnd, kRunLogTimer);
        saveRateChartSettings();
        m_app.OnMainFrameDestroyed();
        break;
    case WM_NCDESTROY:
        m_hWnd = nullptr;
        break;
    default:
        if (message == kRunLogFailedMessage) {
            const std::string failure = std::exchange(m_runLogFailure, std::string());
            if (!failure.empty())
                fw::AfxMessageBox(failure, MB_OK);
            return 0;
        }
        break;
    }
    return ::DefWindowProcW(hwnd, message, WPARAM(wParam), LPARAM(lParam));
}
