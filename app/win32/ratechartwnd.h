// The rate chart's tool window on Win32: the View menu shows it beside the frame.
// It follows the runs through the texts that the frame's message pane gets and
// draws the rate of the board's completed bytes over the last ten minutes with
// GDI. Windows' header is not included here.
#pragma once

#include "app/common/rate_chart_view.h"

#include "core/rate_chart.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

struct HWND__;

class CRateChartWnd
{
public:
    CRateChartWnd() = default;
    ~CRateChartWnd();
    CRateChartWnd(const CRateChartWnd&) = delete;
    CRateChartWnd& operator=(const CRateChartWnd&) = delete;

    // Creates the window, hidden, owned by the frame: above it, and gone with it.
    bool Create(HWND__* frame);
    HWND__* GetSafeHwnd() const { return m_hWnd; }

    // A text of the frame's message pane, as it is set; completedAt: the run's
    // seconds at which its completed bytes were seen done (see RateHistory::take).
    void TakeMessageText(const std::string& text, std::optional<double> completedAt = std::nullopt);

    // Shows the window (beside the frame the first time, unless the settings
    // placed it) or hides it.
    void ShowChart(bool show);
    // Whether the engineer wants it shown; it shows only while the frame does.
    bool IsWanted() const { return m_bWanted; }
    // Its place and whether it is shown, from and to the settings under
    // HKEY_CURRENT_USER\<profileKey>.
    void LoadSettings(const std::wstring& profileKey);
    void SaveSettings(const std::wstring& profileKey) const;

    // Called when the close box has hidden the window.
    std::function<void()> onClosedByUser;

    // For tests: what the chart holds, the picture drawn last, and how often the
    // chart has asked to be drawn again because of a report.
    const kelm::RateHistory& history() const { return m_history; }
    const kelm::shell::RateChartPicture& lastPicture() const { return m_lastPicture; }
    int refreshCount() const { return m_nRefreshes; }
    // For tests: the clock that times the reports and the drawings (the monotonic clock).
    void SetClock(std::function<kelm::RateHistory::Clock::time_point()> clock) { m_clock = std::move(clock); }

    // The window procedure's part for this window.
    std::intptr_t WindowProc(HWND__* hwnd, unsigned message, std::uintptr_t wParam, std::intptr_t lParam);

private:
    void refresh();
    void paint();
    void placeBesideFrame();

    HWND__* m_hWnd = nullptr;
    HWND__* m_hFrame = nullptr;
    std::function<kelm::RateHistory::Clock::time_point()> m_clock = [] {
        return kelm::RateHistory::Clock::now();
    };
    kelm::RateHistory m_history;
    kelm::RefreshPace m_pace;
    bool m_bTimerSet = false;
    kelm::shell::RateChartPicture m_lastPicture;
    int m_nRefreshes = 0;
    bool m_bWanted = false;
    bool m_bPlaced = false; // has a place, from the settings or from being shown
    // The window's place on the screen, kept as it moves: the frame writes it to
    // the settings when the window may already be gone with the frame's.
    int m_placeLeft = 0, m_placeTop = 0, m_placeWidth = 0, m_placeHeight = 0;
};
