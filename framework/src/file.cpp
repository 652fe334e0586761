// CFile on POSIX. shareExclusive takes an exclusive advisory lock (flock) that
// is refused while another opener holds it: it keeps the program's own openers
// apart, as far as Linux allows; other programs are not stopped by it.
#include "fw/file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fw {

CFile::~CFile()
{
    Close();
}

bool CFile::Open(const std::string& path, UINT nOpenFlags)
{
    Close();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    if ((nOpenFlags & shareExclusive) && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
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
    if (m_fd < 0)
        return -1;
    auto* out = static_cast<unsigned char*>(lpBuf);
    std::uint64_t done = 0;
    while (done < nCount) {
        const ssize_t n = ::read(m_fd, out + done, nCount - done);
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

void CFile::Close()
{
    if (m_fd >= 0) {
        ::close(m_fd); // also releases the lock
        m_fd = -1;
    }
}

} // namespace fw
