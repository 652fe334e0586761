// CFile on POSIX. Regular files only, and no open ever waits (see fw/file.h).
// shareExclusive takes an exclusive advisory lock (flock) that is refused while
// another opener holds it: it keeps the program's own openers apart, as far as
// Linux allows; other programs are not stopped by it.
#include "fw/file.h"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace fw {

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
    return kind != nullptr ? std::string("Not a regular file but ") + kind
                           : std::string("Not a regular file");
}

bool fail(CFileException* pError, const std::string& path, CFileException::Cause cause, int osError,
          std::string reason)
{
    if (pError != nullptr) {
        pError->m_cause = cause;
        pError->m_lOsError = osError;
        pError->m_strFileName = path;
        pError->m_strReason = std::move(reason);
    }
    return false;
}

bool failWithErrno(CFileException* pError, const std::string& path, int error)
{
    return fail(pError, path, causeOf(error), error, std::generic_category().message(error));
}

// Reads until nCount bytes are in or the file ends, going on after a signal:
// read and pread may deliver less than asked. From the current position, or
// from `offset` without moving it.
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

} // namespace

CFile::~CFile()
{
    Close();
}

bool CFile::Open(const std::string& path, std::uint32_t nOpenFlags, CFileException* pError)
{
    Close();
    if (pError != nullptr)
        *pError = CFileException();

    // Looked at before it is opened: opening a device can act on it, and opening
    // a FIFO without O_NONBLOCK waits for a writer.
    struct stat info
    {
    };
    if (::stat(path.c_str(), &info) != 0)
        return failWithErrno(pError, path, errno);
    if (!S_ISREG(info.st_mode))
        return fail(pError, path, CFileException::notRegularFile, S_ISDIR(info.st_mode) ? EISDIR : 0,
                    notRegularReason(info.st_mode));

    // O_NONBLOCK: should the path have been replaced by a FIFO since, this open
    // still returns at once, and the check below refuses what it opened.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return failWithErrno(pError, path, errno);
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        return failWithErrno(pError, path, error);
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return fail(pError, path, CFileException::notRegularFile, S_ISDIR(info.st_mode) ? EISDIR : 0,
                    notRegularReason(info.st_mode));
    }
    // Reads of a regular file never wait for a writer; the flag goes all the same,
    // so that they behave as ordinary reads.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags != -1)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);

    if ((nOpenFlags & shareExclusive) && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK)
            return fail(pError, path, CFileException::sharingViolation, error,
                        "The file is in use: another opener holds it without sharing");
        return failWithErrno(pError, path, error);
    }
    m_fd = fd;
    return true;
}

std::uint64_t CFile::GetLength() const
{
    struct stat info
    {
    };
    if (m_fd < 0 || ::fstat(m_fd, &info) != 0)
        return 0;
    return static_cast<std::uint64_t>(info.st_size);
}

std::int64_t CFile::Read(void* lpBuf, std::uint32_t nCount)
{
    return m_fd < 0 ? -1 : readFully(m_fd, static_cast<unsigned char*>(lpBuf), nCount, std::nullopt);
}

std::int64_t CFile::ReadAt(std::uint64_t offset, void* lpBuf, std::uint32_t nCount) const
{
    return m_fd < 0 ? -1 : readFully(m_fd, static_cast<unsigned char*>(lpBuf), nCount, offset);
}

void CFile::Close()
{
    if (m_fd >= 0) {
        ::close(m_fd); // also releases the lock
        m_fd = -1;
    }
}

} // namespace fw
