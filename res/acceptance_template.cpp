// Dialog template 102: the acceptance test ("인수 시험"), a modeless dialog of
// the frame. Each field follows its label, so that a screen reader names it by
// the label; the serial's field has the focus when the dialog opens and "시작"
// is the default button, so that a bar-code scanner's Enter starts the plan.
#include "res/app_resources.h"
#include "res/resource.h"

#include "fw/dialog_template.h"

#include <iterator>

namespace {

using fw::ControlKind;
using fw::ControlTemplate;

// Styles: a label (SS_LEFT | WS_GROUP), a text without mnemonics (SS_NOPREFIX:
// paths), an edit (WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL), a button, the
// default button, a disabled button, and the report list (WS_BORDER |
// WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_NOSORTHEADER).
constexpr std::uint32_t kLabel = 0x50020000;
constexpr std::uint32_t kText = 0x50020080;
constexpr std::uint32_t kEdit = 0x50810080;
constexpr std::uint32_t kButton = 0x50010000;
constexpr std::uint32_t kDefaultButton = 0x50010001;
constexpr std::uint32_t kDisabledButton = 0x58010000;
constexpr std::uint32_t kList = 0x5081800D;

constexpr ControlTemplate kAcceptanceControls[] = {
    {ControlKind::Static, -1, "계획 파일", 7, 9, 48, 8, kLabel},
    {ControlKind::Edit, IDC_ACCEPT_PLAN, nullptr, 58, 7, 292, 12, kEdit},
    {ControlKind::PushButton, IDC_ACCEPT_BROWSE, "찾아보기...", 354, 6, 54, 14, kButton},
    {ControlKind::Static, -1, "일련 번호", 7, 27, 48, 8, kLabel},
    {ControlKind::Edit, IDC_ACCEPT_SERIAL, nullptr, 58, 25, 130, 12, kEdit},
    {ControlKind::Static, -1, "작업자", 7, 45, 48, 8, kLabel},
    {ControlKind::Edit, IDC_ACCEPT_OPERATOR, nullptr, 58, 43, 130, 12, kEdit},
    {ControlKind::Static, -1, "단계", 7, 63, 48, 8, kLabel},
    {ControlKind::Edit, IDC_ACCEPT_STAGE, nullptr, 58, 61, 130, 12, kEdit},
    {ControlKind::PushButton, IDC_ACCEPT_START, "시작", 354, 24, 54, 14, kDefaultButton},
    {ControlKind::PushButton, IDC_ACCEPT_STOP, "중지", 354, 42, 54, 14, kDisabledButton},
    {ControlKind::ListView, IDC_ACCEPT_STEPS, nullptr, 7, 80, 401, 120, kList},
    {ControlKind::Static, IDC_ACCEPT_VERDICT, nullptr, 7, 206, 150, 22, kText},
    {ControlKind::PushButton, IDC_ACCEPT_REPORT, "보고서 열기", 266, 210, 68, 14, kDisabledButton},
    {ControlKind::PushButton, IDC_ACCEPT_RECORDS, "기록 폴더 열기", 338, 210, 70, 14, kButton},
    {ControlKind::Static, IDC_ACCEPT_STATUS, nullptr, 7, 234, 401, 20, kText},
};

// The step's name, its state, the attempt, and its measurement against its limit.
constexpr fw::ListColumn kStepColumns[] = {
    {"항목", 104},
    {"상태", 44},
    {"시도", 24},
    {"측정값", 220},
};

const fw::ListColumns kAcceptanceLists[] = {{IDC_ACCEPT_STEPS, kStepColumns}};

// The verdict in large type.
constexpr fw::ControlFont kAcceptanceFonts[] = {{IDC_ACCEPT_VERDICT, 16, false}};

// WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_FIXEDSYS
const fw::DialogTemplate kAcceptanceTemplate = {
    IDD_ACCEPTANCE,   0x80C800C8,       415, 260, "인수 시험", "MS Shell Dlg", 9, kAcceptanceControls, {},
    kAcceptanceLists, kAcceptanceFonts,
};

} // namespace

namespace kelm::res {

const fw::DialogTemplate& acceptanceTemplate()
{
    return kAcceptanceTemplate;
}

} // namespace kelm::res
