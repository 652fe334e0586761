// The man page against the program: whatever kelm-bench's --help and each
// command's --help list (commands, options, arguments) is in the page as man
// shows it, each command's own under that command's heading; and the page names
// no option that the program does not have. The page is read as `man -l` renders
// it, so that a roff mistake that hides a word fails too.
#include "tests/cli/bench_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace kelm::test {
namespace {

// What one --help lists, by CLI11's sections: a heading ends with a colon at the
// margin ("Options:", or a group's own name), an entry starts two blanks in, its
// description (also on the lines below) further in.
struct Help
{
    std::vector<std::string> options;     // "-o", "--out", ...
    std::vector<std::string> positionals; // "FILE", ...
    std::vector<std::string> commands;    // "send", ...
};

Help parseHelp(const std::string& text)
{
    Help help;
    std::vector<std::string>* section = nullptr;
    for (const std::string& line : linesOf(text)) {
        if (line.empty())
            continue;
        if (line[0] != ' ') {
            section = line.back() != ':'       ? nullptr
                      : line == "Positionals:" ? &help.positionals
                      : line == "Subcommands:" ? &help.commands
                                               : &help.options;
            continue;
        }
        if (!section || line.size() < 3 || line.compare(0, 2, "  ") != 0 || line[2] == ' ')
            continue;
        const std::string first = line.substr(2, line.find(' ', 2) - 2);
        if (section != &help.options) {
            section->push_back(first);
            continue;
        }
        if (first[0] != '-')
            continue;
        // "-o,--out": each of the names.
        for (std::size_t at = 0; at <= first.size();) {
            const std::size_t comma = std::min(first.find(',', at), first.size());
            section->push_back(first.substr(at, comma - at));
            at = comma + 1;
        }
    }
    return help;
}

// The page as man renders it, one line per paragraph line, its dashes plain.
std::vector<std::string> renderedPage(const BenchProcess& bench)
{
    const std::string out = bench.file("page.txt"), err = bench.file("man.err");
    const std::string command = "MANWIDTH=1000 man -l '" KELM_MAN_PAGE "' > '" + out + "' 2> '" + err + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << readWhole(err);
    std::string text = readWhole(out);
    for (const char* dash : {"\u2010", "\u2011", "\u2212"})
        for (std::size_t at; (at = text.find(dash)) != std::string::npos;)
            text.replace(at, std::string(dash).size(), "-");
    return linesOf(text);
}

std::size_t indentOf(const std::string& line)
{
    return line.find_first_not_of(' ');
}

// The page's parts by heading: a section's heading stands at the margin, a
// subsection's three blanks in, the text seven in. Each part holds its text up
// to the next heading; a subsection is named "SECTION/heading".
std::map<std::string, std::string> partsOf(const std::vector<std::string>& page)
{
    std::map<std::string, std::string> parts;
    std::string section, part;
    for (const std::string& line : page) {
        const std::size_t indent = indentOf(line);
        if (indent == std::string::npos)
            continue;
        if (indent == 0) {
            section = part = line;
            continue;
        }
        if (indent <= 3) {
            part = section + "/" + line.substr(indent);
            continue;
        }
        parts[part] += line + "\n";
        if (part != section)
            parts[section] += line + "\n";
    }
    return parts;
}

// The word stands alone: not part of a longer option or word.
bool namesWord(const std::string& text, const std::string& word)
{
    const std::string escaped = std::regex_replace(word, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
    return std::regex_search(text, std::regex("(^|[^A-Za-z0-9_-])" + escaped + "($|[^A-Za-z0-9_-])"));
}

std::string joined(const std::vector<std::string>& items)
{
    std::string out;
    for (const std::string& item : items)
        out += (out.empty() ? "" : ", ") + item;
    return out;
}

// Every command's help, found from the program's own help, its subcommands' too.
class BenchManual : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (std::system("command -v man > /dev/null 2>&1") != 0)
            GTEST_SKIP()
                << "man is not installed (scripts/deps.sh test installs man-db): the page is not read";
        m_top = helpOf({});
        ASSERT_FALSE(m_top.commands.empty()) << "kelm-bench --help lists no command";
        std::vector<std::vector<std::string>> pending;
        for (const std::string& name : m_top.commands)
            pending.push_back({name});
        while (!pending.empty()) {
            const std::vector<std::string> path = pending.back();
            pending.pop_back();
            Help help = helpOf(path);
            ASSERT_FALSE(help.options.empty()) << "no option in the help of " << joinedPath(path);
            for (const std::string& name : help.commands) {
                std::vector<std::string> deeper = path;
                deeper.push_back(name);
                pending.push_back(deeper);
            }
            m_commands[joinedPath(path)] = help;
        }
        m_parts = partsOf(renderedPage(m_bench));
    }

