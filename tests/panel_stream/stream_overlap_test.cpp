// File New and closing the panel while a file stream runs: the worker is ended
// before the buffer is refilled or freed. Two threads: in the ThreadSanitizer run.
#include "tests/support/panel_fixture.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace kelm::test {
namespace {

namespace fs = std::filesystem;
using Calls = std::vector<std::string>;

class StreamOverlap : public PanelFixture
{
protected:
    void SetUp() override
    {
        m_file = fs::temp_directory_path() / ("kelm_overlap_" + std::to_string(::getpid()) + ".bin");
        std::ofstream(m_file, std::ios::binary) << std::string(100, 'k');
        start();
        // The board never reports done: the worker waits for it until it is ended.
        driver.doneResult = 0;
        panel->setText(IDC_FILE_PATH, m_file.string()); // Run streams what it shows
        panel->click(IDC_RUN);
        ASSERT_TRUE(panel->waitFor([] { return g_bThreadRunning != 0; }));
        ASSERT_TRUE(view().IsStreamActive());
    }
    void TearDown() override
    {
        PanelFixture::TearDown();
        std::error_code ignored;
        fs::remove(m_file, ignored);
    }

    Calls lastCalls(std::size_t n) const
    {
        const Calls all = driver.calls();
        return Calls(all.end() - static_cast<std::ptrdiff_t>(std::min(n, all.size())), all.end());
    }

    fs::path m_file;
};

TEST_F(StreamOverlap, FileNewEndsTheStreamBeforeItRefillsTheBuffer)
{
    view().OnInitialUpdate();

    EXPECT_FALSE(view().IsStreamActive());
    EXPECT_EQ(g_bThreadRunning, 0);
    EXPECT_EQ(lastCalls(3), (Calls{"OpenBoard(0) = 1", "CloseLogic(0) = 1", "InitBoard(0) = 1"}));
    EXPECT_TRUE(isIdle());
    std::uint8_t period[256];
    for (int i = 0; i < 256; ++i)
        period[i] = static_cast<std::uint8_t>(i);
    for (std::uint32_t i = 0; i < TRANSFER_BUFFER_SIZE; i += 256)
        ASSERT_EQ(std::memcmp(view().m_pBuffer.get() + i, period, 256), 0) << "at 0x" << std::hex << i;
}

TEST_F(StreamOverlap, ClosingEndsTheStreamBeforeTheBufferIsFreed)
{
    panel->destroy();
    EXPECT_EQ(g_bThreadRunning, 0);
    EXPECT_EQ(lastCalls(2), (Calls{"CloseLogic(0) = 1", "InitBoard(0) = 1"}));
}

} // namespace
} // namespace kelm::test
