// Menu 128, accelerators 128, tool bar 128, the status bar's panes, the icons and
// the version block.
#include "res/app_resources.h"
#include "res/resource.h"

#include <array>
#include <cstring>

namespace kelm::res {

namespace {

// Keeps the program's menus, shortcut keys, tool bar, status panes and icon as constant tables and
// lends them out through small accessor functions. Larger tables refer to smaller ones, as
// kMainMenu does to the popup arrays, so an inner table has to be defined before the one that uses
// it. The accessors return spans, references or pointers into this static data: the caller frees
// nothing, and the results stay valid while the program runs. A command id such as ID_FILE_NEW
// ties a menu item, its shortcut and its tool bar button together.
constexpr MenuItem kFileMenu[] = {
    {"새로 만들기(&N)\tCtrl+N", ID_FILE_NEW, false},
    {"열기(&O)...\tCtrl+O", ID_FILE_OPEN, false},
    {"저장(&S)\tCtrl+S", ID_FILE_SAVE, false},
    {"다른 이름으로 저장(&A)...", ID_FILE_SAVE_AS, false},
    {"기록 파일(&L)...", ID_FILE_RUN_LOG, false},
    {"인수 시험(&T)...", ID_FILE_ACCEPTANCE, false},
    {nullptr, ID_SEPARATOR, false},
    {"최근에 사용한 파일", ID_FILE_MRU_FILE1, true},
    {nullptr, ID_SEPARATOR, false},
    {"끝내기(&X)", ID_APP_EXIT, false},
};

constexpr MenuItem kEditMenu[] = {
    {"실행 취소(&U)\tCtrl+Z", ID_EDIT_UNDO, false}, {nullptr, ID_SEPARATOR, false},
    {"잘라내기(&T)\tCtrl+X", ID_EDIT_CUT, false},   {"복사(&C)\tCtrl+C", ID_EDIT_COPY, false},
    {"붙여넣기(&P)\tCtrl+V", ID_EDIT_PASTE, false},
};

constexpr MenuItem kViewMenu[] = {
    {"도구 모음(&T)", ID_VIEW_TOOLBAR, false},
    {"상태 표시줄(&S)", ID_VIEW_STATUS_BAR, false},
    {"전송 속도 그래프(&R)", ID_VIEW_RATE_CHART, false},
};

constexpr MenuItem kHelpMenu[] = {
    {"Kelm_Test 정보(&A)...", ID_APP_ABOUT, false},
};

constexpr MenuPopup kMainMenu[] = {
    {"파일(&F)", kFileMenu},
    {"편집(&E)", kEditMenu},
    {"보기(&V)", kViewMenu},
    {"도움말(&H)", kHelpMenu},
};

// The text after the tab in a menu label only shows a shortcut; the key is bound here, so the two
// must change together: Ctrl+N stands in kFileMenu and again as FCONTROL with 'N'. FVIRTKEY makes
// the key a virtual key code, which does not depend on Caps Lock. Undo, cut, copy and paste each
// have a second combination, such as Alt+Backspace for undo.
constexpr Accelerator kAccelerators[] = {
    {FVIRTKEY | FCONTROL, 'N', ID_FILE_NEW},       {FVIRTKEY | FCONTROL, 'O', ID_FILE_OPEN},
    {FVIRTKEY | FCONTROL, 'S', ID_FILE_SAVE},      {FVIRTKEY | FCONTROL, 'Z', ID_EDIT_UNDO},
    {FVIRTKEY | FCONTROL, 'X', ID_EDIT_CUT},       {FVIRTKEY | FCONTROL, 'C', ID_EDIT_COPY},
    {FVIRTKEY | FCONTROL, 'V', ID_EDIT_PASTE},     {FVIRTKEY | FALT, VK_BACK, ID_EDIT_UNDO},
    {FVIRTKEY | FSHIFT, VK_DELETE, ID_EDIT_CUT},   {FVIRTKEY | FCONTROL, VK_INSERT, ID_EDIT_COPY},
    {FVIRTKEY | FSHIFT, VK_INSERT, ID_EDIT_PASTE}, {FVIRTKEY, VK_F6, ID_NEXT_PANE},
    {FVIRTKEY | FSHIFT, VK_F6, ID_PREV_PANE},
};

constexpr int kToolBarItems[] = {
    ID_FILE_NEW,  ID_FILE_OPEN,  ID_FILE_SAVE, ID_SEPARATOR,  ID_EDIT_CUT,
    ID_EDIT_COPY, ID_EDIT_PASTE, ID_SEPARATOR, ID_FILE_PRINT, ID_APP_ABOUT,
};

constexpr ToolBarResource kToolBar{16, 15, kToolBarItems, ":/res/toolbar.xpm"};

constexpr int kIndicators[] = {ID_SEPARATOR, ID_INDICATOR_CAPS, ID_INDICATOR_NUM, ID_INDICATOR_SCRL};

constexpr const char* kIcon128[] = {":/res/kelm_test_32.xpm", ":/res/kelm_test_16.xpm"};
constexpr IconResource kIcons[] = {{128, kIcon128}};

// From version.cmake, which the Windows .rc is generated from as well.
constexpr VersionString kVersionStrings[] = {
    {"CompanyName", version::kCompanyName},       {"FileDescription", version::kFileDescription},
    {"FileVersion", version::kFileVersionText},   {"InternalName", version::kInternalName},
    {"LegalCopyright", version::kLegalCopyright}, {"OriginalFilename", version::kOriginalFilename},
    {"ProductName", version::kProductName},       {"ProductVersion", version::kProductVersionText},
};

constexpr VersionInfo kVersion{
    {version::kFileVersion[0], version::kFileVersion[1], version::kFileVersion[2], version::kFileVersion[3]},
    {version::kProductVersion[0], version::kProductVersion[1], version::kProductVersion[2],
     version::kProductVersion[3]},
    version::kStringTable,
    kVersionStrings};

} // namespace

std::span<const MenuPopup> mainMenu()
{
    return kMainMenu;
}

std::span<const Accelerator> mainAccelerators()
{
    return kAccelerators;
}

const ToolBarResource& mainToolBar()
{
    return kToolBar;
}

std::span<const int> statusIndicators()
{
    return kIndicators;
}

// Searches kIcons from the front and returns the entry itself, not a copy. An id without an entry
// gives null: 128 is found, 129 is not.
const IconResource* findIcon(int id)
{
    for (const auto& icon : kIcons) {
        if (icon.id == id)
            return &icon;
    }
    return nullptr;
}

const VersionInfo& versionInfo()
{
    return kVersion;
}

// The name must match exactly, case included: "FileVersion" is found, "fileversion" gives null.
// The name itself must not be null, since strcmp reads it.
const char* versionString(const char* name)
{
    for (const auto& entry : kVersion.strings) {
        if (std::strcmp(entry.name, name) == 0)
            return entry.value;
    }
    return nullptr;
}

} // namespace kelm::res
