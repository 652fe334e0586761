// The rate chart's tool window on Qt: the View menu shows it beside the frame. It
// follows the runs through the texts that the frame's message pane gets and draws
// the rate of the board's completed bytes over the last ten minutes with QPainter.
#pragma once

#include "app/common/rate_chart_view.h"

#include "core/rate_chart.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <string>

class QSettings;
class QTimer;

class CRateChartWnd : public QWidget
{
    Q_OBJECT
public:
    // A tool window of the frame: above it, and gone with it.
    explicit CRateChartWnd(QWidget* frame);

    // A text of the frame's message pane, as it is set; completedAt: the run's
    // seconds at which its completed bytes were seen done (see RateHistory::take).
    void TakeMessageText(const std::string& text, std::optional<double> completedAt = std::nullopt);

    // Shows the window (beside the frame the first time, unless the settings
    // placed it) or hides it.
    void ShowChart(bool show);
    // Its place and whether it is shown, from and to the settings.
    void LoadSettings(QSettings& settings);
    void SaveSettings(QSettings& settings) const;
    // Whether the engineer wants it shown; it shows only while the frame does.
    bool IsWanted() const { return m_bWanted; }

    // For tests: what the chart holds, the picture drawn last, and how often the
    // chart has asked to be drawn again because of a report.
    const kelm::RateHistory& history() const { return m_history; }
    const kelm::shell::RateChartPicture& lastPicture() const { return m_lastPicture; }
    int refreshCount() const { return m_nRefreshes; }
    // For tests: the clock that times the reports and the drawings (the monotonic clock).
    void SetClock(std::function<kelm::RateHistory::Clock::time_point()> clock) { m_clock = std::move(clock); }

signals:
    // The close box hid the window.
    void closedByUser();

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void refresh();
    void placeBesideFrame();

    std::function<kelm::RateHistory::Clock::time_point()> m_clock = [] {
        return kelm::RateHistory::Clock::now();
    };
    kelm::RateHistory m_history;
    kelm::RefreshPace m_pace;
    QTimer* m_refreshTimer = nullptr;
    kelm::shell::RateChartPicture m_lastPicture;
    int m_nRefreshes = 0;
    bool m_bWanted = false;
    bool m_bPlaced = false; // has a place, from the settings or from being shown
};
