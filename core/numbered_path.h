// The names that a file takes beside a wanted one when that one is taken:
// "run.jsonl", "run-2.jsonl", "run-3.jsonl"... The window's run log and the
// records of acceptance plans number their files alike.
#pragma once

#include <string>

namespace kelm {

// The path with "-N" before the extension of its file's name (not of a folder's);
// number 1 (or 0) is the path itself.
inline std::string numberedPath(const std::string& path, unsigned number)
{
    if (number <= 1)
        return path;
    const std::size_t slash = path.find_last_of("/\\");
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || dot <= nameStart)
        dot = path.size();
    return path.substr(0, dot) + "-" + std::to_string(number) + path.substr(dot);
}

} // namespace kelm
