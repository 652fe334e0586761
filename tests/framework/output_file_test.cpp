// Files written at a path that a user names: a regular file, or none yet, is
// written; anything else at the path is refused at once with the reason and left
// as it was. With Create::OnFirstWrite nothing is made or emptied before the
// first write.
#include "tests/support/fifo_guard.h"
#include "tests/support/scratch_folder.h"

#include "fw/output_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

using kelm::test::FifoGuard;

namespace {

namespace fs = std::filesystem;

// Each test works in a scratch folder of its own, opens an fw::OutputFile on a path and judges the
// outcome by reading the disk apart from it. The first test walks a table of paths to be refused
// in both creation modes; the second follows one path while it is left alone, rewritten and
// emptied. The calls go in the order open, write, close, and each tells of failure by returning
// false.
class OutputFileTest : public ::testing::Test
{
protected:
    std::string path(const std::string& name) const { return m_dir.file(name); }
    static std::string contents(const std::string& p)
    {
        std::ifstream in(p, std::ios::binary);
        // A file that cannot be opened reads as an empty string, just like an empty file.
        return {std::istreambuf_iterator<char>(in), {}};
    }

    kelm::test::ScratchFolder m_dir{"kelm_out_"};
};

TEST_F(OutputFileTest, AnythingButARegularFileIsRefusedAtOnceAndLeftAsItWas)
{
    FifoGuard fifo(path("fifo"));
    fs::create_directory(path("folder"));
    std::ofstream(path("target")) << "keep me";
    fs::create_symlink(path("target"), path("link"));
    // Nothing is ever made at "nowhere", so if it exists at the end, a write went through the
    // link.
    fs::create_symlink(path("nowhere"), path("dangling"));
    fs::create_symlink(fifo.path(), path("fifo_link"));

    const struct
    {
        std::string path;
        std::string reason;
    } cases[] = {
        {fifo.path(), "Not a regular file but a FIFO"},
        {path("folder"), std::strerror(EISDIR)},
        {path("link"), "A symbolic link, which is never followed"},
        {path("dangling"), "A symbolic link, which is never followed"},
        {path("fifo_link"), "A symbolic link, which is never followed"},
        {"/dev/null", "Not a regular file but a character device"},
        {path("missing/file"), std::strerror(ENOENT)},
    };
    for (fw::OutputFile::Create when : {fw::OutputFile::Create::Now, fw::OutputFile::Create::OnFirstWrite}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.path);
            fw::OutputFile file;
            bool refused = false;
            // OnFirstWrite may put the refusal off until data comes, so a false from either call
            // counts. The guard watches the attempt because a plain open of a FIFO blocks until
            // its other end is opened.
            EXPECT_TRUE(fifo.returnsWithoutAWriter(
                [&] { refused = !file.open(c.path, when) || !file.write("x", 1); }));
            EXPECT_TRUE(refused);
            EXPECT_STREQ(file.failedStep(), "create");
            EXPECT_EQ(file.reason(), c.reason);
            EXPECT_FALSE(file.write("x", 1)) << "nothing after a failure";
            EXPECT_FALSE(file.close());
        }
    }
    EXPECT_EQ(contents(path("target")), "keep me");
    EXPECT_FALSE(fs::exists(path("nowhere")));
}

TEST_F(OutputFileTest, NowEmptiesAtOnceAndOnFirstWriteOnlyWhenDataArrives)
{
    std::ofstream(path("earlier")) << "an earlier run";

    fw::OutputFile untouched;
    ASSERT_TRUE(untouched.open(path("earlier"), fw::OutputFile::Create::OnFirstWrite));
    ASSERT_TRUE(untouched.close());
    EXPECT_EQ(contents(path("earlier")), "an earlier run");

    fw::OutputFile notMade;
    ASSERT_TRUE(notMade.open(path("new"), fw::OutputFile::Create::OnFirstWrite));
    ASSERT_TRUE(notMade.close());
    EXPECT_FALSE(fs::exists(path("new")));

    fw::OutputFile later;
    ASSERT_TRUE(later.open(path("earlier"), fw::OutputFile::Create::OnFirstWrite));
    ASSERT_TRUE(later.write("abc", 3));
    // The first write drops the 14 old characters and this one appends, so 3 + 2 = 5 bytes remain.
    ASSERT_TRUE(later.write("de", 2));
    ASSERT_TRUE(later.close());
    EXPECT_EQ(contents(path("earlier")), "abcde");
    EXPECT_EQ(later.written(), 5u);

    fw::OutputFile now;
    ASSERT_TRUE(now.open(path("earlier"), fw::OutputFile::Create::Now));
    // Read before close, which shows that open itself did the emptying.
    EXPECT_EQ(contents(path("earlier")), "");
    ASSERT_TRUE(now.close());
}

} // namespace
