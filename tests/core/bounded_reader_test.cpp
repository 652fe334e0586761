// The bounded reader that every reader of logs, records, plans and indexes
// shares: lines whatever pieces the bytes come in, a line beyond the bound
// known only by its length, and JSON refused before parsing when it is nested
// or wide beyond the bounds.
#include "core/bounded_reader.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

namespace kelm {
namespace {

struct Seen
{
    std::uint64_t number, bytes;
    std::string text;
    bool tooLong, ended;
    bool operator==(const Seen&) const = default;
};

std::vector<Seen> linesOf(const std::string& input, std::size_t piece, std::size_t bound)
{
    BoundedLineReader reader(bound);
    std::vector<Seen> seen;
    const auto each = [&](const BoundedLineReader::Line& l) {
        seen.push_back({l.number, l.bytes, std::string(l.text), l.tooLong, l.ended});
    };
    for (std::size_t at = 0; at < input.size(); at += piece)
        reader.feed(input.data() + at, std::min(piece, input.size() - at), each);
    reader.finish(each);
    return seen;
}

TEST(BoundedLineReader, GivesTheSameLinesWhateverPiecesTheBytesComeIn)
{
    const std::string input = "first\n\n" + std::string(20, 'x') + "\nfits 10..\n" + std::string(11, 'y') +
                              "\nlast, without its end";
    const std::vector<Seen> expected = {
        {1, 5, "first", false, true},     {2, 0, "", false, true}, {3, 20, "", true, true},
        {4, 9, "fits 10..", false, true}, {5, 11, "", true, true}, {6, 21, "", true, false},
    };
    for (std::size_t piece :
         {std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{10}, std::size_t{11}, input.size()})
        EXPECT_EQ(linesOf(input, piece, 10), expected) << "pieces of " << piece;
    EXPECT_EQ(linesOf(input, 3, 21).back(), (Seen{6, 21, "last, without its end", false, false}));
    EXPECT_TRUE(linesOf("", 1, 10).empty());
    EXPECT_EQ(linesOf("a\n", 1, 10).size(), 1u) << "no empty last line after the last line feed";
}

TEST(BoundedJson, NestingAndWidthBeyondTheBoundsAreRefusedUnparsedAndNamed)
{
    const ReadBounds bounds{1 << 20, 4, 3};
    const struct
    {
        std::string text;
        bool ok, refused;
        const char* error;
    } cases[] = {
        {"[[[[1]]]]", true, false, ""},
        {"[[[[[1]]]]]", false, true, "nested deeper than 4 levels"},
        {R"({"a":{"b":[{"c":0}]}})", true, false, ""},
        {R"({"a":{"b":[{"c":[0]}]}})", false, true, "nested deeper than 4 levels"},
        // Brackets and quotes within strings do not count.
        {R"(["[[[[[[", "\"[[[[[[[", "{{{{"])", true, false, ""},
        {R"({"a":1,"b":2,"c":3})", true, false, ""},
        {R"({"a":1,"b":2,"c":3,"d":4})", false, true, "an object of more than 3 members"},
        {R"({"a":[1,2,3,4,5,6,7,8,9]})", true, false, ""},
        {R"({"a":"x,y,z,w"})", true, false, ""},
        {"[1,2", false, false, "not JSON at byte 5"},
        {"[1e400]", false, false, "a number beyond the range of a double"},
        {"\"\xff\"", false, false, "not JSON at byte 2"},
    };
    for (const auto& c : cases) {
        const BoundedJson parsed = parseBoundedJson(c.text, bounds);
        EXPECT_EQ(parsed.ok(), c.ok) << c.text;
        EXPECT_EQ(parsed.refused, c.refused) << c.text;
        EXPECT_EQ(parsed.error, c.error) << c.text;
        if (!c.ok) {
            EXPECT_TRUE(parsed.value.is_null()) << c.text;
        }
    }
    EXPECT_EQ(parseBoundedJson(R"({"b":1,"a":2})").value.dump(), R"({"b":1,"a":2})") << "members in order";
    const BoundedJson wide = parseBoundedJson(std::string(100, ' '), ReadBounds{99, 4, 3});
    EXPECT_TRUE(wide.refused);
    EXPECT_EQ(wide.error, "longer than 99 bytes");
}

TEST(BoundedJson, TheDefaultBoundsTakeARunsRowsAndRefuseWhatWouldTakeTimeOrStack)
{
    EXPECT_TRUE(parseBoundedJson(std::string(64, '[') + std::string(64, ']')).ok());
    EXPECT_EQ(parseBoundedJson(std::string(100000, '[') + std::string(100000, ']')).error,
              "nested deeper than 64 levels");
    std::string members = "{";
    for (int i = 0; i < 5000; ++i)
        members += (i ? ",\"" : "\"") + std::to_string(i) + "\":0";
    EXPECT_EQ(parseBoundedJson(members + "}").error, "an object of more than 4096 members");
    // Values, each of which takes tens of bytes parsed, however few bytes of
    // text it has: a document within its bytes but not its values is refused.
    const ReadBounds five{1 << 20, 4, 3, 1 << 20, 5};
    EXPECT_TRUE(parseBoundedJson("[1,2,3,4]", five).ok());
    EXPECT_TRUE(parseBoundedJson(R"({"a":"[,{,,"})", five).ok()) << "commas in strings do not count";
    EXPECT_EQ(parseBoundedJson("[1,2,3,4,5]", five).error, "more than 5 values");
    EXPECT_EQ(parseBoundedJson("[[],[{}]]", five).error, "more than 5 values");
    std::string objects = "[{}";
    for (int i = 0; i < 2'000'000; ++i)
        objects += ",{}";
    const BoundedJson many = parseBoundedDocument(objects + "]");
    EXPECT_TRUE(many.refused);
    EXPECT_EQ(many.error, "more than 2000000 values");
    // Objects as wide as the bound, many of them, read whole with their members
    // in order (the parser's ordered object, which searches its members for
    // each key, would take seconds); a key given twice keeps its first place
    // and its last value, as with the library's own parser.
    std::string wide = "{";
    for (int i = 0; i < 4096; ++i)
        wide += (i ? ",\"" : "\"") + std::to_string(i) + "\":" + std::to_string(i);
    wide += "}";
    std::string array = "[" + wide;
    for (int i = 1; i < 100; ++i)
        array += "," + wide;
    const BoundedJson read = parseBoundedDocument(array + "]");
    ASSERT_TRUE(read.ok()) << read.error;
    ASSERT_EQ(read.value.size(), 100u);
    EXPECT_EQ(read.value[99].size(), 4096u);
    EXPECT_EQ(read.value[99].begin().key(), "0");
    EXPECT_EQ(std::prev(read.value[99].end()).key(), "4095");
    EXPECT_EQ(read.value[99]["4095"], 4095);
    const char* twice = R"({"b":1,"a":2,"b":[3],"c":{"d":4,"d":5}})";
    EXPECT_EQ(parseBoundedJson(twice).value.dump(), R"({"b":[3],"a":2,"c":{"d":5}})");
    EXPECT_EQ(parseBoundedJson(twice).value, nlohmann::ordered_json::parse(twice));
    EXPECT_EQ(byteSizeWords(1 << 20), "1 MiB");
    EXPECT_EQ(byteSizeWords(3072), "3 KiB");
    EXPECT_EQ(byteSizeWords(1), "1 byte");
    EXPECT_EQ(byteSizeWords(1000), "1000 bytes");
}

} // namespace
} // namespace kelm
