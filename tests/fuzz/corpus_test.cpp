// Each fuzz target over its seed corpus and its regression inputs: every file
// must keep the reader's promises, as under libFuzzer. A target without seeds
// fails, so that no reader goes unreplayed.
#include "fuzz/fuzz_target.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace kelm::fuzz {
// A target by its name in the tests' messages.
void PrintTo(const Target& target, std::ostream* out)
{
    *out << target.name;
}
} // namespace kelm::fuzz

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> filesIn(const fs::path& folder)
{
    std::vector<fs::path> files;
    if (fs::is_directory(folder))
        for (const fs::directory_entry& e : fs::directory_iterator(folder))
            if (e.is_regular_file())
                files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
}

class ReaderCorpus : public ::testing::TestWithParam<kelm::fuzz::Target>
{
protected:
    static void SetUpTestSuite() { kelm::fuzz::throwWhenBroken(); }
};

TEST_P(ReaderCorpus, EveryFileKeepsTheReadersPromises)
{
    const kelm::fuzz::Target& target = GetParam();
    const fs::path root = KELM_FUZZ_DIR;
    const std::vector<fs::path> seeds = filesIn(root / "corpus" / target.name);
    EXPECT_FALSE(seeds.empty()) << "no seed in " << (root / "corpus" / target.name);
    std::vector<fs::path> files = seeds;
    const std::vector<fs::path> regressions = filesIn(root / "regressions" / target.name);
    files.insert(files.end(), regressions.begin(), regressions.end());
    for (const fs::path& file : files) {
        std::ifstream in(file, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), {}};
        try {
            target.run(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        } catch (const kelm::fuzz::BrokenPromise& e) {
            ADD_FAILURE() << fs::relative(file, root).string() << ": " << e.what;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Fuzz, ReaderCorpus, ::testing::ValuesIn(kelm::fuzz::targets()),
                         [](const ::testing::TestParamInfo<kelm::fuzz::Target>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
