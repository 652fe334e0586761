// OutputFile on POSIX (see fw/output_file.h): what only the system can do.
#include "os_file.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace fw::os {

namespace {

std::string errorText(int error)
{
    return std::generic_category().message(error);
}

// What is at the path when it is not a file that may be written; "" when it may.
std::string refusal(mode_t mode)
{
    if (S_ISREG(mode))
        return {};
    if (S_ISLNK(mode))
        return kLinkNeverFollowed;
    if (S_ISDIR(mode))
        return errorText(EISDIR);
    const char* kind = S_ISFIFO(mode)   ? "a FIFO"
                       : S_ISSOCK(mode) ? "a socket"
                       : S_ISCHR(mode)  ? "a character device"
                       : S_ISBLK(mode)  ? "a block device"
                                        : nullptr;
    return kind ? std::string(kNotRegularFile) + " but " + kind : std::string(kNotRegularFile);
}

// The folder that a file at the path would be made in.
std::string folderOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Why no file can be made in the path's folder; "" when one can. Asked of the
// folder itself, with a file of no name (O_TMPFILE) that leaves nothing behind,
// or, where the file system has none, a named one removed at once: the folder's
// mode bits do not say it all (a read-only file system, the superuser, ACLs).
std::string folderRefusal(const std::string& path)
{
    const std::string folder = folderOf(path);
#if defined(O_TMPFILE)
    const int unnamed = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (unnamed >= 0) {
        ::close(unnamed);
        return {};
    }
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
        return errorText(errno);
#endif
    static std::atomic<unsigned> serial{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string probe = (folder == "/" ? std::string() : folder) + "/.kelm-check-" +
                                  std::to_string(::getpid()) + "-" + std::to_string(serial++);
        const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            ::unlink(probe.c_str());
            return {};
        }
        if (errno != EEXIST)
            return errorText(errno);
    }
    return {}; // names taken all along: the create itself will tell
}

} // namespace

std::string writeRefusal(const std::string& path, bool checkFolder)
{
    struct stat info
    {
    };
    if (::lstat(path.c_str(), &info) == 0)
        return refusal(info.st_mode);
    if (errno != ENOENT)
        return errorText(errno);
    return checkFolder ? folderRefusal(path) : std::string();
}

Handle createForWriting(const std::string& path, bool exclusive, std::string& reason, bool& existed)
{
    // No O_TRUNC: nothing is emptied before it is known to be a regular file.
    // Exclusive: made here or refused, so that nothing made since a check is emptied.
    const int flags = exclusive ? O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY
                                : O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    const int fd = ::open(path.c_str(), flags, 0644);
    if (fd < 0) {
        existed = exclusive && errno == EEXIST;
        reason = existed ? errorText(EEXIST) : errno == ELOOP ? refusal(S_IFLNK) : errorText(errno);
        return kNoHandle;
    }
    struct stat info
    {
    };
    if (::fstat(fd, &info) != 0)
        reason = errorText(errno);
    else if (!S_ISREG(info.st_mode))
        reason = refusal(info.st_mode);
    else if (::ftruncate(fd, 0) != 0)
        reason = errorText(errno);
    if (!reason.empty()) {
        ::close(fd);
        return kNoHandle;
    }
    const int status = ::fcntl(fd, F_GETFL);
    if (status != -1)
        ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    return fd;
}

std::string writeAll(Handle handle, const unsigned char* bytes, std::size_t size, std::uint64_t& written)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(static_cast<int>(handle), bytes + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return errorText(n < 0 ? errno : ENOSPC); // a short write is a full file
        done += static_cast<std::size_t>(n);
        written += static_cast<std::uint64_t>(n);
    }
    return {};
}

std::string syncToDisk(Handle handle)
{
    int rc;
    do
        rc = ::fdatasync(static_cast<int>(handle));
    while (rc != 0 && errno == EINTR);
    return rc == 0 ? std::string() : errorText(errno);
}

std::string closeForWriting(Handle handle)
{
    return ::close(static_cast<int>(handle)) == 0 ? std::string() : errorText(errno);
}

} // namespace fw::os
