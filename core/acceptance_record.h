// The files of an acceptance run: the record (one JSON document, written whole
// under a name that no file has) and its JUnit XML, in the form of Apache Ant's
// JUnit task, which CI servers read.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <string>

namespace kelm::plan {

// "SN-1-20240501T120000.123Z.json": the serial (or "unknown"), then the UTC start
// to the millisecond. Characters that a file name on Windows or Linux cannot
// hold, and blanks, become "_".
std::string recordFileName(const nlohmann::ordered_json& serial,
                           std::chrono::system_clock::time_point utcStart);

// The first of path, path-2, path-3... (kelm::numberedPath) at which nothing is.
std::string firstFreePath(const std::string& path);

struct WrittenFile
{
    bool ok = false;
    std::string path;  // where it went (the numbered name it took)
    std::string error; // why not, when not ok
};

// Writes the text under a temporary name beside `path`, puts it on the disk and
// then names it: with `replace`, `path` itself; without, the first of path,
// path-2... that no file has, taken in one step so that nothing is ever written
// over. A link, FIFO or folder at the temporary name's place is refused.
WrittenFile writeWhole(const std::string& path, const std::string& text, bool replace);

// The record as JUnit XML (Ant's form): one testsuite for the plan, its
// properties, one testcase per step with failure, error or skipped, then
// system-out with the steps' lines and system-err.
std::string junitXml(const nlohmann::ordered_json& record);

// Text that XML 1.0 takes in content and in quoted attributes: markup escaped,
// bytes that are not UTF-8 and characters that XML forbids replaced by U+FFFD.
std::string escapeXml(const std::string& text);

} // namespace kelm::plan
