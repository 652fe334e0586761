// A started panel on the recording driver for the file stream's tests: no
// stream outlives its test, and the files it streams are the test's own.
#pragma once

#include "harness/panel_harness.h"
#include "tests/support/recording_driver.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/stream_files.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kelm::test {

class StreamPanel : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_bRun = 0;
        g_bThreadRunning = 0;
        harness = std::make_unique<PanelHarness>();
        driver.clear();
    }
    void TearDown() override
    {
        // No stream outlives its test, whatever it left behind.
        if (harness && harness->hasWindow())
            view().EndStream();
        driver.onCall = nullptr;
        harness.reset();
        EXPECT_EQ(g_bThreadRunning, 0);
    }

    CKelm_TestView& view() { return harness->view(); }

    // A file of that length in the test's folder (its bytes do not matter: a hole).
    std::string file(const std::string& name, std::uint64_t length)
    {
        const std::string path = dir.file(name);
        setFileLength(path, length);
        return path;
    }

    // Chosen as "Select File" chooses it.
    void select(const std::string& path)
    {
        harness->fileDialogAnswers.push_back(path);
        harness->click(IDC_SELECT_FILE);
    }

    // The worker has gone and the panel has handled its end.
    bool waitForEnd(int timeoutMilliseconds = 60000)
    {
        return harness->waitFor([&] { return !view().IsStreamActive(); }, timeoutMilliseconds);
    }

    // The lengths of the sends so far.
    std::vector<std::uint32_t> pieces() const
    {
        std::vector<std::uint32_t> lengths;
        for (const auto& send : driver.sends())
            lengths.push_back(send.bytes);
        return lengths;
    }

    bool isIdle() const { return harness->isEnabled(IDC_RUN) && harness->isEnabled(IDC_SEND_DATA); }

    RecordingDriver driver; // first: the panel's destructor still calls it
    ScratchFolder dir;
    std::unique_ptr<PanelHarness> harness;
};

} // namespace kelm::test
