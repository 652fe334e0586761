// End to end on the simulated board: "Gen. Data" fills the buffer with a pattern,
// "Read-Back Send" hands it to the board and captures the board's buffer back.
#include "tests/support/file_contents.h"
#include "tests/support/recorded_panel.h"
#include "tests/support/simulated_board.h"

using namespace kelm::test;

namespace {

TEST(SimCapture, CaptureHoldsExactlyTheGeneratedPattern)
{
    ScratchFolder scratch;
    const auto capture = scratch.path() / "test.dat";
    const auto trace = scratch.path() / "trace.txt";
    // Optional so that the board can be destroyed at a chosen point: after the panel that uses it,
    // but before the trace is read.
    std::optional<SimulatedBoard> board(
        std::in_place, SimSettings{{"KELM_SIM_RATE", "0"}, {"KELM_SIM_TRACE", trace.string()}});
    ASSERT_TRUE(board->loaded()) << board->error();
    {
        PanelHarness harness;
        CKelm_TestView& view = harness.view();
        view.KillTimer(IDT_ENDLESS);
        view.m_strCaptureFile = capture.string();
        ASSERT_EQ(view.m_bReady, 1);

        struct Case
        {
            const char* what;
            int row;
            const char* entry;
            std::uint32_t bytes;
            std::function<std::uint8_t(std::uint32_t)> byteAt;
        };
        // In the 0xAA55 row even words are the bytes 55 AA 55 AA and odd words AA 55 AA 55. In
        // 32Bit Inc. word n holds n, lowest byte first: byte 1025 is byte 1 of word 256, and 256
        // >> 8 gives 1.
        const Case cases[] = {
            {"0xAA55", 6, "100", 0x100,
             [](std::uint32_t i) {
                 return std::uint8_t((i / 4) % 2 == 0 ? (i % 2 ? 0xAA : 0x55) : (i % 2 ? 0x55 : 0xAA));
             }},
            {"32Bit Inc.", 0, "40000", 0x40000,
             [](std::uint32_t i) { return std::uint8_t((i / 4) >> (8 * (i % 4))); }},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            view.GetDlgItem(IDC_DATA_TYPE)->SetCurSel(c.row);
            harness.setText(IDC_TRANSFER_LEN, c.entry);
            harness.click(IDC_GEN_DATA);
            view.OnReadBackSend();

            std::vector<std::uint8_t> expected(c.bytes);
            for (std::uint32_t i = 0; i < c.bytes; ++i)
                expected[i] = c.byteAt(i);
            EXPECT_EQ(readFile(capture), expected);
            EXPECT_EQ(harness.text(IDC_CAPTURE_BYTES), std::to_string(c.bytes));
        }
        EXPECT_TRUE(harness.messageBoxes.empty());
    }
    board.reset();

    // One word read per word, right after each read-back send.
    const auto lines = linesOf(trace);
    // Collapsing equal neighbours turns 65536 reads into one entry with a count, and any other
    // call in between would split the run and lower that count.
    std::vector<std::pair<std::string, std::size_t>> runs; // a line and how often it came in a row
    for (const auto& line : lines) {
        if (!runs.empty() && runs.back().first == line)
            ++runs.back().second;
        else
            runs.emplace_back(line, 1);
    }
    // Gives the run that follows the first run of this line. A line that is missing, or that ends
    // the trace, yields an empty pair with count 0, which fails the comparison.
    auto at = [&](const std::string& line) {
        for (std::size_t i = 0; i + 1 < runs.size(); ++i)
            if (runs[i].first == line)
                return runs[i + 1];
        return std::pair<std::string, std::size_t>{};
    };
    // The expected count is the bytes sent divided by 4: 256 gives 0x40 reads and, below, 262144
    // gives 0x10000.
    EXPECT_EQ(at("SendReadBack(0, 0, 256) = 1"),
              (std::pair<std::string, std::size_t>{"ReadBufferWord(0, 1, 28) = 1", 0x40}));
    EXPECT_EQ(at("SendReadBack(0, 0, 262144) = 1"),
              (std::pair<std::string, std::size_t>{"ReadBufferWord(0, 1, 28) = 1", 0x10000}));
}

} // namespace
