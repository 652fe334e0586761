// The shell's rules shared by the Qt and the Win32 shell.
#include "common/shell_rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

namespace {

using namespace kelm::shell;

// Narrows each UTF-16 unit to one char, so it is right only for units below 0x80; the Korean title
// is therefore compared as UTF-16 instead.
std::string utf8Ascii(const std::u16string& text)
{
    return std::string(text.begin(), text.end()); // the cases below are ASCII
}

TEST(ShellRules, FrameTitleAndTemplateFields)
{
    EXPECT_EQ(frameTitle(u"제목 없음", u"Kelm_Test"), u"제목 없음 - Kelm_Test");
    const std::string templateString = "Kelm_Test\n\nKelm_Test\n\n\nKelmTest.Document\nKelm_Test.Document";
    const struct
    {
        // Zero-based, counted between line feeds: the six line feeds give fields 0 to 6, so 1 and
        // 3 are empty fields, while 7 lies past the end and also gives an empty string.
        int index;
        const char* field;
    } cases[] = {{0, "Kelm_Test"},          {1, ""}, {2, "Kelm_Test"}, {3, ""}, {5, "KelmTest.Document"},
                 {6, "Kelm_Test.Document"}, {7, ""}};
    for (const auto& c : cases)
        EXPECT_EQ(docStringField(templateString, c.index), c.field) << c.index;
}

TEST(ShellRules, LongPathsLoseLeadingFoldersThenAllButTheName)
{
    const struct
    {
        const char16_t* path;
        // As many trailing folders stay as fit in 30 characters: "/.../long/folder/ramp.bin" takes
        // 25, and keeping "patterns/" too would make 34. The root or drive and the path's own
        // separator are kept.
        const char* shown;
    } cases[] = {
        {u"/bench/ramp.bin", "/bench/ramp.bin"},
        {u"/home/engineer/patterns/long/folder/ramp.bin", "/.../long/folder/ramp.bin"},
        {u"C:\\Users\\bench\\Documents\\patterns\\ramp.bin", "C:\\...\\patterns\\ramp.bin"},
        {u"C:/Users/bench/Documents/patterns/ramp.bin", "C:/.../patterns/ramp.bin"},
        {u"/a/a_file_name_far_longer_than_thirty.bin", "a_file_name_far_longer_than_thirty.bin"},
    };
    for (const auto& c : cases) {
        const std::string shown = utf8Ascii(abbreviateName(c.path, 30));
        EXPECT_EQ(shown, c.shown);
        // Only a bare file name may exceed the limit, as the 38-character one does: it is shown
        // whole, not cut.
        EXPECT_TRUE(shown.size() <= 30 || shown.find('/') == std::string::npos) << shown;
    }
}

TEST(ShellRules, RecentMenuTextsAndEntryNames)
{
    EXPECT_EQ(recentMenuText(0, u"ramp.bin"), u"&1 ramp.bin");
    // The number shown is the index plus one, and an ampersand in the name is doubled so that the
    // menu shows it instead of underlining the next letter.
    EXPECT_EQ(recentMenuText(3, u"a&b.bin"), u"&4 a&&b.bin");
    EXPECT_EQ(recentEntryName(kRecentEntryFormat, 0), u"File1");
    EXPECT_EQ(recentEntryName(kRecentEntryFormat, 3), u"File4");
}

// Names of different length are unequal, since both ends are passed. tolower takes only values
// that fit an unsigned char, so the names compared here must stay ASCII.
bool sameIgnoringCase(const std::u16string& a, const std::u16string& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char16_t x, char16_t y) { return std::tolower(int(x)) == std::tolower(int(y)); });
}

TEST(ShellRules, RecentNamesKeepTheNewestFourOnceEach)
{
    RecentNames names(4, sameIgnoringCase);
    for (const char16_t* name : {u"a", u"b", u"c", u"d", u"e"})
        names.add(name);
    EXPECT_EQ(names.names(), (std::vector<std::u16string>{u"e", u"d", u"c", u"b"}))
        << "a fifth pushes out the oldest";
    // A repeat moves to the front in its new spelling and pushes nothing out.
    names.add(u"C"); // the same file, as the file system compares names
    EXPECT_EQ(names.names(), (std::vector<std::u16string>{u"C", u"e", u"d", u"b"}));
    names.remove(1);
    names.remove(7); // out of range: nothing
    EXPECT_EQ(names.names(), (std::vector<std::u16string>{u"C", u"d", u"b"}));

    // Loading replaces the list and keeps the given order. Skipped entries don't count towards the
    // four, or "w", sixth in the input, would be lost.
    names.load({u"x", u"", u"X", u"y", u"z", u"w"});
    EXPECT_EQ(names.names(), (std::vector<std::u16string>{u"x", u"y", u"z", u"w"}))
        << "empty entries and repeats passed over";
}

TEST(ShellRules, SaveAsksForANameUnlessTheDocumentsFileIsThereWritableAndEmpty)
{
    const struct
    {
        const char* name;
        // Each row changes one value from a neighbouring row; a length of 1 is already enough to
        // ask.
        SaveTarget target;
        bool asks;
    } cases[] = {
        {"untitled", {false, false, false, 0}, true},         {"gone", {true, false, false, 0}, true},
        {"read-only", {true, true, false, 0}, true},          {"with content", {true, true, true, 1}, true},
        {"empty and writable", {true, true, true, 0}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(saveNeedsDialog(c.target), c.asks) << c.name;
}

TEST(ShellRules, FirstParameterThatIsNoSwitchNamesTheDocument)
{
    const struct
    {
        std::vector<std::u16string> parameters;
        // Whether a leading slash marks a switch or starts an absolute path; a leading dash marks
        // a switch under both settings.
        bool slashIsSwitch;
        std::optional<std::u16string> document;
    } cases[] = {
        {{}, true, std::nullopt},
        {{u"-"}, false, std::nullopt},
        {{u"/dde", u"-embedding", u"a.bin", u"b.bin"}, true, u"a.bin"},
        {{u"/home/a.bin"}, false, u"/home/a.bin"},
        {{u"/home/a.bin"}, true, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(documentArgument(c.parameters, c.slashIsSwitch), c.document);
}

} // namespace
