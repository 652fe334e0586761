// The rate chart on Win32: the View menu shows it beside the frame with a check
// mark, the registry keeps its place and whether it is shown across a restart,
// and it follows an endless run on the simulated board at 200 MB/s, its drawing
// checked against the bytes the board completed as the status bar reports them; with File > 기록 파일 on,
// the run log's summary against the same total.
#include "app/common/rate_chart_view.h"
#include "app/common/window_run_log.h"
#include "app/win32/kelm_test.h"
#include "app/win32/mainfrm.h"
#include "app/win32/ratechartwnd.h"
#include "panel/kelm_testview.h"
#include "res/app_resources.h"
#include "res/resource.h"
#include "tests/app_win32/message_loop.h"
#include "tests/support/rate_chart_checks.h"
#include "tests/support/recording_driver.h"
#include "tests/support/report_clock.h"
#include "tests/support/simulated_board.h"

#include "fw/hooks.h"
#include "fw/win32/form_host.h"

#include <gtest/gtest.h>

#include <windows.h>
#undef LoadString

#include <commctrl.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace {

using fw::win32::narrow;
using fw::win32::widen;
using kelm::test::pumpPending;

std::wstring chartKey()
{
    return L"Software\\" + widen(kelm::shell::kRegistryKey) + L"\\Kelm_Test\\Rate Chart";
}

std::optional<DWORD> chartValue(const wchar_t* entry)
{
    DWORD value = 0;
    DWORD size = sizeof value;
    if (::RegGetValueW(HKEY_CURRENT_USER, chartKey().c_str(), entry, RRF_RT_REG_DWORD, nullptr, &value,
                       &size) != ERROR_SUCCESS)
        return std::nullopt;
    return value;
}

// The chart's settings as this test program found them, put back when it ends.
class ChartSettingsGuard
{
public:
    ChartSettingsGuard()
    {
        for (const wchar_t* entry : kEntries) {
            if (auto value = chartValue(entry))
                m_saved[entry] = *value;
        }
        clear();
    }
    ~ChartSettingsGuard()
    {
        clear();
        for (const auto& [entry, value] : m_saved)
            ::RegSetKeyValueW(HKEY_CURRENT_USER, chartKey().c_str(), entry.c_str(), REG_DWORD, &value,
                              sizeof value);
    }
    static void clear()
    {
        ::RegDeleteTreeW(HKEY_CURRENT_USER, chartKey().c_str());
        ::RegDeleteKeyW(HKEY_CURRENT_USER, chartKey().c_str());
    }

private:
    static constexpr const wchar_t* kEntries[] = {L"Shown", L"Left", L"Top", L"Width", L"Height"};
    std::map<std::wstring, DWORD> m_saved;
};

// Runs the message loop until the condition holds; false when it never did.
bool waitFor(const std::function<bool()>& condition, int timeoutMs = 30000)
{
    const ULONGLONG deadline = ::GetTickCount64() + ULONGLONG(timeoutMs);
    for (;;) {
        pumpPending();
        if (condition())
            return true;
        if (::GetTickCount64() > deadline)
            return false;
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

RECT windowRect(HWND window)
{
    RECT rect{};
    ::GetWindowRect(window, &rect);
    return rect;
}

class RateChartTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_settings = new ChartSettingsGuard;
        s_driver = new kelm::test::RecordingDriver;
        fw::setMessageBoxHook([](const fw::MessageBoxRequest&) { return IDOK; });
    }
    static void TearDownTestSuite()
    {
        s_app.reset();
        pumpPending();
        fw::setMessageBoxHook({});
        delete s_driver;
        delete s_settings;
    }
    void SetUp() override
    {
        ChartSettingsGuard::clear();
        restart();
    }
    void TearDown() override
    {
        s_app.reset();
        pumpPending();
    }

    // A new application, as at the next program start.
    static void restart()
    {
        s_app.reset(); // writes its settings back
        pumpPending();
        s_app = std::make_unique<CKelm_TestApp>();
        s_app->m_loadDriver = [] { return kelm::board::LoadResult{true, {}, {}}; };
        s_app->m_nCmdShow = SW_SHOWNOACTIVATE;
        ASSERT_TRUE(s_app->InitInstance({}));
        pumpPending();
    }

    static CMainFrame* frame() { return s_app->GetMainWnd(); }
    static CRateChartWnd& chart() { return *frame()->rateChart(); }
    static HWND chartWindow() { return chart().GetSafeHwnd(); }
    static void command(int nID)
    {
        ::SendMessageW(frame()->GetSafeHwnd(), WM_COMMAND, WPARAM(nID), 0);
        pumpPending();
    }
    // The View menu's chart item, as the frame sets it up when the menu opens.
    static bool checked()
    {
        HMENU view = ::GetSubMenu(frame()->menu(), 2);
        ::SendMessageW(frame()->GetSafeHwnd(), WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(view),
                       MAKELPARAM(2, 0));
        return (::GetMenuState(view, ID_VIEW_RATE_CHART, MF_BYCOMMAND) & MF_CHECKED) != 0;
    }
    static HWND control(int id) { return fw::win32::controlWindow(*frame()->GetActiveView(), id); }
    static std::string pane()
    {
        wchar_t text[512] = {};
        ::SendMessageW(frame()->statusBar(), SB_GETTEXTW, 0, reinterpret_cast<LPARAM>(text));
        return narrow(text);
    }

    static inline std::unique_ptr<CKelm_TestApp> s_app;
    static inline ChartSettingsGuard* s_settings = nullptr;
    static inline kelm::test::RecordingDriver* s_driver = nullptr;
};

