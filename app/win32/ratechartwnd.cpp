/*
 * Collects message texts in a rate history and paints it as a chart in a popup tool window. A text
 * that the history takes while the window is visible leads to refresh(), which either invalidates
 * the window at once or sets a timer that calls it again; WM_PAINT then builds the picture from
 * the history and draws it. The window finds its object through its user data, so the destructor
 * detaches the two before it destroys the window. LoadSettings can place the window only after
 * Create, and SaveSettings writes the place that WM_WINDOWPOSCHANGED last recorded.
 */
#include "app/win32/ratechartwnd.h"

#include "app/win32/profile.h"
#include "res/resource.h"

#include "fw/strings.h"
#include "fw/utf16.h"

#include <windows.h>
#undef LoadString

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

namespace {

constexpr wchar_t kChartClass[] = L"Kelm_Test_RateChart";
constexpr UINT_PTR kRefreshTimer = 1;
constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_CLIPCHILDREN;

// A COLORREF has red in its lowest byte: 0x112233 becomes 0x00332211.
COLORREF colour(std::uint32_t rgb)
{
    return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

std::wstring wide(const char16_t* text)
{
    return std::wstring(text, text + std::char_traits<char16_t>::length(text));
}

LRESULT CALLBACK chartProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        // lpCreateParams is the object that Create passes as the last argument of CreateWindowExW.
        // Stored this early, it also receives the messages that follow during creation.
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* chart = reinterpret_cast<CRateChartWnd*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    // Messages sent before WM_NCCREATE, and those sent while the destructor destroys the window,
    // have no object.
    if (!chart)
        return ::DefWindowProcW(hwnd, message, wParam, lParam);
    return static_cast<LRESULT>(chart->WindowProc(hwnd, message, wParam, lParam));
}

bool registerChartClass(HINSTANCE instance)
{
    WNDCLASSEXW wc{};
    // Registering the same class name twice fails, so a second chart window uses the class already
    // there.
    if (::GetClassInfoExW(instance, kChartClass, &wc))
        return true;
    wc.cbSize = sizeof wc;
    // A change of size redraws the whole window, not just the uncovered strip, since the picture
    // is laid out for the full client area.
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = chartProc;
    wc.hInstance = instance;
    wc.hCursor = ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.lpszClassName = kChartClass;
    return ::RegisterClassExW(&wc) != 0;
}

} // namespace

CRateChartWnd::~CRateChartWnd()
{
    if (m_hWnd) {
        // DestroyWindow sends its messages before it returns. With the user data cleared first
        // they go to DefWindowProcW and not to an object that is being destroyed.
        HWND window = std::exchange(m_hWnd, nullptr);
        ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        ::DestroyWindow(window);
    }
}

bool CRateChartWnd::Create(HWND frame)
{
    const HINSTANCE instance = ::GetModuleHandleW(nullptr);
    if (!registerChartClass(instance))
        return false;
    m_hFrame = frame;
    // The constants are the client area's size. The adjustment grows the rectangle outwards, its
    // left and top going below 0, so the window's size is taken from the differences.
    RECT rect{0, 0, kelm::shell::kRateChartWidth, kelm::shell::kRateChartHeight};
    ::AdjustWindowRectEx(&rect, kStyle, FALSE, WS_EX_TOOLWINDOW);
    const std::wstring title = fw::win32::widen(fw::LoadString(IDS_RATE_CHART_TITLE));
    // Without WS_VISIBLE the window starts hidden. A popup gets 0, 0 for CW_USEDEFAULT, which
    // serves only until LoadSettings or ShowChart places it.
    m_hWnd =
        ::CreateWindowExW(WS_EX_TOOLWINDOW, kChartClass, title.c_str(), kStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                          rect.right - rect.left, rect.bottom - rect.top, frame, nullptr, instance, this);
    return m_hWnd != nullptr;
}

