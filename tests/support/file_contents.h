// What a test reads back from the files the program wrote.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace kelm::test {

// The file's lines, without their line ends; none when it cannot be read.
inline std::vector<std::string> linesOf(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The Markdown table in a documentation file whose heading row starts with
// `heading`: its rows, each with its line end, to the first line that is no row
// of it; "" when there is none.
inline std::string markdownTable(const std::filesystem::path& path, const std::string& heading)
{
    std::string table;
    for (const std::string& line : linesOf(path)) {
        if (table.empty() && line.rfind(heading, 0) != 0)
            continue;
        if (line.rfind("|", 0) != 0)
            break;
        table += line + "\n";
    }
    return table;
}

} // namespace kelm::test
