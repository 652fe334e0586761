// The acceptance plan read from TOML: a plan that is right as a whole, and every
// way of being wrong refused with the file, line and column of the fault.
#include "core/plan.h"

#include <gtest/gtest.h>

namespace kelm::plan {
namespace {

using Kind = OptionDeclaration::Kind;

// A catalog of the commands' kinds of options and measurements, as a front end declares them.
const Catalog& catalog()
{
    static const Catalog c = {
        {"verify",
         {{"pattern", Kind::Text, false, true},
          {"bytes", Kind::Hex, false, true},
          {"width16", Kind::Flag, false, false},
          {"repeat", Kind::Count, false, false}},
         {{"bad_words", "", ""}, {"bit_error_rate", "", ""}, {"lines_not_exercised", "", ""}}},
        {"send",
         {{"pattern", Kind::Text, false, true},
          {"bytes", Kind::Hex, false, true},
          {"endless", Kind::Number, false, false}},
         {{"mb_per_s", "MB/s", ""},
          {"interval_min_mb_per_s", "MB/s", "endless"},
          {"idle_gap_p99_s", "s", "endless"},
          {"idle_gap_max_s", "s", "endless"}}},
        {"dma-size", {{"size", Kind::Hex, true, false}}, {{"dma_size", "bytes", ""}}},
        {"stream", {{"file", Kind::Text, true, true}}, {{"mb_per_s", "MB/s", ""}}},
    };
    return c;
}

const char kGood[] = R"(name = "incoming"
version = "3"

[[step]]
name = "lines, prbs"
command = "verify"
options = { pattern = "prbs", bytes = "1000000", repeat = 4, width16 = false }
limits = { max_bad_words = 0, all_lines_exercised = true }
retries = 1
critical = true

[[step]]
name = "soak"
command = "send"
options = { pattern = "prbs", bytes = "2000000", endless = 600 }
limits = { min_mb_per_s = 6000, max_idle_gap_p99_s = 0.0001, min_interval_mb_per_s = 5000 }
marginal = { min_mb_per_s = 6200 }
timeout = 2.5

[[step]]
name = "stream"
command = "stream"
options = { file = "-odd name.bin" }
)";

TEST(PlanParse, APlanIsReadWholeInTheFilesOrder)
{
    const PlanParse p = parsePlan(kGood, "incoming.toml", catalog());
    ASSERT_FALSE(p.error) << p.error->text();
    const Plan& plan = *p.plan;
    EXPECT_EQ(plan.name, "incoming");
    EXPECT_EQ(plan.version, "3");
    EXPECT_EQ(plan.text, kGood);
    EXPECT_EQ(plan.sha256.size(), 64u);
    ASSERT_EQ(plan.steps.size(), 3u);

    const Step& lines = plan.steps[0];
    EXPECT_EQ(lines.command, "verify");
    EXPECT_EQ(lines.retries, 1u);
    EXPECT_TRUE(lines.critical);
    EXPECT_EQ(lines.at.line, 4u);
    // The options and limits as written, not as toml++ sorts its keys.
    EXPECT_EQ(optionsJson(lines).dump(),
              R"({"pattern":"prbs","bytes":"1000000","repeat":4,"width16":false})");
    ASSERT_EQ(lines.limits.size(), 2u);
    EXPECT_EQ(lines.limits[0].key, "max_bad_words");
    EXPECT_EQ(lines.limits[1].key, "all_lines_exercised");
    EXPECT_EQ(
        stepArguments(lines, catalog()),
        (std::vector<std::string>{"verify", "--pattern", "prbs", "--bytes", "1000000", "--repeat", "4"}));

    const Step& soak = plan.steps[1];
    ASSERT_EQ(soak.limits.size(), 3u);
    EXPECT_EQ(soak.limits[0].key, "min_mb_per_s");
    EXPECT_EQ(soak.limits[0].value, 6000.0);
    EXPECT_EQ(soak.limits[0].marginal, 6200.0);
    EXPECT_EQ(soak.limits[1].value, 0.0001);
    EXPECT_FALSE(soak.limits[1].marginal);
    EXPECT_EQ(soak.timeout, 2.5);
    EXPECT_EQ(stepArguments(soak, catalog()),
              (std::vector<std::string>{"send", "--pattern", "prbs", "--bytes", "2000000", "--endless", "600",
                                        "--timeout", "2.5"}));
    // The argument after "--", so that a name that starts with "-" stays a name.
    EXPECT_EQ(stepArguments(plan.steps[2], catalog()),
              (std::vector<std::string>{"stream", "--", "-odd name.bin"}));
}

struct BadPlan
{
    const char* what;
    std::string text;
    unsigned line, column;
    const char* says;
};

const std::string kHead = "name = \"p\"\nversion = \"1\"\n[[step]]\nname = \"s\"\n";
const std::string kFileHead = "name = \"p\"\nversion = \"1\"\n[[file]]\n";

TEST(PlanParse, CharactersBeyondAsciiAreReadInStringsAndComments)
{
    const std::string text =
        "\xEF\xBB\xBF# \xec\x9d\xb8\xec\x88\x98 \xc3\xa9\nname = \"\xec\x9d\xb8\xec\x88\x98\"\n"
        "version = '\xc3\xa9'\n[[step]]\nname = \"\"\"a \"\xc3\xa9\" \\\"\xc3\xa9\"\"\"\"\"\n"
        "command = '''dma-size'''  # \xe2\x80\x83\n";
    const PlanParse p = parsePlan(text, "plan.toml", catalog());
    ASSERT_TRUE(p.plan) << p.error->text();
    EXPECT_EQ(p.plan->name, "\xec\x9d\xb8\xec\x88\x98");
    EXPECT_EQ(p.plan->version, "\xc3\xa9");
    ASSERT_EQ(p.plan->steps.size(), 1u);
    EXPECT_EQ(p.plan->steps[0].name, "a \"\xc3\xa9\" \"\xc3\xa9\"\"");

    // A line-ending backslash and its blanks, then ASCII before the character.
    const PlanParse joined = parsePlan(
        "name = \"\"\"a \\\n  \n b\xc3\xa9 \\\\\xc3\xa9\"\"\"\nversion = \"1\"\n[[step]]\nname = \"s\"\n"
        "command = \"dma-size\"\n",
        "plan.toml", catalog());
    ASSERT_TRUE(joined.plan) << joined.error->text();
    EXPECT_EQ(joined.plan->name, "a b\xc3\xa9 \\\xc3\xa9");
}

TEST(PlanParse, EveryFaultIsRefusedWithItsLineAndColumn)
{
    const BadPlan cases[] = {
        {"TOML that does not parse", "name = \"p\"\nversion = = 1\n", 2, 11, ""},
        {"an unknown top key", "name = \"p\"\nversion = \"1\"\nowner = \"x\"\n", 3, 1,
         "unknown key \"owner\""},
        {"no name", "version = \"1\"\n[[step]]\nname = \"s\"\ncommand = \"dma-size\"\n", 1, 1, "no name"},
        {"no step", "name = \"p\"\nversion = \"1\"\n", 1, 1, "no step"},
        {"an unknown command", kHead + "command = \"frobnicate\"\n", 5, 11, "unknown command \"frobnicate\""},
        {"an unknown option",
         kHead + "command = \"verify\"\noptions = { pattern = \"prbs\", paterrn = \"x\" }\n", 6, 31,
         "unknown option \"paterrn\" of verify"},
        {"an option spelt with -",
         kHead + "command = \"verify\"\noptions = { pattern = \"prbs\", bytes = \"10\", \"max-bad-words\" = "
                 "1 }\n",
         6, 45, "write - as _"},
        {"a hexadecimal length as an integer",
         kHead + "command = \"verify\"\noptions = { pattern = \"prbs\", bytes = 1000 }\n", 6, 39,
         "bytes = \"1000\""},
        {"a flag as a string",
         kHead +
             "command = \"verify\"\noptions = { pattern = \"prbs\", bytes = \"10\", width16 = \"yes\" }\n",
         6, 55, "width16 is true or false"},
        {"a negative count",
         kHead + "command = \"verify\"\noptions = { pattern = \"prbs\", bytes = \"10\", repeat = -1 }\n", 6,
         54, "a negative one"},
        {"a required option left out", kHead + "command = \"verify\"\noptions = { pattern = \"prbs\" }\n", 6,
         1, "lacks the option bytes"},
        {"the step's timeout among the options", kHead + "command = \"verify\"\noptions = { timeout = 3 }\n",
         6, 13, "key of the step"},
        {"the board's identity among the options",
         kHead + "command = \"verify\"\noptions = { serial = \"x\" }\n", 6, 13, "accept command line"},
        {"an unknown key of a step", kHead + "command = \"verify\"\nretry = 2\n", 6, 1,
         "unknown key \"retry\""},
        {"an unknown limit",
         kHead + "command = \"verify\"\noptions = { pattern = \"prbs\", bytes = \"10\" }\nlimits = { "
                 "max_bad_bytes = 0 }\n",
         7, 12, "unknown limit \"max_bad_bytes\""},
        {"a limit on what the command does not measure",
         kHead + "command = \"verify\"\noptions = { pattern = \"prbs\", bytes = \"10\" }\nlimits = { "
                 "min_mb_per_s = 5 }\n",
         7, 12, "which verify does not measure"},
        {"a limit on what only an endless send measures",
         kHead + "command = \"send\"\noptions = { pattern = \"prbs\", bytes = \"10\" }\nlimits = { "
                 "max_idle_gap_s = 1 }\n",
         7, 12, "only with the option endless"},
        {"a limit that is false",
         kHead + "command = \"verify\"\noptions = { pattern = \"prbs\", bytes = \"10\" }\nlimits = { "
                 "all_lines_exercised = false }\n",
         7, 34, "checks nothing"},
        {"a negative limit",
         kHead + "command = \"verify\"\noptions = { pattern = \"prbs\", bytes = \"10\" }\nlimits = { "
                 "max_bad_words = -1 }\n",
         7, 28, "0 or more"},
        {"a marginal band without its limit",
         kHead + "command = \"send\"\noptions = { pattern = \"prbs\", bytes = \"10\" }\nlimits = { "
                 "min_mb_per_s = 5 }\nmarginal = { max_idle_gap_s = 1 }\n",
         8, 14, "has no limit"},
        {"a marginal band on the failing side",
         kHead + "command = \"send\"\noptions = { pattern = \"prbs\", bytes = \"10\" }\nlimits = { "
                 "min_mb_per_s = 5 }\nmarginal = { min_mb_per_s = 4 }\n",
         8, 29, "failing side"},
        {"a marginal band of a limit that only passes or fails",
         kHead + "command = \"verify\"\noptions = { pattern = \"prbs\", bytes = \"10\" }\nlimits = { "
                 "all_lines_exercised = true }\nmarginal = { all_lines_exercised = 1 }\n",
         8, 14, "no marginal band"},
        {"a DMA size compared with none set",
         kHead + "command = \"dma-size\"\nlimits = { dma_size = true }\n", 6, 12, "sets none"},
        {"retries beyond the most",
         kHead + "command = \"verify\"\noptions = { pattern = \"prbs\", bytes = \"10\" }\nretries = 101\n", 7,
         11, "retries is a count"},
        {"a timeout of 0",
         kHead + "command = \"verify\"\noptions = { pattern = \"prbs\", bytes = \"10\" }\ntimeout = 0\n", 7,
         11, "timeout is a number"},
        {"two steps of one name",
         kHead + "command = \"dma-size\"\n[[step]]\nname = \"s\"\ncommand = \"dma-size\"\n", 7, 8,
         "a second step"},
        {"step as a table", "name = \"p\"\nversion = \"1\"\n[step]\nname = \"s\"\n", 3, 2, "array of tables"},
        {"bytes that are not UTF-8", "name = \"p\xff\"\n", 1, 9, ""},
        {"a character beyond ASCII for a value", "name = \"p\"\nversion = \xc3\xa9\n", 2, 11,
         "beyond ASCII outside any string or comment"},
        {"a character beyond ASCII where TOML takes a blank", "name =\xca\xa7\"p\"\n", 1, 7,
         "beyond ASCII outside any string or comment"},
        {"a character beyond ASCII after a multi-line string", "name = \"\"\"a\"\"\"\"\"\n\xe2\x80\x83 = 1\n",
         2, 1, "beyond ASCII outside any string or comment"},
        {"a character beyond ASCII after a backslash in a multi-line string",
         "name = \"\"\"a\\\xef\xbb\xbb\"\"\"\n", 1, 13, "after a backslash"},
        {"a character beyond ASCII after the blanks of a line-ending backslash",
         "name = \"\"\"a\\  \r\n \n\t\xe2\x80\x83"
         "b\"\"\"\n",
         3, 2, "a line-ending backslash takes"},
        {"a character beyond ASCII after the backslash of a key", "\"\"\"[ep\\\xef\xbb\xbb\\\\\\\\", 1, 8,
         "after a backslash"},
        {"a quote after a dot among values", "name = \"p\"\nversion = [1.'\xc3\xa9']\n", 2, 14,
         "a quote where TOML begins no string"},
        {"a quote within a bare value after brackets", "name = \"p\"\nversion = [-[['\xc3\xa9']]]\n", 2, 15,
         "a quote where TOML begins no string"},
        {"a quote within a value", "name = 7\"\xc4\xb7\"\n", 1, 9, "a quote where TOML begins no string"},
        {"a quote within a key", "na\"me\" = \"p\"\n", 1, 3, "a quote where TOML begins no string"},
        {"a file without a path", kFileHead + "pattern = \"prbs\"\nbytes = \"10\"\n", 3, 1, "has no path"},
        {"a file without bytes", kFileHead + "path = \"s.bin\"\npattern = \"prbs\"\n", 3, 1, "has no bytes"},
        {"a file's unknown key", kFileHead + "path = \"s.bin\"\nendless = 3\n", 5, 1,
         "unknown key \"endless\" of a file"},
        {"a file's bytes as an integer", kFileHead + "path = \"s.bin\"\npattern = \"prbs\"\nbytes = 16\n", 6,
         9, "write it as a string"},
        {"two files at one path",
         kFileHead + "path = \"s.bin\"\npattern = \"ff\"\nbytes = \"4\"\n[[file]]\npath = \"s.bin\"\n", 8, 8,
         "a second file"},
    };
    for (const BadPlan& c : cases) {
        SCOPED_TRACE(c.what);
        const PlanParse p = parsePlan(c.text, "plan.toml", catalog());
        ASSERT_TRUE(p.error) << c.text;
        EXPECT_FALSE(p.plan);
        EXPECT_EQ(p.error->at.line, c.line) << p.error->text();
        EXPECT_EQ(p.error->at.column, c.column) << p.error->text();
        EXPECT_NE(p.error->message.find(c.says), std::string::npos) << p.error->text();
        EXPECT_EQ(p.error->text().rfind(
                      "plan.toml:" + std::to_string(c.line) + ":" + std::to_string(c.column) + ": ", 0),
                  0u)
            << p.error->text();
    }
}

} // namespace
} // namespace kelm::plan