void CRateChartWnd::TakeMessageText(const std::string& text, std::optional<double> completedAt)
{
    // Followed also while hidden: shown later, the chart has the run so far.
    if (!m_history.take(text, m_clock(), completedAt) || !m_hWnd || !::IsWindowVisible(m_hWnd))
        return;
    // With the timer running, its tick draws this text too.
    if (!m_bTimerSet)
        refresh();
}

// Draws now if the pace allows it, else leaves the drawing to the timer, so that the last report
// of a burst is drawn as well.
void CRateChartWnd::refresh()
{
    const auto now = m_clock();
    // The wait is rounded up, 12.3 ms to 13, so that the timer does not fire before the drawing is
    // due.
    if (!m_pace.due(now)) {
        // The rest of a quarter second, when a report came too soon after a drawing.
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(m_pace.wait(now));
        ::SetTimer(m_hWnd, kRefreshTimer, UINT(std::max<std::int64_t>(wait.count(), USER_TIMER_MINIMUM)),
                   nullptr);
        m_bTimerSet = true;
        return;
    }
    // Counts requests, not paintings: Windows may merge several invalidations into one WM_PAINT.
    ++m_nRefreshes;
    ::InvalidateRect(m_hWnd, nullptr, FALSE);
}

void CRateChartWnd::ShowChart(bool show)
{
    // Recorded even without a window, as SaveSettings stores it.
    m_bWanted = show;
    if (!m_hWnd)
        return;
    if (!show) {
        ::ShowWindow(m_hWnd, SW_HIDE);
        return;
    }
    // Only the first showing places the window; later ones leave it where it was moved to.
    if (!m_bPlaced)
        placeBesideFrame();
    m_bPlaced = true;
    ::ShowWindow(m_hWnd, SW_SHOWNOACTIVATE);
}

