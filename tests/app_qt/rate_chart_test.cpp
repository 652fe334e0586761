// The rate chart follows an endless run on the simulated board at 200 MB/s: what it draws, the step line's
// area and the figures above it, against the bytes the board completed as the
// status bar reports them, no step above the board's rate; and it is drawn at
// most four times a second.
#include "tests/app_qt/shell_fixture.h"
#include "tests/support/rate_chart_checks.h"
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
        ASSERT_NO_FATAL_FAILURE(expectTheChartHoldsThePanesFigures(chart().history(), pane(), 0x1000000));
        const std::size_t before = chart().history().points().size();
        ASSERT_TRUE(QTest::qWaitFor([&] { return chart().history().points().size() > before; }, 30000));
    }
    EXPECT_TRUE(chart().history().running());

    click(IDC_ENDLESS);
    const auto total = kelm::parseRateText(pane());
    ASSERT_TRUE(total) << pane();
    ASSERT_NO_FATAL_FAILURE(
        expectTheHistoryEndsAtTheTotal(chart().history(), *total, view().RateCompletedSeconds(), 200.0));

    // Drawn within a quarter second of the end, with the end's figures.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto& drawn = chart().lastPicture();
            return drawn.line.size() == 2 * (chart().history().points().size() - 1) && !drawn.texts.empty() &&
                   drawn.texts[0].text == kelm::shell::rateChartFigures(chart().history());
        },
        30000));
    const RateChartPicture picture = chart().lastPicture();
    ASSERT_NO_FATAL_FAILURE(expectThePictureShowsTheTotal(chart().history(), picture, *total));

    // And it is on the screen: the line's colour in the middle of the last step, the
    // mean's along its row.
    const QImage image = chart().grab().toImage();
    const auto& last = picture.line.back();
    const auto& lastFrom = picture.line[picture.line.size() - 2];
    EXPECT_EQ(image.pixel((last.x + lastFrom.x) / 2, last.y) & 0xFFFFFF, kelm::shell::kChartLine);
    expectTheMeanIsShown(picture, [&](int x, int y) { return std::uint32_t(image.pixel(x, y) & 0xFFFFFF); });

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
