// File streaming to the simulated board: every byte of the file reaches the
// board's sink in order, in pieces that each wait for the previous transfer,
// whatever SendData returns (a second binary runs it on a board whose sends give
// 0: the result is ignored). The board's settings come from the environment (its
// own test binary); the sink and the trace are shared files, so this binary
// holds one test.
#include "board/pci_kelm.h"
#include "harness/panel_harness.h"
#include "tests/support/stream_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace kelm::test;

namespace {

constexpr std::uint32_t kPiece = 0x2000000;

std::vector<std::string> readLines(const std::string& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::string env(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

#if !defined(KELM_SIM_STREAM_SUITE)
#define KELM_SIM_STREAM_SUITE SimStreamTest
#endif

class KELM_SIM_STREAM_SUITE : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto loaded = kelm::board::resolveLibrary(env("KELM_SIM_LIBRARY"), m_table);
        ASSERT_TRUE(loaded.ok) << loaded.error;
        kelm::board::installDriverTable(&m_table);
        m_sink = env("KELM_SIM_SINK");
        m_trace = env("KELM_SIM_TRACE");
        ASSERT_FALSE(m_sink.empty());
        ASSERT_FALSE(m_trace.empty());
        harness = std::make_unique<PanelHarness>();
    }
    void TearDown() override
    {
        harness.reset();
        kelm::board::installDriverTable(nullptr);
    }

    // The board appends to both files; emptied, they hold only what follows.
    void forgetSinkAndTrace()
    {
        setFileLength(m_sink, 0);
        setFileLength(m_trace, 0);
    }

    std::unique_ptr<PanelHarness> harness;
    std::string m_sink;
    std::string m_trace;
    TempDir dir;

private:
    kelm::board::DriverTable m_table{};
};

TEST_F(KELM_SIM_STREAM_SUITE, EveryByteReachesTheBoardInOrderOnePieceAfterAnother)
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
        const std::string sendResult =
            env("KELM_SIM_SEND_RESULT").empty() ? "1" : env("KELM_SIM_SEND_RESULT");
        const auto trace = readLines(m_trace);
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

} // namespace