TEST_F(RateChartTest, ViewMenuShowsItBesideTheFrameAndTheRegistryKeepsItAcrossARestart)
{
    HMENU view = ::GetSubMenu(frame()->menu(), 2);
    ASSERT_EQ(::GetMenuItemCount(view), 3);
    wchar_t text[64] = {};
    ::GetMenuStringW(view, 2, text, 64, MF_BYPOSITION);
    EXPECT_EQ(std::wstring(text), L"전송 속도 그래프(&R)");
    EXPECT_EQ(::GetMenuItemID(view, 2), UINT(ID_VIEW_RATE_CHART));
    EXPECT_FALSE(::IsWindowVisible(chartWindow())) << "hidden until asked for";
    EXPECT_FALSE(checked());

    command(ID_VIEW_RATE_CHART);
    EXPECT_TRUE(::IsWindowVisible(chartWindow()));
    EXPECT_TRUE(checked());
    wchar_t title[64] = {};
    ::GetWindowTextW(chartWindow(), title, 64);
    EXPECT_EQ(std::wstring(title), L"전송 속도");
    EXPECT_EQ(::GetWindow(chartWindow(), GW_OWNER), frame()->GetSafeHwnd()) << "a tool window of the frame";
    EXPECT_TRUE(::GetWindowLongW(chartWindow(), GWL_EXSTYLE) & WS_EX_TOOLWINDOW);
    EXPECT_EQ(windowRect(chartWindow()).left, windowRect(frame()->GetSafeHwnd()).right) << "beside the frame";
    EXPECT_EQ(windowRect(chartWindow()).top, windowRect(frame()->GetSafeHwnd()).top);

    // Moved and sized by the engineer, shown at the end: so at the next start.
    ::SetWindowPos(chartWindow(), nullptr, 40, 50, 320, 180, SWP_NOZORDER | SWP_NOACTIVATE);
    pumpPending();
    restart();
    EXPECT_TRUE(::IsWindowVisible(chartWindow()));
    EXPECT_TRUE(checked());
    const RECT place = windowRect(chartWindow());
    EXPECT_EQ(place.left, 40);
    EXPECT_EQ(place.top, 50);
    EXPECT_EQ(place.right - place.left, 320);
    EXPECT_EQ(place.bottom - place.top, 180);
    EXPECT_EQ(chartValue(L"Shown"), 1u);

    // Its close box hides it as the View menu does, and takes the check mark off.
    ::SendMessageW(chartWindow(), WM_CLOSE, 0, 0);
    pumpPending();
    EXPECT_FALSE(::IsWindowVisible(chartWindow()));
    EXPECT_FALSE(checked());
    command(ID_VIEW_RATE_CHART);
    EXPECT_TRUE(::IsWindowVisible(chartWindow()));
    command(ID_VIEW_RATE_CHART);
    EXPECT_FALSE(::IsWindowVisible(chartWindow()));
    EXPECT_FALSE(checked());

    // Closing the frame itself keeps the chart's state too.
    ::SendMessageW(frame()->GetSafeHwnd(), WM_CLOSE, 0, 0);
    restart();
    EXPECT_FALSE(::IsWindowVisible(chartWindow()));
    EXPECT_FALSE(checked());
    EXPECT_EQ(chartValue(L"Shown"), 0u);
    EXPECT_EQ(chartValue(L"Width"), 320u);
    command(ID_VIEW_RATE_CHART);
    EXPECT_EQ(windowRect(chartWindow()).left, 40) << "the kept place, also when it was hidden at the end";

    // A place on no screen, or one whose title bar is on none (above the screen's
    // top, its middle on the screen), is not taken: it comes beside the frame.
    for (const POINT place : {POINT{-30000, -30000}, POINT{40, -60}}) {
        SCOPED_TRACE(std::to_string(place.x) + ", " + std::to_string(place.y));
        ::SetWindowPos(chartWindow(), nullptr, place.x, place.y, 320, 180, SWP_NOZORDER | SWP_NOACTIVATE);
        pumpPending();
        restart();
        EXPECT_TRUE(::IsWindowVisible(chartWindow()));
        EXPECT_EQ(windowRect(chartWindow()).left, windowRect(frame()->GetSafeHwnd()).right);
    }
}

