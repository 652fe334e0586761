// The rate chart follows an endless run on the simulated board at 200 MB/s: what it draws, the step line's
// area and the figures above it, against the bytes the board completed as the
// status bar reports them, no step above the board's rate; and it is drawn at
// most four times a second.
#include "tests/app_qt/shell_fixture.h"
#include "tests/support/report_clock.h"
#include "tests/support/simulated_board.h"

#include "app/common/rate_chart_view.h"
#include "app/qt/ratechartwnd.h"
#include "panel/kelm_testview.h"
#include "res/app_resources.h"
#include "res/resource.h"

#include "fw/qt/form_host.h"

#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTest>

#include <cstdlib>
#include <memory>

namespace kelm::test {

namespace {

using kelm::shell::RateChartPicture;

class RateChartTest : public ShellTest
{
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        ASSERT_TRUE(m_board.loaded()) << m_board.error();
    }

    CRateChartWnd& chart() const { return *frame().rateChart(); }
    std::string pane() const { return frame().statusPane(0)->text().toStdString(); }
    void click(int id) { QTest::mouseClick(fw::controlWidget(view(), id), Qt::LeftButton); }

    // The bytes under the drawn step line: its heights read back as rates by the
    // axis, its widths as times by the span of the points kept.
    double drawnBytes(const RateChartPicture& picture) const
    {
        const auto& points = chart().history().points();
        const double span = std::chrono::duration<double>(points.back().time - points.front().time).count();
        const double width = picture.plotBottomRight.x - picture.plotTopLeft.x;
        const double height = picture.plotBottomRight.y - picture.plotTopLeft.y;
        double bytes = 0.0;
        for (std::size_t i = 0; i + 1 < picture.line.size(); i += 2) {
            const auto& from = picture.line[i];
            const auto& to = picture.line[i + 1];
            EXPECT_EQ(from.y, to.y) << "a step is level";
            const double rate = (picture.plotBottomRight.y - from.y) / height * picture.axisTop;
            bytes += rate * 1e6 * (to.x - from.x) / width * span;
        }
        return bytes;
    }

private:
    SimulatedBoard m_board{{{"KELM_SIM_RATE", "200"}}};
};

TEST_F(RateChartTest, FollowsAnEndlessRunOnTheSimulatedBoard)
{
    ASSERT_TRUE(start());
    trigger(ID_VIEW_RATE_CHART);
    ASSERT_TRUE(chart().isVisible());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&chart()));

    // 16 MiB a transfer, at the board's 200 MB/s about 84 ms each.
    edit(IDC_TRANSFER_LEN)->setText(QStringLiteral("1000000"));
    // Shared: the panel and the chart may read it after the test.
    const auto clock = std::make_shared<ReportClock>();
    view().SetRateClock([clock] { return clock->panel(); });
    chart().SetClock([clock] { return clock->chart(); });
    click(IDC_ENDLESS);
    ASSERT_TRUE(QTest::qWaitFor([&] { return chart().history().points().size() >= 8; }, 30000));
    // While it runs the chart holds what the status bar shows, report by report.
    for (int i = 0; i < 3; ++i) {
        const auto shown = kelm::parseRateText(pane());
        ASSERT_TRUE(shown) << pane();
        EXPECT_EQ(chart().history().points().back().completed, shown->completed);
        EXPECT_EQ(shown->completed % 0x1000000, 0u);
        const std::size_t before = chart().history().points().size();
        ASSERT_TRUE(QTest::qWaitFor([&] { return chart().history().points().size() > before; }, 30000));
    }
    EXPECT_TRUE(chart().history().running());

    click(IDC_ENDLESS);
    const auto total = kelm::parseRateText(pane());
    ASSERT_TRUE(total && total->ended) << pane();
    ASSERT_GT(total->completed, 0u);
    EXPECT_FALSE(chart().history().running());
    EXPECT_EQ(chart().history().points().back().completed, total->completed);

    // The chart's time is the run's, up to its last transfer seen done: the panel's
    // time of the total's bytes, within the rounding of the first report's seconds.
    const auto& points = chart().history().points();
    const double span = std::chrono::duration<double>(points.back().time - points.front().time).count();
    EXPECT_NEAR(span, view().RateCompletedSeconds(), 0.0051);
    EXPECT_LE(span, total->seconds + 0.0051);

    // Each step holds whole transfers: none above the board's 200 MB/s, none at 0.
    for (std::size_t i = 1; i < points.size(); ++i) {
        EXPECT_LE(chart().history().rate(i), 200.0 * (1 + 1e-6)) << "step " << i;
        EXPECT_GT(chart().history().rate(i), 0.0) << "step " << i;
    }

    // Drawn within a quarter second of the end, with the end's figures.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto& drawn = chart().lastPicture();
            return drawn.line.size() == 2 * (chart().history().points().size() - 1) && !drawn.texts.empty() &&
                   drawn.texts[0].text == kelm::shell::rateChartFigures(chart().history());
        },
        30000));
    const RateChartPicture picture = chart().lastPicture();
    const QRegularExpression figures(
        QStringLiteral(R"(^최소 (\d+\.\d)  평균 (\d+\.\d)  최대 (\d+\.\d) MB/s$)"));
    const QRegularExpressionMatch m = figures.match(QString::fromStdString(picture.texts[0].text));
    ASSERT_TRUE(m.hasMatch()) << picture.texts[0].text;
    const double min = m.captured(1).toDouble(), mean = m.captured(2).toDouble(),
                 max = m.captured(3).toDouble();
    const double bytesOverTime = total->completed / span / 1e6;
    EXPECT_NEAR(mean, bytesOverTime, 0.051);
    EXPECT_LE(min, mean);
    EXPECT_GE(max, mean);
    EXPECT_LE(max, picture.axisTop);

    // The step line holds the completed bytes: one step per report, its area the
    // total, but for the rounding of every step's ends and height to whole pixels.
    ASSERT_EQ(picture.line.size(), 2 * (points.size() - 1));
    const double width = picture.plotBottomRight.x - picture.plotTopLeft.x;
    const double height = picture.plotBottomRight.y - picture.plotTopLeft.y;
    const double rounding = (points.size() * 0.5 / width + 0.5 / height) * span * picture.axisTop * 1e6;
    EXPECT_NEAR(drawnBytes(picture), double(total->completed), rounding);

    // And it is on the screen: the line's colour in the middle of the last step, the
    // mean's along its row.
    const QImage image = chart().grab().toImage();
    const auto& last = picture.line.back();
    const auto& lastFrom = picture.line[picture.line.size() - 2];
    EXPECT_EQ(image.pixel((last.x + lastFrom.x) / 2, last.y) & 0xFFFFFF, kelm::shell::kChartLine);
    int meanPixels = 0;
    for (int x = picture.plotTopLeft.x; x < picture.plotBottomRight.x; ++x)
        meanPixels += (image.pixel(x, picture.meanY) & 0xFFFFFF) == kelm::shell::kChartMean;
    EXPECT_GT(meanPixels, 10);

    // At most four drawings a second on the chart's clock, however often the
    // figures came: a quarter second or more from each drawing to the next.
    processEvents(300);
    const auto drawn = clock->chartSpan();
    EXPECT_LE(chart().refreshCount(), int(drawn / kelm::RefreshPace::kInterval) + 1)
        << std::chrono::duration<double>(drawn).count() << " s";
    EXPECT_GE(chart().refreshCount(), 2);
}

} // namespace
} // namespace kelm::test
