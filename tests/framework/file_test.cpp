// The framework's file opens only regular files, and an open never waits: a FIFO
// without a writer, a device, a socket or a folder is refused at once, with the
// cause and the system's reason.
#include "tests/support/fifo_guard.h"
#include "tests/support/scratch_folder.h"

#include "fw/file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using kelm::test::FifoGuard;

namespace {

namespace fs = std::filesystem;

// Opens paths of several kinds through CFile and checks the outcome together with what
// CFileException reports: the cause, the system's error number, the name and the reason. The
// fixture creates its files in a scratch folder, and each test builds there the FIFO, socket, link
// or folder it needs. A refused open has to leave the file object closed as well as return false.
// The last test turns to success, reusing the objects of a failed open to show that nothing of the
// failure stays behind.
class FileOpen : public ::testing::Test
{
protected:
    std::string path(const std::string& name) const { return m_dir.file(name); }
    std::string regular(const std::string& name, std::size_t length)
    {
        // The stream is a temporary, so the file is written out and closed at the end of this
        // statement, before the path is returned.
        std::ofstream(path(name), std::ios::binary) << std::string(length, 'r');
        return path(name);
    }

    kelm::test::ScratchFolder m_dir{"kelm_file_"};
};

TEST_F(FileOpen, AFifoIsRefusedAtOnceWithOrWithoutAWriter)
{
    FifoGuard fifo(path("fifo"));
    const std::string link = path("link_to_fifo");
    fs::create_symlink(fifo.path(), link);

    // The FIFO is tried directly and through a link. The reported name has to be the path that was
    // asked for, so for the link it is the link's own name.
    for (const std::string& chosen : {fifo.path(), link}) {
        SCOPED_TRACE(chosen);
        for (const bool writer : {false, true}) {
            SCOPED_TRACE(writer ? "a writer holds it open" : "no writer");
            // Opening for reading and writing makes this descriptor a writer without waiting for
            // another process at the other end. Opening for writing only would block until a
            // reader came.
            const int writerFd = writer ? ::open(fifo.path().c_str(), O_RDWR | O_CLOEXEC) : -1;
            fw::CFile file;
            fw::CFileException error;
            // Starts as true, so the check below passes only if Open really ran and returned
            // false.
            bool opened = true;
            EXPECT_TRUE(fifo.returnsWithoutAWriter([&] {
                opened = file.Open(chosen, fw::CFile::modeRead | fw::CFile::shareExclusive, &error);
            })) << "the open waited for a writer";
            // Closed in every round, because the next path begins again without a writer and a
            // descriptor left open would count as one.
            if (writerFd >= 0)
                ::close(writerFd);
            EXPECT_FALSE(opened);
            EXPECT_FALSE(file.IsOpen());
            EXPECT_EQ(error.m_cause, fw::CFileException::notRegularFile);
            EXPECT_EQ(error.m_strFileName, chosen);
            EXPECT_EQ(error.m_strReason, "Not a regular file but a FIFO");
        }
    }
}

TEST_F(FileOpen, WhatIsNotARegularFileIsRefusedWithItsKind)
{
    const std::string folder = path("folder");
    fs::create_directory(folder);

    const std::string socketPath = path("socket");
    const int sock = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Strictly less, which leaves room for the terminating zero that strcpy adds.
    ASSERT_LT(socketPath.size(), sizeof(address.sun_path));
    std::strcpy(address.sun_path, socketPath.c_str());
    // Binding creates the socket's entry in the folder, and that entry is what Open is given.
    ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);

    struct Case
    {
        std::string path;
        long osError;
        std::string reason;
    };
    // Only the folder comes with a system error number. The device and the socket are refused for
    // their kind alone, so their number is 0 and the reason names the kind.
    const Case cases[] = {
        {folder, EISDIR, "Is a directory"},
        {"/dev/null", 0, "Not a regular file but a character device"},
        {socketPath, 0, "Not a regular file but a socket"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        for (const std::uint32_t flags : {std::uint32_t(fw::CFile::modeRead), std::uint32_t(fw::CFile::shareExclusive)}) {
            fw::CFile file;
            fw::CFileException error;
            EXPECT_FALSE(file.Open(c.path, flags, &error));
            EXPECT_FALSE(file.IsOpen());
            EXPECT_EQ(error.m_cause, fw::CFileException::notRegularFile);
            EXPECT_EQ(error.m_lOsError, c.osError);
            EXPECT_EQ(error.m_strReason, c.reason);
        }
    }
    ::close(sock);
}

TEST_F(FileOpen, OtherFailuresCarryTheSystemsReason)
{
    const std::string held = regular("held.bin", 10);
    // Has to stay open until the loop is done: the third case fails only because this object holds
    // the file exclusively.
    fw::CFile holder;
    ASSERT_TRUE(holder.Open(held, fw::CFile::modeRead | fw::CFile::shareExclusive));

    struct Case
    {
        const char* name;
        std::string path;
        fw::CFileException::Cause cause;
        long osError;
        std::string reason;
    };
    // Two different system errors share the cause fileNotFound: ENOENT for a missing name and
    // ENOTDIR for a path that goes on below a regular file. The number and the reason keep them
    // apart.
    const Case cases[] = {
        {"missing", path("missing.bin"), fw::CFileException::fileNotFound, ENOENT,
         "No such file or directory"},
        {"under a file", held + "/inside", fw::CFileException::fileNotFound, ENOTDIR, "Not a directory"},
        {"held alone by another opener", held, fw::CFileException::sharingViolation, EWOULDBLOCK,
         "The file is in use: another opener holds it without sharing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fw::CFile file;
        fw::CFileException error;
        EXPECT_FALSE(file.Open(c.path, fw::CFile::modeRead | fw::CFile::shareExclusive, &error));
        EXPECT_FALSE(file.IsOpen());
        EXPECT_EQ(error.m_cause, c.cause);
        EXPECT_EQ(error.m_lOsError, c.osError);
        EXPECT_EQ(error.m_strFileName, c.path);
        EXPECT_EQ(error.m_strReason, c.reason);
    }
}

TEST_F(FileOpen, ARegularFileOpensAndAnEarlierFailureIsForgotten)
{
    const std::string good = regular("good.bin", 3000);
    fw::CFile file;
    fw::CFileException error;
    ASSERT_FALSE(file.Open(path("missing.bin"), fw::CFile::modeRead, &error));
    ASSERT_EQ(error.m_cause, fw::CFileException::fileNotFound);

    // Also through a symbolic link, and without asking why.
    const std::string link = path("link.bin");
    fs::create_symlink(good, link);
    // The same error object still holds the failure from above, and a successful open has to reset
    // its cause and its reason.
    ASSERT_TRUE(file.Open(link, fw::CFile::modeRead | fw::CFile::shareExclusive, &error));
    EXPECT_EQ(error.m_cause, fw::CFileException::none);
    EXPECT_TRUE(error.m_strReason.empty());
    EXPECT_EQ(file.GetLength(), 3000u);
    std::vector<char> bytes(4096);
    // The buffer is larger than the file, so the first read returns 3000 of the 4096 bytes asked
    // for and the second returns 0 at the end.
    EXPECT_EQ(file.Read(bytes.data(), 4096), 3000); // read whole, as an ordinary blocking file
    EXPECT_EQ(file.Read(bytes.data(), 4096), 0);
    // The object is still open here, so this also covers opening again without closing first.
    ASSERT_TRUE(file.Open(good, fw::CFile::modeRead));
}

} // namespace