// What the window shows at a point of its client area.
COLORREF shownPixel(HWND window, int x, int y)
{
    HDC dc = ::GetDC(window);
    const COLORREF pixel = ::GetPixel(dc, x, y);
    ::ReleaseDC(window, dc);
    return pixel;
}

std::uint32_t rgbOf(COLORREF pixel)
{
    return (std::uint32_t(GetRValue(pixel)) << 16) | (std::uint32_t(GetGValue(pixel)) << 8) |
           GetBValue(pixel);
}

TEST_F(RateChartTest, FollowsAnEndlessRunOnTheSimulatedBoard)
{
    std::optional<kelm::test::SimulatedBoard> board(std::in_place,
                                                    kelm::test::SimSettings{{"KELM_SIM_RATE", "200"}});
    ASSERT_TRUE(board->loaded()) << board->error();
    command(ID_FILE_NEW); // the panel opens the simulated board
    command(ID_VIEW_RATE_CHART);
    ASSERT_TRUE(::IsWindowVisible(chartWindow()));

    // 16 MiB a transfer, at the board's 200 MB/s about 84 ms each.
    ::SetWindowTextW(control(IDC_TRANSFER_LEN), L"1000000");
    // Shared: the panel and the chart may read it after the test.
    const auto clock = std::make_shared<kelm::test::ReportClock>();
    static_cast<CKelm_TestView*>(frame()->GetActiveView())->SetRateClock([clock] { return clock->panel(); });
    chart().SetClock([clock] { return clock->chart(); });
    ::SendMessageW(control(IDC_ENDLESS), BM_CLICK, 0, 0);
    ASSERT_TRUE(waitFor([] { return chart().history().points().size() >= 8; })) << pane();
    // While it runs the chart holds what the status bar shows, report by report.
    for (int i = 0; i < 3; ++i) {
        ASSERT_NO_FATAL_FAILURE(
            kelm::test::expectTheChartHoldsThePanesFigures(chart().history(), pane(), 0x1000000));
        const std::size_t before = chart().history().points().size();
        ASSERT_TRUE(waitFor([&] { return chart().history().points().size() > before; }));
    }

    ::SendMessageW(control(IDC_ENDLESS), BM_CLICK, 0, 0);
    const auto total = kelm::parseRateText(pane());
    board.reset();
    ASSERT_TRUE(total) << pane();
    ASSERT_NO_FATAL_FAILURE(kelm::test::expectTheHistoryEndsAtTheTotal(
        chart().history(), *total,
        static_cast<CKelm_TestView*>(frame()->GetActiveView())->RateCompletedSeconds(), 200.0));

    // Drawn within a quarter second of the end, with the end's figures.
    const auto& points = chart().history().points();
    ASSERT_TRUE(waitFor([&] {
        const auto& drawn = chart().lastPicture();
        return drawn.line.size() == 2 * (points.size() - 1) && !drawn.texts.empty() &&
               drawn.texts[0].text == kelm::shell::rateChartFigures(chart().history());
    }));
    const kelm::shell::RateChartPicture picture = chart().lastPicture();
    ASSERT_NO_FATAL_FAILURE(kelm::test::expectThePictureShowsTheTotal(chart().history(), picture, *total));

    // And it is on the screen: the line's colour in the middle of the last step,
    // the mean's along its row.
    ::UpdateWindow(chartWindow());
    const auto& last = picture.line.back();
    const auto& lastFrom = picture.line[picture.line.size() - 2];
    EXPECT_EQ(rgbOf(shownPixel(chartWindow(), (last.x + lastFrom.x) / 2, last.y)), kelm::shell::kChartLine);
    kelm::test::expectTheMeanIsShown(picture, [&](int x, int y) { return rgbOf(shownPixel(chartWindow(), x, y)); });

    // At most four drawings a second on the chart's clock, however often the
    // figures came: a quarter second or more from each drawing to the next.
    const auto chartSpan = clock->chartSpan();
    EXPECT_LE(chart().refreshCount(), int(chartSpan / kelm::RefreshPace::kInterval) + 1)
        << std::chrono::duration<double>(chartSpan).count() << " s";
    EXPECT_GE(chart().refreshCount(), 2);
}

