// The shell's resources as tables: commands, menu 128, accelerators 128, tool
// bar 128, the status bar's panes, the version block and the About box's
// template. No toolkit header here; the application builds its windows from them.
#pragma once

#include "fw/dialog_template.h"
#include "fw/types.h"
#include "res/version_data.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// Framework command numbers used by the shell.
constexpr int ID_SEPARATOR = 0;
constexpr int ID_FILE_NEW = 57600;
constexpr int ID_FILE_OPEN = 57601;
constexpr int ID_FILE_CLOSE = 57602;
constexpr int ID_FILE_SAVE = 57603;
constexpr int ID_FILE_SAVE_AS = 57604;
constexpr int ID_FILE_PRINT = 57607;
constexpr int ID_FILE_MRU_FILE1 = 57616;
constexpr int ID_FILE_MRU_LAST = 57631; // the framework's range ends here
constexpr int ID_EDIT_COPY = 57634;
constexpr int ID_EDIT_CUT = 57635;
constexpr int ID_EDIT_PASTE = 57637;
constexpr int ID_EDIT_UNDO = 57643;
constexpr int ID_APP_ABOUT = 57664;
constexpr int ID_APP_EXIT = 57665;
constexpr int ID_NEXT_PANE = 57680;
constexpr int ID_PREV_PANE = 57681;
constexpr int ID_VIEW_TOOLBAR = 59392;
constexpr int ID_VIEW_STATUS_BAR = 59393;
constexpr int ID_INDICATOR_EXT = 59136;
constexpr int ID_INDICATOR_CAPS = 59137;
constexpr int ID_INDICATOR_NUM = 59138;
constexpr int ID_INDICATOR_SCRL = 59139;

// Framework texts the shell shows.
constexpr int AFX_IDS_OPENFILE = 61440;
constexpr int AFX_IDS_SAVEFILE = 61441;
constexpr int AFX_IDS_ALLFILTER = 61442;
constexpr int AFX_IDS_UNTITLED = 61443;
constexpr int AFX_IDP_FAILED_TO_OPEN_DOC = 61697;
constexpr int AFX_IDP_FAILED_TO_SAVE_DOC = 61698;
constexpr int AFX_IDP_FAILED_TO_CREATE_DOC = 61700;

namespace kelm::res {

// Menu 128: pop-ups of items; an item without text is a separator.
struct MenuItem
{
    const char* text; // UTF-8, "&" marks the mnemonic, "\t" starts the key text
    int command;
    bool grayed;
};

struct MenuPopup
{
    const char* text;
    std::span<const MenuItem> items;
};

std::span<const MenuPopup> mainMenu();

// Accelerators 128, as virtual-key entries.
constexpr std::uint8_t FVIRTKEY = 0x01;
constexpr std::uint8_t FSHIFT = 0x04;
constexpr std::uint8_t FCONTROL = 0x08;
constexpr std::uint8_t FALT = 0x10;

constexpr std::uint16_t VK_BACK = 0x08;
constexpr std::uint16_t VK_INSERT = 0x2D;
constexpr std::uint16_t VK_DELETE = 0x2E;
constexpr std::uint16_t VK_F6 = 0x75;

struct Accelerator
{
    std::uint8_t flags;
    std::uint16_t key; // a virtual key: 'A'..'Z' or VK_
    int command;
};

std::span<const Accelerator> mainAccelerators();

// Tool bar 128: the items in order, ID_SEPARATOR for a gap; each button takes the
// next image of the strip.
struct ToolBarResource
{
    int buttonWidth;
    int buttonHeight;
    std::span<const int> items;
    const char* imageStrip; // toolkit resource path of the strip, images side by side
};

const ToolBarResource& mainToolBar();

// The status bar's panes in order: ID_SEPARATOR is the stretching message pane.
std::span<const int> statusIndicators();

// Icon 128 (the application's) and 129, by size.
struct IconResource
{
    int id;
    std::span<const char* const> images; // toolkit resource paths
};

const IconResource* findIcon(int id);

// The same pictures as data, for a shell that draws them itself: the XPM lines of
// the tool bar's strip and of an icon's images (largest first; none for an
// unknown icon), and a decoder of them.
std::span<const char* const> toolBarPictureData();
std::span<const std::span<const char* const>> iconPictureData(int id);

struct Picture
{
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels; // 0xAARRGGBB row by row; "None" is transparent
};
// nullopt when the data is malformed.
std::optional<Picture> decodeXpm(std::span<const char* const> xpm);

// The one copyright line: the About box and the version block.
inline constexpr const char* kCopyrightNotice = version::kLegalCopyright;

// Version 1.
struct VersionString
{
    const char* name;
    const char* value;
};

struct VersionInfo
{
    std::uint16_t fileVersion[4];
    std::uint16_t productVersion[4];
    const char* stringTable; // language and code page, "041203b5"
    std::span<const VersionString> strings;
};

const VersionInfo& versionInfo();
const char* versionString(const char* name); // nullptr when absent

// The About box's template (dialog 100); registers it with the framework.
void registerAboutTemplate();

// The panel's form, template 101.
const fw::DialogTemplate& formTemplate();

// The acceptance test's dialog, template 102.
const fw::DialogTemplate& acceptanceTemplate();

// String resource id (UTF-8), empty when there is none.
std::string loadString(fw::UINT id);

// Hands the framework the string table and the dialog templates (the form, the
// acceptance dialog and the About box). The application calls it at start, before its first string;
// calling it again changes nothing.
void registerResources();

} // namespace kelm::res
