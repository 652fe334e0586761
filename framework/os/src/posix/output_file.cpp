// OutputFile on POSIX (see fw/output_file.h).
#include "fw/output_file.h"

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

} // namespace

OutputFile::~OutputFile()
{
    if (m_handle >= 0)
        ::close(static_cast<int>(m_handle));
}

bool OutputFile::open(const std::string& path, Create when)
{
    m_path = path;
    struct stat info
    {
    };
    if (::lstat(path.c_str(), &info) == 0) {
        if (std::string why = refusal(info.st_mode); !why.empty())
            return fail("create", why);
    } else if (errno != ENOENT) {
        return fail("create", errorText(errno));
    }
    m_open = true;
    return when == Create::OnFirstWrite || create();
}

bool OutputFile::create()
{
    // No O_TRUNC: nothing is emptied before it is known to be a regular file.
    const int fd =
        ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0644);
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
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags != -1)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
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