// File > 기록 파일 on the same board: an endless run logged as kelm-bench logs it,
// its summary against the status bar's total.
TEST_F(RateChartTest, TheRunLogFollowsAnEndlessRunOnTheSimulatedBoard)
{
    std::optional<kelm::test::SimulatedBoard> board(std::in_place,
                                                    kelm::test::SimSettings{{"KELM_SIM_RATE", "200"}});
    ASSERT_TRUE(board->loaded()) << board->error();
    command(ID_FILE_NEW);

    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("기록 " + std::to_string(::GetCurrentProcessId()));
    std::filesystem::create_directories(folder);
    const std::string log = narrow((folder / L"run.jsonl").wstring());
    fw::setFileDialogHook([&](const fw::FileDialogRequest&) { return std::optional<std::string>(log); });
    command(ID_FILE_RUN_LOG);
    fw::setFileDialogHook({});
    ASSERT_TRUE(frame()->runLog().isOn());

    const auto rows = [&] {
        std::vector<nlohmann::json> read;
        std::ifstream in(folder / L"run.jsonl");
        for (std::string line; std::getline(in, line);)
            read.push_back(nlohmann::json::parse(line));
        return read;
    };
    ::SetWindowTextW(control(IDC_TRANSFER_LEN), L"100000");
    ::SendMessageW(control(IDC_ENDLESS), BM_CLICK, 0, 0);
    ASSERT_TRUE(waitFor([] { return pane().rfind("Completed", 0) == 0; })) << pane();
    // The pane's text names the log; the pane shows what its width holds of it.
    const auto paneText = [] { return narrow(frame()->messagePaneText()); };
    EXPECT_NE(paneText().find("기록: " + log), std::string::npos) << paneText();
    EXPECT_EQ(pane().substr(pane().size() - 9), "run.jsonl") << pane();
    ASSERT_TRUE(waitFor([&] { return rows().size() >= 2; })) << pane();
    ::SendMessageW(control(IDC_ENDLESS), BM_CLICK, 0, 0);
    const std::string shown = paneText();
    const auto total = kelm::parseRateText(shown.substr(0, shown.find("  —  ")));
    // Off again before the board's table goes.
    command(ID_FILE_RUN_LOG);
    EXPECT_FALSE(frame()->runLog().isOn());
    board.reset();

    ASSERT_TRUE(total && total->ended) << shown;
    const std::vector<nlohmann::json> read = rows();
    ASSERT_GE(read.size(), 3u);
    EXPECT_EQ(read.front()["row"], "header");
    EXPECT_EQ(read.front()["command"], "send");
    EXPECT_EQ(read.front()["program"], "Kelm_Test");
    EXPECT_EQ(read.front()["lab"]["program"], "Kelm_Test");
    EXPECT_TRUE(read.front()["lab"]["dma_size"].is_null()) << "no driver call of the log's own";
    EXPECT_EQ(read.back()["row"], "summary");
    EXPECT_EQ(read.back()["status"], "ok");
    EXPECT_EQ(read.back()["bytes"].get<std::uint64_t>(), total->completed);
    std::filesystem::remove_all(folder);
}

} // namespace
