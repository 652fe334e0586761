// The example plan (plans/acceptance.toml) as the tests run it on the
// simulated board: its soak shortened to `soak` seconds, its stream without the
// worst quarter second (the tests' board ends every transfer at once, so the
// stream lasts less than one of its intervals), and the file it makes in the
// test's folder. Written beside that file; its path.
#pragma once

#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace kelm::test {

inline std::string exampleTestPlan(const std::filesystem::path& source, const std::filesystem::path& folder,
                                   const std::string& soak)
{
    std::ifstream in(source, std::ios::binary);
    std::string plan{std::istreambuf_iterator<char>(in), {}};
    EXPECT_FALSE(plan.empty()) << source;
    const auto replace = [&](const std::string& from, const std::string& to) {
        const std::size_t at = plan.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos)
            plan.replace(at, from.size(), to);
    };
    replace("options = { pattern = \"prbs\", bytes = \"2000000\", endless = 60, interval = 1 }",
            "options = { pattern = \"prbs\", bytes = \"2000000\", endless = " + soak + ", interval = 1 }");
    replace("limits = { min_mb_per_s = 400, min_interval_mb_per_s = 200 }",
            "limits = { min_mb_per_s = 400 }");
    // A TOML literal string: a Windows path's backslashes stay as they are.
    const std::string file = "'" + utf8Path(folder / "acceptance-stream.bin") + "'";
    replace("path = \"acceptance-stream.bin\"", "path = " + file);
    replace("file = \"acceptance-stream.bin\"", "file = " + file);
    const std::filesystem::path path = folder / "acceptance.toml";
    std::ofstream(path, std::ios::binary) << plan;
    return utf8Path(path);
}

} // namespace kelm::test
