// "Endless" on the simulated board when the board is not ready (KELM_SIM_NOT_READY=1)
// or absent (KELM_SIM_ABSENT=1): a tick is refused and cleared, so that no form
// read can start endless mode behind the refusal, and leaving endless mode is
// never refused.
#include "tests/support/recorded_panel.h"
#include "tests/support/simulated_board.h"

#include <algorithm>

using namespace kelm::test;

namespace {

std::size_t sendsIn(const std::string& trace)
{
    std::ifstream in(trace);
    std::size_t n = 0;
    for (std::string line; std::getline(in, line);)
        n += line.rfind("SendData(", 0) == 0;
    return n;
}

struct Unready
{
    const char* name;
    const char* setting;
    friend void PrintTo(const Unready& c, std::ostream* os) { *os << c.name; }
};

class SimEndlessTest : public ::testing::TestWithParam<Unready>
{
};

TEST_P(SimEndlessTest, RefusedTickIsClearedAndUntickingAlwaysEndsEndlessMode)
{
    const bool absent = std::string(GetParam().setting) == "KELM_SIM_ABSENT";
    ScratchFolder scratch;
    const std::string trace = (scratch.path() / "trace.txt").string();
    SimulatedBoard board({{"KELM_SIM_RATE", "0"}, {GetParam().setting, "1"}, {"KELM_SIM_TRACE", trace}});
    ASSERT_TRUE(board.loaded()) << board.error();
    {
        PanelHarness harness;
        CKelm_TestView& view = harness.view();
        view.KillTimer(IDT_ENDLESS); // the ticks are delivered below
        auto tick = [&view] {
            fw::LRESULT result = 0;
            view.OnWndMsg(fw::WM_TIMER, 0, 0, IDT_ENDLESS, 0, result);
        };
        auto isIdle = [&harness] {
            return harness.isEnabled(IDC_SEND_DATA) && harness.isEnabled(IDC_RUN) &&
                   harness.isEnabled(IDC_GEN_DATA);
        };
        ASSERT_EQ(view.m_bReady, 0);
        const std::vector<std::string> atStart =
            absent ? std::vector<std::string>{"Could not open the device"} : std::vector<std::string>{};
        ASSERT_EQ(harness.messageTexts(), atStart);

        // The tick is refused and does not stay in the box.
        harness.click(IDC_ENDLESS);
        EXPECT_EQ(harness.messageTexts().back(), "Device Not Ready.");
        EXPECT_EQ(harness.checkState(IDC_ENDLESS), 0);
        EXPECT_EQ(view.m_bEndless, 0);

        // "Send Manual" reads the form: it finds no tick to take.
        harness.click(IDC_SEND_MANUAL);
        EXPECT_EQ(view.m_bEndless, 0);
        for (int i = 0; i < 5; ++i)
            tick();
        EXPECT_EQ(sendsIn(trace), 0u);
        EXPECT_TRUE(isIdle());

        // Endless mode on all the same (as a form read could once turn it on):
        // unticking ends it, and the panel goes idle for good.
        view.m_bEndless = 1;
        view.UpdateData(false);
        tick();
        tick();
        ASSERT_FALSE(isIdle());
        const std::size_t messages = harness.messageBoxes.size();
        harness.click(IDC_ENDLESS);
        EXPECT_EQ(harness.messageBoxes.size(), messages);
        EXPECT_EQ(view.m_bEndless, 0);
        EXPECT_EQ(harness.checkState(IDC_ENDLESS), 0);
        EXPECT_TRUE(isIdle());
        const std::size_t sends = sendsIn(trace);
        for (int i = 0; i < 5; ++i)
            tick();
        EXPECT_EQ(sendsIn(trace), sends);
        EXPECT_TRUE(isIdle());
    }
}

INSTANTIATE_TEST_SUITE_P(Board, SimEndlessTest,
                         ::testing::Values(Unready{"NotReady", "KELM_SIM_NOT_READY"},
                                           Unready{"Absent", "KELM_SIM_ABSENT"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
