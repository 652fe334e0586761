// OutputFile on POSIX (see fw/output_file.h).
#include "fw/output_file.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace fw {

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
        return "A symbolic link, which is never followed";
    if (S_ISDIR(mode))
        return errorText(EISDIR);
    const char* kind = S_ISFIFO(mode)   ? "a FIFO"
                       : S_ISSOCK(mode) ? "a socket"
                       : S_ISCHR(mode)  ? "a character device"
                       : S_ISBLK(mode)  ? "a block device"
                                        : nullptr;
    return kind ? std::string("Not a regular file but ") + kind : std::string("Not a regular file");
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

OutputFile::~OutputFile()
{
    if (m_handle >= 0)
        ::close(static_cast<int>(m_handle));
}

bool OutputFile::open(const std::string& path, Create when)
{
    m_path = path;
    m_exclusive = when == Create::Exclusive;
    if (m_exclusive) {
        m_open = true;
        return create();
    }
    struct stat info
    {
    };
    if (::lstat(path.c_str(), &info) == 0) {
        if (std::string why = refusal(info.st_mode); !why.empty())
            return fail("create", why);
    } else if (errno != ENOENT) {
        return fail("create", errorText(errno));
    } else if (when == Create::OnFirstWrite) {
        // Nothing is made now: whether anything can be is asked of the folder.
        if (std::string why = folderRefusal(path); !why.empty())
            return fail("create", why);
    }
    m_open = true;
    return when == Create::OnFirstWrite || create();
}

bool OutputFile::create()
{
    // No O_TRUNC: nothing is emptied before it is known to be a regular file.
    // Exclusive: made here or refused, so that nothing made since a check is emptied.
    const int flags = m_exclusive ? O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY
                                  : O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    const int fd = ::open(m_path.c_str(), flags, 0644);
    if (fd < 0 && m_exclusive && errno == EEXIST) {
        m_existed = true;
        return fail("create", errorText(EEXIST));
    }
    if (fd < 0)
        return fail("create", errno == ELOOP ? refusal(S_IFLNK) : errorText(errno));
    struct stat info
    {
    };
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        return fail("create", errorText(error));
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return fail("create", refusal(info.st_mode));
    }
    if (::ftruncate(fd, 0) != 0) {
        const int error = errno;
        ::close(fd);
        return fail("create", errorText(error));
    }
    const int status = ::fcntl(fd, F_GETFL);
    if (status != -1)
        ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    m_handle = fd;
    m_created = true;
    return true;
}

bool OutputFile::write(const void* data, std::size_t size)
{
    if (m_step || !m_open)
        return false;
    if (!m_created && !create())
        return false;
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(static_cast<int>(m_handle), bytes + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return fail("write", errorText(n < 0 ? errno : ENOSPC)); // a short write is a full file
        done += static_cast<std::size_t>(n);
        m_written += static_cast<std::uint64_t>(n);
    }
    return true;
}

bool OutputFile::sync()
{
    if (m_step || !m_open)
        return false;
    if (!m_created)
        return true;
    int rc;
    do
        rc = ::fdatasync(static_cast<int>(m_handle));
    while (rc != 0 && errno == EINTR);
    return rc == 0 || fail("write", errorText(errno));
}

bool OutputFile::close()
{
    m_open = false;
    if (m_handle >= 0) {
        const int fd = static_cast<int>(m_handle);
        m_handle = -1;
        if (::close(fd) != 0 && !m_step)
            fail("close", errorText(errno));
    }
    return !m_step;
}

bool OutputFile::fail(const char* step, std::string reason)
{
    if (!m_step) {
        m_step = step;
        m_reason = std::move(reason);
    }
    return false;
}

} // namespace fw
