// kelm-bench's --json summary, as the tests read it.
#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace kelm::test {

// The one line of JSON that a run printed, as an object (empty when it is none).
inline nlohmann::json jsonOf(const std::string& out)
{
    EXPECT_EQ(out.find('\n'), out.size() - 1) << "one line: " << out;
    const nlohmann::json doc = nlohmann::json::parse(out, nullptr, false);
    EXPECT_TRUE(doc.is_object()) << out;
    return doc.is_object() ? doc : nlohmann::json::object();
}

// A command line and the status and exit status it ends with.
struct EndingCase
{
    const char* what;
    std::vector<std::string> args;
    const char* status;
    int exit;
};

} // namespace kelm::test
