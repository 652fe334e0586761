// The lab record's parts: the command line quoted for a shell, a file's SHA-256
// and size, and on Windows a file's version from its version resource (the
// program's own, beside the test).
#include "core/lab_record.h"

#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {

TEST(LabRecord, TheCommandLineReadsBackIntoTheSameWords)
{
    const struct
    {
        std::vector<std::string> args;
        const char* line;
    } cases[] = {
        {{"kelm-bench", "send", "--bytes", "0x2000000"}, "kelm-bench send --bytes 0x2000000"},
        {{"kelm-bench", "stream", "my file.bin"}, "kelm-bench stream 'my file.bin'"},
        {{"kelm-bench", "stream", "it's"}, "kelm-bench stream 'it'\\''s'"},
        {{"kelm-bench", "stream", ""}, "kelm-bench stream ''"},
        {{"kelm-bench", "--log", "$(rm -rf x)"}, "kelm-bench --log '$(rm -rf x)'"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kelm::quotedCommandLine(c.args), c.line);
}

TEST(LabRecord, APasswordInADatabaseUrlOrConnectionStringIsMasked)
{
    const std::pair<const char*, const char*> cases[] = {
        {"postgresql://kim:s3cret@lab-db/kelm", "postgresql://kim:***@lab-db/kelm"},
        {"--db=postgres://kim:p@ss:w@rd@lab-db:5432/kelm?sslmode=require",
         "--db=postgres://kim:***@lab-db:5432/kelm?sslmode=require"},
        {"postgresql://lab-db/kelm?user=kim&password=s3cret&sslmode=require",
         "postgresql://lab-db/kelm?user=kim&password=***&sslmode=require"},
        {"host=lab-db password=s3cret dbname=kelm", "host=lab-db password=*** dbname=kelm"},
        {"host=lab-db PASSWORD = 'it\\'s a \\\\secret' dbname=kelm",
         "host=lab-db PASSWORD = *** dbname=kelm"},
        {"postgresql://kim@lab-db/kelm", "postgresql://kim@lab-db/kelm"}, // no password: nothing to mask
        {"postgresql://lab-db/kelm", "postgresql://lab-db/kelm"},
        {"postgresql://kim:@lab-db/kelm", "postgresql://kim:@lab-db/kelm"}, // an empty one
        {"nopassword=x", "nopassword=x"},                                   // another word
        {"/data/pass:word@2/records", "/data/pass:word@2/records"},         // a path, not a URL
        {"", ""},
    };
    for (const auto& [text, masked] : cases)
        EXPECT_EQ(kelm::maskedSecrets(text), masked) << text;
    EXPECT_EQ(kelm::quotedCommandLine(kelm::maskedSecrets(std::vector<std::string>{
                  "kelm-bench", "lab", "push", "--db", "postgresql://kim:s3cret@lab-db/kelm"})),
              "kelm-bench lab push --db 'postgresql://kim:***@lab-db/kelm'");
}

TEST(LabRecord, AFilesDigestAndSize)
{
    const std::filesystem::path dir = kelm::test::makeScratchFolder("kelm-lab-");
    const std::string path = (dir / "driver.bin").string();
    std::ofstream(path, std::ios::binary) << std::string(3000000, 'a'); // more than one read
    std::uint64_t size = 0;
    std::string error;
    // sha256 of 3,000,000 'a' bytes.
    EXPECT_EQ(kelm::fileSha256(path, size, error),
              "2a152c894398719c0570f83fac34ac03a0f6e8e474b995c2403aa5434f7b9dd4");
    EXPECT_EQ(size, 3000000u);
    EXPECT_EQ(kelm::fileSha256((dir / "missing").string(), size, error), "");
    EXPECT_NE(error.find("cannot open"), std::string::npos);
    std::filesystem::remove_all(dir);
}

#if defined(_WIN32)
TEST(LabRecord, TheFileVersionOfTheProgramFromItsVersionResource)
{
    wchar_t self[MAX_PATH];
    ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
    const std::filesystem::path program = std::filesystem::path(self).parent_path() / "Kelm_Test.exe";
    const std::u8string name = program.u8string();
    EXPECT_EQ(kelm::fileVersion(std::string(name.begin(), name.end())), KELM_FILE_VERSION);
    EXPECT_EQ(kelm::fileVersion(std::string(name.begin(), name.end()) + ".missing"), "");
}
#endif

} // namespace
