// publishFile on POSIX (see fw/file_publish.h).
#include "fw/file_publish.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace fw {

namespace {

// Best effort: the new name is already in place when this runs, so a failure here does not change
// the result.
void syncFolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    // "a.txt" gives ".", "/a.txt" gives "/", and "/d/a.txt" gives "/d".
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

Published publishFile(const std::string& from, const std::string& to, bool replace, std::string& reason)
{
    if (replace) {
        // rename works only within one file system; across two it fails with EXDEV, so the
        // temporary file belongs on the target's.
        if (::rename(from.c_str(), to.c_str()) != 0) {
            reason = std::generic_category().message(errno);
            return Published::Failed;
        }
        syncFolderOf(to);
        return Published::Done;
    }
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        syncFolderOf(to);
        return Published::Done;
    }
    if (errno == EEXIST)
        return Published::Taken;
    // These three errors can mean that the rename flag is not supported, so link is tried; others
    // are final.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
        reason = std::generic_category().message(errno);
        return Published::Failed;
    }
    // A file system without that rename: a hard link is made only where no name is.
    if (::link(from.c_str(), to.c_str()) != 0) {
        // link checks the name itself, so one that appeared since the rename attempt is still
        // kept.
        if (errno == EEXIST)
            return Published::Taken;
        reason = std::generic_category().message(errno);
        return Published::Failed;
    }
    ::unlink(from.c_str());
    syncFolderOf(to);
    return Published::Done;
}

bool pathTaken(const std::string& path)
{
    struct stat info
    {
    };
    // False also when lstat fails for another reason, such as a folder that may not be searched.
    return ::lstat(path.c_str(), &info) == 0;
}

bool removeFile(const std::string& path)
{
    // A link is removed itself, not its target; a missing file gives false.
    return ::unlink(path.c_str()) == 0;
}

} // namespace fw
