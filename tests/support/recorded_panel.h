// Shared pieces of the split-transfer and capture tests: a started panel on the
// recording driver whose timer ticks only when a test says so, and files.
#pragma once

#include "harness/panel_harness.h"
#include "tests/support/recording_driver.h"
#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace kelm::test {

using Calls = std::vector<std::string>;

inline std::vector<std::uint8_t> readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// The little-endian bytes of words first, first + 1, ...
inline std::vector<std::uint8_t> countingWords(std::uint32_t first, std::uint32_t count)
{
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t k = 0; k < count; ++k)
        for (int b = 0; b < 4; ++b)
            bytes.push_back(static_cast<std::uint8_t>((first + k) >> (8 * b)));
    return bytes;
}

// A started panel on the recording driver, with the start-up calls forgotten.
// Its 50 ms timer is stopped: tests deliver each tick through the message map.
class RecordedPanel : public ::testing::Test
{
protected:
    void SetUp() override
    {
        harness = std::make_unique<PanelHarness>();
        view().KillTimer(IDT_ENDLESS);
        driver.clear();
    }
    void TearDown() override { harness.reset(); }

    CKelm_TestView& view() { return harness->view(); }

    void tick(fw::UINT_PTR id = IDT_ENDLESS)
    {
        fw::LRESULT result = 0;
        view().OnWndMsg(fw::WM_TIMER, 0, 0, id, 0, result);
    }
    void command(int id)
    {
        fw::LRESULT result = 0;
        view().OnWndMsg(fw::WM_COMMAND, fw::BN_CLICKED, id, 0, 0, result);
    }

    // Busy: of the nine action buttons only "Transfer Stop" is enabled.
    bool isBusy() const
    {
        return !harness->isEnabled(IDC_SEND_DATA) && !harness->isEnabled(IDC_GEN_DATA) &&
               harness->isEnabled(IDC_TRANSFER_STOP);
    }
    bool isIdle() const { return harness->isEnabled(IDC_SEND_DATA) && harness->isEnabled(IDC_GEN_DATA); }

    // The driver calls so far that start with the text, e.g. "ReadBufferWord(0, 1, 28) = ".
    std::size_t callsStartingWith(const std::string& start) const
    {
        std::size_t n = 0;
        for (const auto& call : driver.calls())
            n += call.rfind(start, 0) == 0;
        return n;
    }

    RecordingDriver driver; // declared first: the panel's destructor still calls it
    std::unique_ptr<PanelHarness> harness;
};

} // namespace kelm::test
