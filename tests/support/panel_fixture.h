// A panel on the recording driver, started as the program starts it.
#pragma once

#include "harness/panel_harness.h"
#include "tests/support/recording_driver.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kelm::test {

// The nine action buttons, in the order in which the panel switches them.
inline constexpr std::array<int, 9> kActionButtons = {
    IDC_RUN,      IDC_INIT_BOARD,    IDC_SEND_MANUAL,  IDC_SEND_DATA,     IDC_CHECK_COMPLETION,
    IDC_GEN_DATA, IDC_TRANSFER_STOP, IDC_GET_BUF_DATA, IDC_READBACK_SEND,
};

class PanelFixture : public ::testing::Test
{
protected:
    // openResult -1: no board. initResult: what InitBoard answers at start.
    // beforeUpdate runs between the window's creation and the initial update.
    void start(std::int32_t openResult = 1, std::int32_t initResult = 1,
               const std::function<void(PanelHarness&)>& beforeUpdate = {})
    {
        driver.openResult = openResult;
        driver.initResult = initResult;
        panel = std::make_unique<PanelHarness>(false);
        if (beforeUpdate)
            beforeUpdate(*panel);
        panel->view().OnInitialUpdate();
    }

    void TearDown() override { panel.reset(); } // the panel's destructor still needs the driver

    CKelm_TestView& view() { return panel->view(); }

    bool isIdle() const
    {
        for (int id : kActionButtons) {
            if (!panel->isEnabled(id))
                return false;
        }
        return true;
    }

    bool isBusy() const
    {
        for (int id : kActionButtons) {
            if (panel->isEnabled(id) != (id == IDC_TRANSFER_STOP))
                return false;
        }
        return true;
    }

    RecordingDriver driver; // declared first: it outlives the panel
    std::unique_ptr<PanelHarness> panel;
};

} // namespace kelm::test
