// CFile on POSIX. Regular files only, and no open ever waits (see fw/file.h).
// shareExclusive takes an exclusive advisory lock (flock) that is refused while
// another opener holds it: it keeps the program's own openers apart, as far as
// Linux allows; other programs are not stopped by it.
#include "fw/file.h"

#include "os_file.h"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace fw::os {

namespace {

CFileException::Cause causeOf(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
        return CFileException::fileNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
        return CFileException::accessDenied;
    case EMFILE:
    case ENFILE:
        return CFileException::tooManyOpenFiles;
    case EISDIR:
        return CFileException::notRegularFile;
    default:
        return CFileException::genericException;
    }
}

// What a file is that is not a regular one, in the words of its type.
std::string notRegularReason(mode_t mode)
{
    if (S_ISDIR(mode))
        return std::generic_category().message(EISDIR);
    const char* kind = S_ISFIFO(mode)   ? "a FIFO"
                       : S_ISSOCK(mode) ? "a socket"
                       : S_ISCHR(mode)  ? "a character device"
                       : S_ISBLK(mode)  ? "a block device"
                                        : nullptr;
    return kind != nullptr ? std::string(kNotRegularFile) + " but " + kind : std::string(kNotRegularFile);
}

void failWithErrno(CFileException* pError, const std::string& path, int error)
{
    openFailed(pError, path, causeOf(error), error, std::generic_category().message(error));
}

void refuseNotRegular(CFileException* pError, const std::string& path, mode_t mode)
{
    openFailed(pError, path, CFileException::notRegularFile, S_ISDIR(mode) ? EISDIR : 0,
               notRegularReason(mode));
}

} // namespace

// Reads until nCount bytes are in or the file ends, going on after a signal:
// read and pread may deliver less than asked.
std::int64_t readFully(int fd, unsigned char* out, std::uint32_t nCount, std::optional<std::uint64_t> offset)
{
    std::uint64_t done = 0;
    while (done < nCount) {
        const ssize_t n = offset ? ::pread(fd, out + done, nCount - done, static_cast<off_t>(*offset + done))
                                 : ::read(fd, out + done, nCount - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (n == 0)
            break; // end of file
        done += static_cast<std::uint64_t>(n);
    }
    return static_cast<std::int64_t>(done);
}

int openForReading(const std::string& path, std::uint32_t nOpenFlags, CFileException* pError)
{
    // Looked at before it is opened: opening a device can act on it, and opening
    // a FIFO without O_NONBLOCK waits for a writer.
    struct stat info
    {
    };
    if (::stat(path.c_str(), &info) != 0) {
        failWithErrno(pError, path, errno);
        return -1;
    }
    if (!S_ISREG(info.st_mode)) {
        refuseNotRegular(pError, path, info.st_mode);
        return -1;
    }

    // O_NONBLOCK: should the path have been replaced by a FIFO since, this open
    // still returns at once, and the check below refuses what it opened.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        failWithErrno(pError, path, errno);
        return -1;
    }
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        failWithErrno(pError, path, error);
        return -1;
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        refuseNotRegular(pError, path, info.st_mode);
        return -1;
    }
    // Reads of a regular file never wait for a writer; the flag goes all the same,
    // so that they behave as ordinary reads.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags != -1)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);

    if ((nOpenFlags & CFile::shareExclusive) && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK)
            openFailed(pError, path, CFileException::sharingViolation, error, kHeldByAnother);
        else
            failWithErrno(pError, path, error);
        return -1;
    }
    return fd;
}

std::uint64_t lengthOf(int fd)
{
    struct stat info
    {
    };
    return ::fstat(fd, &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
}

void closeForReading(int fd)
{
    ::close(fd); // also releases the lock
}

} // namespace fw::os
