// The shell's rules that do not depend on a window system: the frame's title, the
// recent-file list, when Save must ask for a name, and which command-line
// argument names the document. Both shells (Qt and Win32) use them. Paths are
// UTF-16, so that lengths count as the toolkits count them.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelm::shell {

// Where the settings are kept: under HKEY_CURRENT_USER\Software\<key>\<title> on
// Windows (elsewhere the toolkit's file of the same names).
inline constexpr const char* kRegistryKey = "로컬 응용 프로그램 마법사에서 생성된 응용 프로그램";
inline constexpr const char16_t* kRecentSection = u"Recent File List";
inline constexpr const char16_t* kRecentEntryFormat = u"File%d";
inline constexpr const char16_t* kSettingsSection = u"Settings";
inline constexpr const char16_t* kPreviewPagesEntry = u"PreviewPages";
inline constexpr int kMaxRecentFiles = 4;
inline constexpr int kMaxRecentDisplayLength = 30;

// "<document title> - <window title>", the frame's title.
std::u16string frameTitle(std::u16string_view documentTitle, std::u16string_view windowTitle);

// Field index (0-based) of a document template's string, its fields separated by
// line feeds; empty when the string has fewer fields.
std::string docStringField(std::string_view templateString, int index);

// The recent-file list's names, newest first, at most size of them.
class RecentNames
{
public:
    // Whether two names stand for the same file.
    using SameFile = std::function<bool(const std::u16string&, const std::u16string&)>;

    RecentNames(int size, SameFile sameFile);

    int size() const { return m_size; }
    const std::vector<std::u16string>& names() const { return m_names; }

    // Puts the name on top; an entry for the same file moves up; the oldest one
    // beyond the size drops off.
    void add(const std::u16string& name);
    void remove(int index);
    // The stored entries in order: empty ones and repeats are passed over.
    void load(const std::vector<std::u16string>& stored);

private:
    const int m_size;
    const SameFile m_sameFile;
    std::vector<std::u16string> m_names;
};

// The settings value name of entry index (0-based) under the format "File%d",
// numbered from 1.
std::u16string recentEntryName(std::u16string_view format, int index);

// Text shortened to at most maxLength characters by "..." in place of its
// middle: its start and its end (a file name's extension) stay. A UTF-16
// surrogate pair is never split.
std::u16string shortenMiddle(std::u16string_view text, int maxLength);

// A path shortened to at most maxLength characters by replacing leading folders
// with "...": the root stays ("/" or "C:/"; separator '/' or '\\'), then as many
// trailing folders as fit. When not even the root, "..." and the file name fit,
// the file name alone, itself shortened in its middle when it is too long.
std::u16string abbreviateName(std::u16string_view path, int maxLength);

// What a message box shows of a text: every run of characters without a blank
// or a line break that is longer than maxRun (a path, mostly) abbreviated as
// abbreviateName does; the box wraps the rest and stays narrower than the screen.
inline constexpr int kMaxBoxRunLength = 80;
std::u16string boxText(std::u16string_view text, int maxRun = kMaxBoxRunLength);

// What the frame's message pane shows of a text in `width` pixels, `measure`
// giving a text's width there: the text itself when it fits. Else, when it has
// the run log's part (after kMessageLogMark, "기록: <path>" or "기록 실패: ..."),
// the run's figures and the part's label stay and the rest of the part is
// shortened in its middle by "…", two thirds of what is kept from its end (a
// file's name, a failure's reason); otherwise, or when not even that fits, the text is shortened
// at its end. Never wider than `width`; a surrogate pair is never split. The
// pane never widens the frame.
inline constexpr const char16_t* kMessageLogMark = u"  —  ";
std::u16string elideMessageText(std::u16string_view text, int width,
                                const std::function<int(std::u16string_view)>& measure);

// A file that did not open as the document: the framework's message, the path and
// the system's reason, one to a line.
std::u16string openFailedText(std::u16string_view message, std::u16string_view path,
                              std::u16string_view reason);

// The menu text of entry index (0-based): "&1 name", "&" in the name doubled.
std::u16string recentMenuText(int index, std::u16string_view displayName);

// What is known of the document's file when Save is chosen.
struct SaveTarget
{
    bool hasPath = false; // the document has a file at all
    bool exists = false;
    bool writable = false;
    std::uint64_t size = 0;
};

// Whether Save must ask for a name as Save As does: no file yet, or one that is
// gone or read-only. And a file with content: the document holds nothing, so
// saving would empty it; the dialog proposes the file and replacing it there
// needs the engineer's confirmation.
bool saveNeedsDialog(const SaveTarget& target);

// The command line after the program's name: the first parameter that is not a
// switch, nullopt when there is none. A switch begins with '-' (and with '/' where
// slashIsSwitch, as on Windows, where a path cannot begin with it).
std::optional<std::u16string> documentArgument(const std::vector<std::u16string>& parameters,
                                               bool slashIsSwitch);

// A string value of the registry (REG_SZ, REG_EXPAND_SZ) as the program takes
// it from the value's bytes: little-endian UTF-16 units up to the first NUL
// (a value need not end with one), an odd last byte being no unit.
std::u16string registryText(const unsigned char* data, std::size_t size);

// UTF-16 to UTF-8 and back, the framework's strings: a surrogate without its
// pair, and in UTF-8 every byte that does not begin or continue a shortest
// sequence of a character, becomes U+FFFD.
std::string toUtf8(std::u16string_view text);
std::u16string fromUtf8(std::string_view text);

} // namespace kelm::shell
