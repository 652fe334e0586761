// kelm-bench's --json summary, as the tests read it.
#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace kelm::test {

// The one line of JSON that a run printed, as an object (empty when it is none).
inline nlohmann::json jsonOf(const std::string& out)
{
    EXPECT_EQ(out.find('\n'), out.size() - 1) << "one line: " << out;
    const nlohmann::json doc = nlohmann::json::parse(out, nullptr, false);
    EXPECT_TRUE(doc.is_object()) << out;
    return doc.is_object() ? doc : nlohmann::json::object();
}

} // namespace kelm::test
