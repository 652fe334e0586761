// File streaming to the simulated board: every byte of the file reaches the
// board's sink in order, in pieces that each wait for the previous transfer,
// whatever SendData returns (also on a board whose sends give 0: the result is
// ignored).
#include "board/pci_kelm.h"
#include "harness/panel_harness.h"
#include "tests/support/file_contents.h"
#include "tests/support/simulated_board.h"
#include "tests/support/stream_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace kelm::test;

namespace {

struct SendResult
{
    const char* name;
    const char* setting; // KELM_SIM_SEND_RESULT, or none
    const char* given;   // what each send gives
    friend void PrintTo(const SendResult& c, std::ostream* os) { *os << c.name; }
};

class SimStreamTest : public ::testing::TestWithParam<SendResult>
{
protected:
    void SetUp() override
    {
        SimSettings settings = {
            {"KELM_SIM_RATE", "2000"}, {"KELM_SIM_SINK", m_sink}, {"KELM_SIM_TRACE", m_trace}};
        if (GetParam().setting)
            settings.emplace_back("KELM_SIM_SEND_RESULT", GetParam().setting);
        board.emplace(settings);
        ASSERT_TRUE(board->loaded()) << board->error();
        harness = std::make_unique<PanelHarness>();
    }
    void TearDown() override
    {
        harness.reset();
        board.reset();
    }

    // The board appends to both files; emptied, they hold only what follows.
    void forgetSinkAndTrace()
    {
        setFileLength(m_sink, 0);
        setFileLength(m_trace, 0);
    }

    ScratchFolder dir;
    const std::string m_sink = dir.file("sink.bin");
    const std::string m_trace = dir.file("trace.txt");
    std::optional<SimulatedBoard> board;
    std::unique_ptr<PanelHarness> harness;
};

TEST_P(SimStreamTest, EveryByteReachesTheBoardInOrderOnePieceAfterAnother)
{
    const std::uint64_t lengths[] = {0, 1, kPiece, kPiece + 1, 3ull * kPiece + 0x777};
    for (std::uint64_t length : lengths) {
        SCOPED_TRACE(length);
        const std::string path = writeStreamFile(dir.file("stream" + std::to_string(length)), length);
        harness->fileDialogAnswers.push_back(path);
        harness->click(IDC_SELECT_FILE);
        harness->messageBoxes.clear();
        forgetSinkAndTrace();

        harness->click(IDC_RUN);
        ASSERT_TRUE(harness->waitFor([&] { return !harness->view().IsStreamActive(); }, 120000));
        if (length == 0) {
            EXPECT_EQ(harness->messageTexts(), std::vector<std::string>{"File is NOT Ready."});
            EXPECT_TRUE(readWholeFile(m_sink).empty());
            continue;
        }
        EXPECT_TRUE(harness->messageBoxes.empty());
        EXPECT_TRUE(readWholeFile(m_sink) == readWholeFile(path)) << "the sink differs from the file";
        EXPECT_EQ(harness->text(IDC_SENT_BYTES), std::to_string(length));

        // Each send follows a done report and the reset. (Whether the worker also
        // polled in vain in between depends on how long its sleeps take on a busy
        // machine, so that is not asserted.) Each gave what the board is set to give.
        const std::string sendResult = GetParam().given;
        const auto trace = linesOf(m_trace);
        std::vector<std::uint32_t> sent;
        for (std::size_t i = 0; i < trace.size(); ++i) {
            if (trace[i].rfind("SendData(0, 0, ", 0) != 0)
                continue;
            ASSERT_GE(i, 2u);
            EXPECT_EQ(trace[i - 1], "InitBoard(0) = 1");
            EXPECT_EQ(trace[i - 2], "IsTransferDone(0) = 1");
            EXPECT_EQ(trace[i].substr(trace[i].find(") = ")), ") = " + sendResult) << trace[i];
            sent.push_back(static_cast<std::uint32_t>(std::stoul(trace[i].substr(15))));
        }
        EXPECT_EQ(sent, expectedPieces(length));
        ASSERT_GE(trace.size(), 3u);
        EXPECT_EQ(std::vector<std::string>(trace.end() - 3, trace.end()),
                  (std::vector<std::string>{"IsTransferDone(0) = 1", "CloseLogic(0) = 1", "InitBoard(0) = 1"}));
    }
}

INSTANTIATE_TEST_SUITE_P(SendResult, SimStreamTest,
                         ::testing::Values(SendResult{"One", nullptr, "1"}, SendResult{"Zero", "0", "0"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