void CRateChartWnd::placeBesideFrame()
{
    // At the frame's right edge, its top level with the frame's.
    RECT frame{};
    // Without a frame rectangle the window stays where it is.
    if (!m_hFrame || !::GetWindowRect(m_hFrame, &frame))
        return;
    ::SetWindowPos(m_hWnd, nullptr, frame.right, frame.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CRateChartWnd::LoadSettings(const std::wstring& profileKey)
{
    using namespace kelm::shell;
    const std::wstring section = wide(kRateChartSection);
    // Only the wish is read here, and a missing entry means hidden; ShowChart does the showing.
    m_bWanted = kelm::win32::readProfileInt(profileKey, section, wide(kRateChartShownEntry)).value_or(0) != 0;
    const auto left = kelm::win32::readProfileInt(profileKey, section, wide(kRateChartLeftEntry));
    const auto top = kelm::win32::readProfileInt(profileKey, section, wide(kRateChartTopEntry));
    const auto width = kelm::win32::readProfileInt(profileKey, section, wide(kRateChartWidthEntry));
    const auto height = kelm::win32::readProfileInt(profileKey, section, wide(kRateChartHeightEntry));
    if (!m_hWnd)
        return;
    // Stored as DWORDs: a place left of or above the main screen is negative.
    const auto number = [](const std::optional<unsigned long>& value) -> std::optional<std::int64_t> {
        // The cast to 32 signed bits comes before the widening: 0xFFFFFF9C becomes -100, where
        // widening alone would give 4294967196.
        return value ? std::optional<std::int64_t>(std::int32_t(std::uint32_t(*value))) : std::nullopt;
    };
    const auto kept = keptRateChartPlace(number(left), number(top), number(width), number(height));
    if (!kept)
        return;
    const int x = kept->left, y = kept->top, cx = kept->width, cy = kept->height;
    const RECT place{LONG(x), LONG(y), LONG(x + cx), LONG(y + cy)};
    // A place whose title bar is on no screen (one since taken away, or above the
    // screen's top) is not taken: the chart could be neither moved nor closed
    // there, and may cover the frame's menu. Beside the frame then. The title bar
    // is the top of the kept place, below the window's sizing edge.
    const int titleMiddle = ::GetSystemMetrics(SM_CYSIZEFRAME) + ::GetSystemMetrics(SM_CXPADDEDBORDER) +
                            ::GetSystemMetrics(SM_CYSMCAPTION) / 2;
    // With x 100, y 50, cx 400 and titleMiddle 20 this is (300, 70). The limit of cy / 2 keeps the
    // point inside a very low window: with cy 30 it is (300, 65).
    const POINT title{LONG(x + cx / 2), LONG(y + std::min(titleMiddle, cy / 2))};
    if (!::MonitorFromPoint(title, MONITOR_DEFAULTTONULL))
        return;
    ::SetWindowPos(m_hWnd, nullptr, place.left, place.top, place.right - place.left, place.bottom - place.top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
    // Keeps the first ShowChart from moving the window beside the frame.
    m_bPlaced = true;
}

void CRateChartWnd::SaveSettings(const std::wstring& profileKey) const
{
    using namespace kelm::shell;
    const std::wstring section = wide(kRateChartSection);
    kelm::win32::writeProfileInt(profileKey, section, wide(kRateChartShownEntry), m_bWanted ? 1 : 0);
    // A window never placed has only its creation place; storing that would keep it from opening
    // beside the frame next time.
    if (!m_bPlaced)
        return;
    const auto store = [&](const char16_t* entry, int value) {
        // The reverse of the reading in LoadSettings: -100 is stored as 0xFFFFFF9C.
        kelm::win32::writeProfileInt(profileKey, section, wide(entry), std::uint32_t(std::int32_t(value)));
    };
    store(kRateChartLeftEntry, m_placeLeft);
    store(kRateChartTopEntry, m_placeTop);
    store(kRateChartWidthEntry, m_placeWidth);
    store(kRateChartHeightEntry, m_placeHeight);
}

void CRateChartWnd::paint()
{
    using namespace kelm::shell;
    // BeginPaint also marks the window as drawn; without it and its EndPaint, WM_PAINT would come
    // again and again.
    PAINTSTRUCT ps;
    HDC target = ::BeginPaint(m_hWnd, &ps);
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    const int width = client.right, height = client.bottom;
    // Drawn off the screen first, so that a refresh does not flicker.
    HDC dc = ::CreateCompatibleDC(target);
    // The client area can shrink to nothing, so each side is at least 1.
    HBITMAP bitmap = ::CreateCompatibleBitmap(target, std::max(width, 1), std::max(height, 1));
    // The DC's own objects are kept and selected again at the end, because a bitmap cannot be
    // deleted while a DC holds it.
    HGDIOBJ oldBitmap = ::SelectObject(dc, bitmap);
    HGDIOBJ oldFont = ::SelectObject(dc, ::GetStockObject(DEFAULT_GUI_FONT));
    TEXTMETRICW metrics{};
    ::GetTextMetricsW(dc, &metrics);

    HBRUSH background = ::CreateSolidBrush(colour(kChartBackground));
    ::FillRect(dc, &client, background);
    ::DeleteObject(background);
    // The layout depends on the text height, so the font is selected and measured before this.
    m_lastPicture = rateChartPicture(m_history, width, height, int(metrics.tmHeight));
    const RateChartPicture& picture = m_lastPicture;
    const POINT topLeft{picture.plotTopLeft.x, picture.plotTopLeft.y};
    const POINT bottomRight{picture.plotBottomRight.x, picture.plotBottomRight.y};

    HPEN grid = ::CreatePen(PS_SOLID, 1, colour(kChartGrid));
    HGDIOBJ oldPen = ::SelectObject(dc, grid);
    // Without a brush Rectangle draws just the outline. It leaves out its right and bottom edges,
    // hence the + 1: for an edge at x 299 it must be given 300.
    HGDIOBJ oldBrush = ::SelectObject(dc, ::GetStockObject(NULL_BRUSH));
    ::Rectangle(dc, topLeft.x, topLeft.y, bottomRight.x + 1, bottomRight.y + 1);
    const int middle = (topLeft.y + bottomRight.y) / 2;
    ::MoveToEx(dc, topLeft.x, middle, nullptr);
    ::LineTo(dc, bottomRight.x, middle);

    HPEN mean = ::CreatePen(PS_DASH, 1, colour(kChartMean));
    // A negative meanY means that there is no mean to draw.
    if (picture.meanY >= 0) {
        ::SelectObject(dc, mean);
        ::SetBkMode(dc, TRANSPARENT);
        ::MoveToEx(dc, topLeft.x, picture.meanY, nullptr);
        ::LineTo(dc, bottomRight.x, picture.meanY);
    }
    LOGBRUSH brush{BS_SOLID, colour(kChartLine), 0};
    // Square ends and mitred corners need a geometric pen, which takes its colour from a brush.
    HPEN line = ::ExtCreatePen(PS_GEOMETRIC | PS_SOLID | PS_ENDCAP_SQUARE | PS_JOIN_MITER, kChartLineWidth,
                               &brush, 0, nullptr);
    if (!picture.line.empty()) {
        std::vector<POINT> points;
        for (const ChartPoint& point : picture.line)
            points.push_back(POINT{point.x, point.y});
        ::SelectObject(dc, line);
        ::Polyline(dc, points.data(), int(points.size()));
    }
    ::SelectObject(dc, oldPen);
    ::SelectObject(dc, oldBrush);
    ::DeleteObject(grid);
    ::DeleteObject(mean);
    ::DeleteObject(line);

    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, colour(kChartText));
    // For a text aligned right, x is its right edge.
    for (const ChartText& text : picture.texts) {
        const std::wstring shown = fw::win32::widen(text.text);
        ::SetTextAlign(dc, (text.alignRight ? TA_RIGHT : TA_LEFT) | TA_TOP);
        ::TextOutW(dc, text.x, text.y, shown.c_str(), int(shown.size()));
    }

    ::BitBlt(target, 0, 0, width, height, dc, 0, 0, SRCCOPY);
    ::SelectObject(dc, oldFont);
    ::SelectObject(dc, oldBitmap);
    ::DeleteObject(bitmap);
    ::DeleteDC(dc);
    ::EndPaint(m_hWnd, &ps);
}

std::intptr_t CRateChartWnd::WindowProc(HWND hwnd, unsigned message, std::uintptr_t wParam,
                                        std::intptr_t lParam)
{
    // Messages arrive while CreateWindowExW is still running and m_hWnd is not yet set, so moves
    // are handled through hwnd. Cases that break go on to DefWindowProcW.
    switch (message) {
    case WM_PAINT:
        paint();
        return 0;
    case WM_ERASEBKGND:
        return 1; // the painting covers it all
    case WM_WINDOWPOSCHANGED: {
        RECT place{};
        // A minimised window reports a place off the screen, which must not replace the last real
        // one.
        if (!::IsIconic(hwnd) && ::GetWindowRect(hwnd, &place)) {
            m_placeLeft = place.left;
            m_placeTop = place.top;
            m_placeWidth = place.right - place.left;
            m_placeHeight = place.bottom - place.top;
        }
        break; // on to WM_SIZE and WM_MOVE
    }
    case WM_TIMER:
        if (wParam == kRefreshTimer) {
            ::KillTimer(hwnd, kRefreshTimer);
            // Windows timers repeat, so this one is stopped after a single tick. The flag is
            // cleared before refresh(), which may set timer and flag anew.
            m_bTimerSet = false;
            refresh();
            return 0;
        }
        break;
    case WM_CLOSE:
        // The close box hides it, as the View menu does.
        ShowChart(false);
        // Called after the hiding, so the handler already finds IsWanted() false.
        if (onClosedByUser)
            onClosedByUser();
        // DefWindowProcW would destroy the window here; kept, it can be shown again with its
        // history.
        return 0;
    case WM_NCDESTROY:
        // The frame's end destroys this window too; the destructor must then not use the dead
        // handle.
        m_hWnd = nullptr;
        break;
    default:
        break;
    }
    return ::DefWindowProcW(hwnd, message, WPARAM(wParam), LPARAM(lParam));
}
