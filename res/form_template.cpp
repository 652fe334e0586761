// Dialog template 101: the test panel's form, every control in creation (and
// tab) order, and the items the form puts into its combo boxes.
#include "res/app_resources.h"
#include "res/resource.h"

#include "fw/dialog_template.h"

#include <iterator>

namespace {

using fw::ControlKind;
using fw::ControlTemplate;

// The order is the tab order, not the order on screen: "16-bit Data" stands near the top of the
// form but is reached after Stop, and the DMA size's Set button comes before its field. Moving an
// entry moves its tab stop. The last number is the Win32 style. With 0x48 in its top byte a
// control starts hidden and disabled (Logic Close, Get Buf data, the output source and its Set);
// with 0x58 it is visible but disabled, as the sent bytes, the file length and the DMA size read
// back; with 0x50 it is visible and enabled.
constexpr ControlTemplate kFormControls[] = {
    {ControlKind::Static, -1, "8~32MB(0x08~0x200_0000) Default 16MB(0x100_0000)", 216, 112, 101, 18,
     0x50020000},
    {ControlKind::GroupBox, -1, "Initialization", 6, 6, 144, 42, 0x50000007},
    {ControlKind::PushButton, IDC_INIT_BOARD, "Init Board", 12, 18, 60, 14, 0x50010000},
    {ControlKind::PushButton, IDC_SEND_DATA, "Send Data", 12, 112, 60, 14, 0x50010000},
    {ControlKind::ComboBox, IDC_DATA_TYPE, nullptr, 90, 112, 54, 104, 0x50210002},
    {ControlKind::Edit, IDC_TRANSFER_LEN, nullptr, 162, 112, 47, 12, 0x5081008A},
    {ControlKind::PushButton, IDC_CHECK_COMPLETION, "Check Completion", 12, 168, 60, 14, 0x50010000},
    {ControlKind::PushButton, IDC_SEND_MANUAL, "Send Manual", 12, 72, 60, 14, 0x50010000},
    {ControlKind::Static, -1, "Max 64KB", 216, 74, 96, 8, 0x50020000},
    {ControlKind::GroupBox, -1, "Manual Send", 6, 54, 390, 42, 0x50000007},
    {ControlKind::Edit, IDC_MANUAL_LEN, nullptr, 163, 73, 42, 12, 0x5081008A},
    {ControlKind::Static, -1, "Transfer Bytes in Hex", 162, 64, 84, 8, 0x50020000},
    {ControlKind::ComboBox, IDC_MANUAL_TYPE, nullptr, 90, 72, 54, 104, 0x50210002},
    {ControlKind::Static, -1, "Data Types", 90, 64, 60, 8, 0x50020000},
    {ControlKind::GroupBox, -1, "Transfer check", 6, 150, 390, 42, 0x50000007},
    {ControlKind::GroupBox, -1, "Split Transaction", 6, 102, 390, 42, 0x50000007},
    {ControlKind::PushButton, IDC_LOGIC_CLOSE, "Logic Close", 290, 163, 60, 14, 0x48010000},
    {ControlKind::AutoCheckBox, IDC_ENDLESS, "Endless", 92, 131, 48, 8, 0x50010003},
    {ControlKind::PushButton, IDC_GEN_DATA, "Gen. Data", 162, 127, 47, 14, 0x50010000},
    {ControlKind::PushButton, IDC_TRANSFER_STOP, "Transfer Stop", 92, 168, 60, 14, 0x50010000},
    {ControlKind::GroupBox, -1, "File Transfer", 6, 198, 390, 49, 0x50000007},
    {ControlKind::PushButton, IDC_SELECT_FILE, "Select File", 12, 210, 60, 14, 0x50010000},
    {ControlKind::PushButton, IDC_RUN, "Run", 12, 228, 60, 14, 0x50010000},
    {ControlKind::Edit, IDC_FILE_PATH, nullptr, 90, 210, 284, 13, 0x50810080},
    {ControlKind::Edit, IDC_SENT_BYTES, nullptr, 90, 228, 63, 13, 0x58810080},
    {ControlKind::Static, -1, "/", 156, 229, 7, 10, 0x50020001},
    {ControlKind::Edit, IDC_FILE_LEN, nullptr, 165, 228, 63, 13, 0x58810080},
    {ControlKind::Static, -1, "Bytes", 230, 229, 20, 10, 0x50020000},
    {ControlKind::PushButton, IDC_STOP, "Stop", 265, 227, 60, 14, 0x50010000},
    {ControlKind::Edit, IDC_SPARE_EDIT, nullptr, 203, 150, 43, 12, 0x48810080},
    {ControlKind::Edit, IDC_CAPTURE_BYTES, nullptr, 248, 150, 43, 12, 0x48810080},
    {ControlKind::PushButton, IDC_GET_BUF_DATA, "Get Buf data", 296, 148, 47, 14, 0x48010000},
    {ControlKind::AutoCheckBox, IDC_DPRAM_FULL, "DPRAM Full", 351, 151, 48, 8, 0x48010003},
    {ControlKind::AutoCheckBox, IDC_16BIT, "16-bit Data", 92, 22, 48, 8, 0x50010003},
    {ControlKind::PushButton, IDC_READBACK_SEND, "Read-Back Send", 326, 114, 60, 14, 0x48010000},
    {ControlKind::PushButton, IDC_SPLIT_FEEDBACK, "Split Feed-back", 327, 130, 60, 14, 0x48010000},
    {ControlKind::ComboBox, IDC_OUTPUT_SOURCE, nullptr, 246, 179, 54, 104, 0x48210002},
    {ControlKind::PushButton, IDC_SET_SOURCE, "Set", 303, 179, 60, 14, 0x48010000},
    {ControlKind::PushButton, IDC_SET_DMA_SIZE, "Set", 235, 17, 60, 14, 0x50010000},
    {ControlKind::Edit, IDC_DMA_SIZE, nullptr, 167, 17, 47, 12, 0x50810080},
    {ControlKind::Static, -1, "Bytes", 215, 20, 18, 10, 0x50020000},
    {ControlKind::PushButton, IDC_GET_DMA_SIZE, "Get", 235, 32, 60, 14, 0x50010000},
    {ControlKind::Edit, IDC_DMA_SIZE_READ, nullptr, 167, 32, 47, 12, 0x58810080},
    {ControlKind::Static, -1, "Bytes", 215, 35, 18, 10, 0x50020000},
    {ControlKind::Static, -1, "0x", 153, 115, 8, 8, 0x50020000},
    {ControlKind::Static, -1, "0x", 157, 21, 8, 8, 0x50020000},
    {ControlKind::Static, -1, "0x", 157, 35, 8, 8, 0x50020000},
    {ControlKind::Static, -1, "16MB~512MB", 324, 25, 45, 8, 0x50020000},
    {ControlKind::GroupBox, -1, "DMA Buffer Size", 153, 7, 243, 42, 0x50000007},
    {ControlKind::Static, -1, "(0x100_0000~0x2000_0000)", 299, 33, 93, 8, 0x50020000},
};
// Adding or dropping an entry stops the build until this number follows. Only the count is
// checked: a changed order, a repeated id or a wrong style still compiles.
static_assert(std::size(kFormControls) == 50);

// The position in the list is the item's index, counted from 0: "Fill 0xff" is 3, "File" is 5 and
// "0xAA55" is 6. Inserting or reordering texts shifts the index of those after them, so new
// patterns belong at the end.
constexpr const char* kDataTypeItems[] = {"32Bit Inc.", "16Bit Inc.", "8Bit Inc.", "Fill 0xff",
                                          "Fill 0x00",  "File",       "0xAA55"};
// The first five entries of kDataTypeItems in the same order, so that an index from 0 to 4 names
// the same pattern in both boxes. Keep the two lists in step; "File" and "0xAA55" are not offered
// for a manual send.
constexpr const char* kManualTypeItems[] = {"32Bit Inc.", "16Bit Inc.", "8Bit Inc.", "Fill 0xff",
                                            "Fill 0x00"};
// Filled although the box starts hidden and disabled, so that its items are there if it is shown.
constexpr const char* kOutputSourceItems[] = {"PC", "Logic Pat", "Out_addr", "All 0's"};

// Ties each list to its box by control id, since the box's own entry above carries no text. Each
// id here must be that of a ComboBox in kFormControls; a new box needs a line here to get items
// from the template.
const fw::ComboItems kFormComboItems[] = {
    {IDC_DATA_TYPE, kDataTypeItems},
    {IDC_MANUAL_TYPE, kManualTypeItems},
    {IDC_OUTPUT_SOURCE, kOutputSourceItems},
};

// WS_CHILD | DS_SETFONT | DS_FIXEDSYS
const fw::DialogTemplate kFormTemplate = {
    IDD_KELM_TEST_FORM, 0x40000048, 406, 270, nullptr, "MS Shell Dlg", 9, kFormControls, kFormComboItems,
};

} // namespace

namespace kelm::res {

// Returns the one table with static storage, so the reference stays valid while the program runs
// and callers need not copy it.
const fw::DialogTemplate& formTemplate()
{
    return kFormTemplate;
}

} // namespace kelm::res
