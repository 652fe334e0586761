// The shell's rules shared by the Qt and the Win32 shell.
#include "app/common/shell_rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

namespace {

using namespace kelm::shell;

// Pins down the text and decision rules that the shells share, mostly by tables of inputs and
// expected results. The first tests cover titles and the shortening of paths, box texts and
// messages; later ones cover recent files, saving, the command line and conversions between
// UTF-16, UTF-8 and registry bytes. Lengths are counted in UTF-16 units, so several cases place a
// surrogate pair just where a cut would fall. Apart from the list of recent names, whose steps
// build on each other, the cases are independent.
std::string utf8Ascii(const std::u16string& text)
{
    return std::string(text.begin(), text.end()); // the cases below are ASCII
}

TEST(ShellRules, FrameTitleAndTemplateFields)
{
    EXPECT_EQ(frameTitle(u"제목 없음", u"Kelm_Test"), u"제목 없음 - Kelm_Test");
    // Fields are separated by line feeds and counted from 0, so two in a row enclose an empty
    // field. Field 7 lies past the end and also gives an empty text.
    const std::string templateString = "Kelm_Test\n\nKelm_Test\n\n\nKelmTest.Document\nKelm_Test.Document";
    const struct
    {
        int index;
        const char* field;
    } cases[] = {{0, "Kelm_Test"},          {1, ""}, {2, "Kelm_Test"}, {3, ""}, {5, "KelmTest.Document"},
                 {6, "Kelm_Test.Document"}, {7, ""}};
    for (const auto& c : cases)
        EXPECT_EQ(docStringField(templateString, c.index), c.field) << c.index;
}

TEST(ShellRules, LongPathsLoseLeadingFoldersThenAllButTheName)
{
    // Whole folders go from the front until the rest fits in 30: "/.../long/folder/ramp.bin" has
    // 25 characters, and "patterns/" would make it 34. The root or drive and the separator style
    // are kept.
    const struct
    {
        const char16_t* path;
        const char* shown;
    } cases[] = {
        {u"/bench/ramp.bin", "/bench/ramp.bin"},
        {u"/home/engineer/patterns/long/folder/ramp.bin", "/.../long/folder/ramp.bin"},
        {u"C:\\Users\\bench\\Documents\\patterns\\ramp.bin", "C:\\...\\patterns\\ramp.bin"},
        {u"C:/Users/bench/Documents/patterns/ramp.bin", "C:/.../patterns/ramp.bin"},
        // The name alone does not fit either: its start and its end stay.
        {u"/a/a_file_name_far_longer_than_thirty.bin", "a_file_name_fa...an_thirty.bin"},
        {u"C:\\a_file_name_far_longer_than_thirty.bin", "a_file_name_fa...an_thirty.bin"},
    };
    for (const auto& c : cases) {
        const std::string shown = utf8Ascii(abbreviateName(c.path, 30));
        EXPECT_EQ(shown, c.shown);
        // The limit includes the dots: the shortened name is 14 characters, three dots and 13
        // more.
        EXPECT_LE(shown.size(), 30u) << shown;
    }
}

TEST(ShellRules, NamesOfAnyLengthAreShortenedInTheirMiddle)
{
    // Of the 27 units left beside the dots, the head gets 14, "start" and nine x, and the tail 13.
    const std::u16string longName = u"start" + std::u16string(3000, u'x') + u"end.bin";
    // An array rather than a single char16_t, because the character takes two units.
    const char16_t clef[] = u"\U0001D11E"; // one character, a surrogate pair
    const struct
    {
        const char* name;
        std::u16string text;
        // An odd room gives its spare unit to the head: 8 less the dots is 5, split into 3 and 2.
        // Where a cut would halve a pair, the whole pair goes, so those results have 11 units
        // instead of 12.
        int maxLength;
        std::u16string shown;
    } cases[] = {
        {"short enough", u"ramp.bin", 8, u"ramp.bin"},
        {"thousands of characters, no folder", longName, 30, u"startxxxxxxxxx...xxxxxxend.bin"},
        {"odd room", u"abcdefghij", 8, u"abc...ij"},
        {"a pair at the head's end", u"abcd" + std::u16string(clef) + u"efghijklmnop", 12, u"abcd...mnop"},
        {"a pair at the tail's start", u"abcdefghijkl" + std::u16string(clef) + u"mno", 12, u"abcde...mno"},
        {"room for the dots only", u"abcdef", 3, u"..."},
        {"no room", u"abcdef", 0, u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // At 3 only the dots are left, and at 0 not even those.
        EXPECT_EQ(shortenMiddle(c.text, c.maxLength), c.shown);
        // Without folders to drop, abbreviateName must come to the same result as shortenMiddle.
        EXPECT_EQ(abbreviateName(c.text, c.maxLength), c.shown) << "a name without folders";
    }
}

TEST(ShellRules, BoxTextsShortenEachOverlongRunAndKeepTheRest)
{
    // Long enough that the folder cannot stay, whatever surrounds it in the box.
    const std::u16string folder(1500, u'f');
    const std::u16string path = u"/data/" + folder + u"/capture.bin";
    const std::u16string reason = u"No such file or directory.";
    // A run is the text between blanks, tabs or line feeds. A path in it loses folders and keeps
    // the quotes and the colon around it; other runs are cut in the middle, as 200 digits become
    // 39, three dots and 38. openFailedText also adds the full stop after the reason.
    const struct
    {
        const char* name;
        std::u16string text;
        std::u16string shown;
    } cases[] = {
        {"nothing long", u"Could not open \"/data/a.bin\": " + reason,
         u"Could not open \"/data/a.bin\": " + reason},
        {"a quoted path of 1,500 characters", u"Could not open \"" + path + u"\": " + reason,
         u"Could not open \"/.../capture.bin\": " + reason},
        {"the document's path, one to a line",
         openFailedText(u"문서를 열지 못했습니다.", path, u"No such file or directory"),
         u"문서를 열지 못했습니다.\n/.../capture.bin\n" + reason},
        {"a long run of no path", u"id " + std::u16string(200, u'7') + u"\tend",
         u"id " + std::u16string(39, u'7') + u"..." + std::u16string(38, u'7') + u"\tend"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::u16string shown = boxText(c.text);
        EXPECT_EQ(shown, c.shown);
        // Checks the limit apart from the expected texts, by counting units since the last
        // separator.
        std::size_t run = 0;
        for (char16_t ch : shown) {
            run = (ch == u' ' || ch == u'\t' || ch == u'\n') ? 0 : run + 1;
            EXPECT_LE(run, std::size_t(kMaxBoxRunLength));
        }
    }
}

// The message pane, measured here one pixel to a UTF-16 unit.
TEST(ShellRules, MessagePaneTextsAreShortenedToTheirWidthAPathInItsMiddle)
{
    // With this measure a width is a count of units, so the expected texts can be counted by hand.
    const auto measure = [](std::u16string_view text) { return int(text.size()); };
    const std::u16string figures = u"Completed 1048576 bytes, 1.00 s, 1.0 MB/s";
    const std::u16string logged = figures + u"  —  기록: /home/lab/a/very/long/folder/run-2.jsonl";
    const std::u16string failed =
        figures + u"  —  기록 실패: Could not write the log /home/lab/run.jsonl: File too large.";
    const struct
    {
        const char* what;
        std::u16string text;
        // The sums are the figures, the separator of 5, the label of 4 or 7, and the room for the
        // rest. With 17 for the path, the ellipsis takes 1, the head 5 and the tail 11; with 28
        // for the failure it is 9 and 18. The longer tail keeps the file name or the reason
        // readable.
        int width;
        std::u16string shown;
    } cases[] = {
        {"a text that fits", logged, int(logged.size()), logged},
        {"the log's path, in its middle", logged, int(figures.size()) + 5 + 4 + 17,
         figures + u"  —  기록: /home…run-2.jsonl"},
        {"a failure keeps its reason", failed, int(figures.size()) + 5 + 7 + 28,
         figures + u"  —  기록 실패: Could not…l: File too large."},
        {"not even the label fits: at the end", logged, 20, u"Completed 1048576 b…"},
        {"a text without the log's part: at its end", figures, 10, u"Completed…"},
        {"no room at all", figures, 0, u""},
        {"a pair of surrogates stays whole", u"  —  기록: \U0001F600\U0001F600\U0001F600", 5 + 4 + 3,
         u"  —  기록: …\U0001F600"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::u16string shown = elideMessageText(c.text, c.width, measure);
        EXPECT_EQ(shown, c.shown) << utf8Ascii(shown);
        // The ellipsis counts towards the width too.
        EXPECT_LE(int(shown.size()), c.width);
    }
}

TEST(ShellRules, RecentMenuTextsAndEntryNames)
{
    // Indexes start at 0 and the numbers shown at 1. The ampersand before the digit marks the
    // menu's access key, so one in a file name is doubled to appear as itself.
    EXPECT_EQ(recentMenuText(0, u"ramp.bin"), u"&1 ramp.bin");
    EXPECT_EQ(recentMenuText(3, u"a&b.bin"), u"&4 a&&b.bin");
    EXPECT_EQ(recentEntryName(kRecentEntryFormat, 0), u"File1");
    EXPECT_EQ(recentEntryName(kRecentEntryFormat, 3), u"File4");
}

// The form of std::equal with both ends makes names of different lengths unequal. Give it ASCII
// names, since std::tolower is defined only for unsigned char values and EOF.
bool sameIgnoringCase(const std::u16string& a, const std::u16string& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char16_t x, char16_t y) { return std::tolower(int(x)) == std::tolower(int(y)); });
}

TEST(ShellRules, RecentNamesKeepTheNewestFourOnceEach)
{
    // The comparison is passed in, so the list itself does not decide which names mean the same
    // file.
    RecentNames names(4, sameIgnoringCase);
    for (const char16_t* name : {u"a", u"b", u"c", u"d", u"e"})
        names.add(name);
    EXPECT_EQ(names.names(), (std::vector<std::u16string>{u"e", u"d", u"c", u"b"}))
        << "a fifth pushes out the oldest";
    names.add(u"C"); // the same file, as the file system compares names
    // The repeat moves to the front in its new spelling, and the old "c" goes, so the count stays
    // at four.
    EXPECT_EQ(names.names(), (std::vector<std::u16string>{u"C", u"e", u"d", u"b"}));
    // Takes out "e", the second entry.
    names.remove(1);
    names.remove(7); // out of range: nothing
    EXPECT_EQ(names.names(), (std::vector<std::u16string>{u"C", u"d", u"b"}));

    // Skipped entries use up no place: "w" is the sixth given and still gets in as the fourth. Of
    // "x" and "X" the first is kept, and the order given stays.
    names.load({u"x", u"", u"X", u"y", u"z", u"w"});
    EXPECT_EQ(names.names(), (std::vector<std::u16string>{u"x", u"y", u"z", u"w"}))
        << "empty entries and repeats passed over";
}

TEST(ShellRules, SaveAsksForANameUnlessTheDocumentsFileIsThereWritableAndEmpty)
{
    const struct
    {
        const char* name;
        // Judging by the cases, the values say whether there is a name, whether the file exists,
        // whether it can be written, and its size. One byte of content is enough to ask.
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
        // Decides how "/home/a.bin" is read: as a path when false, as a switch when true. A dash
        // starts a switch either way, even alone.
        bool slashIsSwitch;
        std::optional<std::u16string> document;
    } cases[] = {
        {{}, true, std::nullopt},
        {{u"-"}, false, std::nullopt},
        {{u"/dde", u"-embedding", u"a.bin", u"b.bin"}, true, u"a.bin"},
        {{u"/home/a.bin"}, false, u"/home/a.bin"},
        {{u"/home/a.bin"}, true, std::nullopt},
    };
    // The first parameter that is no switch wins, so "b.bin" after "a.bin" is ignored.
    for (const auto& c : cases)
        EXPECT_EQ(documentArgument(c.parameters, c.slashIsSwitch), c.document);
}

// Paths and texts cross between the shells' UTF-16 and the framework's UTF-8:
// Hangul, a character beyond the BMP and the bad sequences a file name can hold.
TEST(ShellRules, Utf16AndUtf8)
{
    // The fourth case sits on the borders of the encoding: U+07FF is the last character of two
    // bytes, U+0800 the first of three and U+FFFF the last of three. The fifth needs four bytes
    // and a surrogate pair.
    const struct
    {
        std::u16string utf16;
        std::string utf8;
    } roundTrips[] = {
        {u"", ""},
        {u"/tmp/a.bin", "/tmp/a.bin"},
        {u"제목 없음", "\xEC\xA0\x9C\xEB\xAA\xA9 \xEC\x97\x86\xEC\x9D\x8C"},
        {u"\u00E9\u07FF\u0800\uFFFF", "\xC3\xA9\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF"},
        {u"\U0001F600", "\xF0\x9F\x98\x80"},
    };
    for (const auto& c : roundTrips) {
        EXPECT_EQ(toUtf8(c.utf16), c.utf8);
        EXPECT_EQ(fromUtf8(c.utf8), c.utf16);
    }

    // Each byte that cannot be used gives one U+FFFD of its own, so an encoded surrogate of three
    // bytes gives three. Decoding then goes on, as the "b" after the bad byte shows.
    const struct
    {
        std::string utf8;
        std::u16string utf16;
    } badBytes[] = {
        {"a\xFF\x62", u"a\uFFFDb"},                        // no character begins so
        {"\xC0\xAF", u"\uFFFD\uFFFD"},                     // an overlong '/'
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},           // a surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"}, // beyond U+10FFFF
        {"\xE2\x82", u"\uFFFD\uFFFD"},                     // cut short
    };
    for (const auto& c : badBytes)
        EXPECT_EQ(fromUtf8(c.utf8), c.utf16) << c.utf8;
    // A surrogate without its pair.
    EXPECT_EQ(toUtf8(std::u16string(1, char16_t(0xD800)) + u"a"), "\xEF\xBF\xBD\x61");
    // A low surrogate with nothing before it to pair with, at the very end, where the bytes for
    // U+FFFD must still be written.
    EXPECT_EQ(toUtf8(u"a" + std::u16string(1, char16_t(0xDC00))), "a\xEF\xBF\xBD");
}

} // namespace

namespace {

TEST(ShellRules, ARegistryStringEndsAtItsFirstNulOrItsLastWholeUnit)
{
    // The bytes are UTF-16 with the low byte first: 1C C8 is U+C81C. Lengths are given explicitly
    // because a std::string made from a literal alone would end at the first NUL.
    const struct
    {
        std::string bytes;
        std::u16string text;
    } cases[] = {
        {std::string("a\0b\0\0\0", 6), u"ab"},
        {std::string("a\0b\0", 4), u"ab"}, // stored without its NUL
        {std::string("a\0b", 3), u"a"},    // an odd last byte is no unit
        {std::string("a\0\0\0b\0", 6), u"a"},
        {std::string("\x1C\xC8\xA9\xBB", 4), u"\uC81C\uBBA9"},
        {std::string("\x3D\xD8\x00\xDE", 4), u"\U0001F600"},
        {std::string("\x3D\xD8", 2), std::u16string(1, char16_t(0xD83D))}, // kept as it is
        {"", u""},
        {std::string("\0\0", 2), u""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(registryText(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size()),
                  c.text)
            << c.bytes.size() << " bytes";
}

} // namespace