    Help helpOf(std::vector<std::string> path)
    {
        path.push_back("--help");
        const BenchResult r = m_bench.run(path);
        EXPECT_EQ(r.status, 0) << r.err;
        return parseHelp(r.out);
    }

    static std::string joinedPath(const std::vector<std::string>& path)
    {
        std::string out;
        for (const std::string& word : path)
            out += (out.empty() ? "" : " ") + word;
        return out;
    }

    BenchProcess m_bench;
    Help m_top;
    std::map<std::string, Help> m_commands;
    std::map<std::string, std::string> m_parts;
};

TEST_F(BenchManual, EveryOptionOfTheProgramIsUnderOptions)
{
    ASSERT_TRUE(m_parts.count("OPTIONS")) << "the page has no OPTIONS section";
    std::vector<std::string> missing;
    for (const std::string& option : m_top.options)
        if (!namesWord(m_parts["OPTIONS"], option))
            missing.push_back(option);
    EXPECT_TRUE(missing.empty()) << "not under OPTIONS: " << joined(missing);
}

TEST_F(BenchManual, EveryCommandHasItsHeadingWithItsOptionsAndArguments)
{
    const std::set<std::string> everywhere(m_top.options.begin(), m_top.options.end());
    for (const auto& [command, help] : m_commands) {
        const auto part = m_parts.find("COMMANDS/" + command);
        if (part == m_parts.end()) {
            ADD_FAILURE() << "no heading \"" << command << "\" under COMMANDS";
            continue;
        }
        std::vector<std::string> missing;
        for (const std::string& option : help.options)
            if (!everywhere.count(option) && !namesWord(part->second, option))
                missing.push_back(option);
        for (const std::string& argument : help.positionals)
            if (!namesWord(part->second, argument))
                missing.push_back(argument);
        EXPECT_TRUE(missing.empty()) << "not under COMMANDS, " << command << ": " << joined(missing);
    }
}

TEST_F(BenchManual, ThePageNamesNoOptionThatTheProgramLacks)
{
    std::set<std::string> known(m_top.options.begin(), m_top.options.end());
    for (const auto& [command, help] : m_commands)
        known.insert(help.options.begin(), help.options.end());
    std::set<std::string> unknown;
    const std::regex longOption("(^|[^A-Za-z0-9_-])(--[a-z0-9][a-z0-9-]*)");
    for (const auto& [name, text] : m_parts)
        for (auto it = std::sregex_iterator(text.begin(), text.end(), longOption);
             it != std::sregex_iterator(); ++it)
            if (!known.count((*it)[2].str()))
                unknown.insert((*it)[2].str());
    EXPECT_TRUE(unknown.empty()) << "the page names options that kelm-bench does not have: "
                                 << joined({unknown.begin(), unknown.end()});
}

// The reading of a help itself: what a change of CLI11's layout would break
// without a word (a help read as empty would pass every test above).
TEST(BenchManualHelp, ReadsOptionsArgumentsAndCommandsByTheirSections)
{
    const Help help = parseHelp("turn a log into HTML\n"
                                "Usage: kelm-bench report [OPTIONS] LOG\n"
                                "\n"
                                "Positionals:\n"
                                "  LOG TEXT REQUIRED           the log\n"
                                "\n"
                                "Options:\n"
                                "  -h,--help                   Print this help message and exit\n"
                                "  --pattern TEXT:PATTERN REQUIRED\n"
                                "                              ramp32, ramp16 or file:PATH\n"
                                "\n"
                                "Identity of the board:\n"
                                "  --serial TEXT               the board's serial number\n"
                                "\n"
                                "Subcommands:\n"
                                "  send                        fill the buffer\n");
    EXPECT_EQ(help.options, (std::vector<std::string>{"-h", "--help", "--pattern", "--serial"}));
    EXPECT_EQ(help.positionals, std::vector<std::string>{"LOG"});
    EXPECT_EQ(help.commands, std::vector<std::string>{"send"});
}

TEST(BenchManualHelp, AWordCountsOnlyWhole)
{
    EXPECT_TRUE(namesWord("  --for SECONDS\n", "--for"));
    EXPECT_TRUE(namesWord("[--for SECONDS]", "--for"));
    EXPECT_FALSE(namesWord("--format", "--for"));
    EXPECT_FALSE(namesWord("--max-logged", "--max"));
    EXPECT_TRUE(namesWord("Stream FILE in pieces", "FILE"));
    EXPECT_FALSE(namesWord("a FILENAME", "FILE"));
}

} // namespace
} // namespace kelm::test
