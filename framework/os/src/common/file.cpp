// CFile's bookkeeping, the same on every system (see fw/file.h); what only the
// system can do is the backend's (src/os_file.h).
#include "fw/file.h"

#include "os_file.h"

#include <utility>

namespace fw {

bool os::openFailed(CFileException* pError, const std::string& path, CFileException::Cause cause,
                    long osError, std::string reason)
{
    if (pError != nullptr) {
        pError->m_cause = cause;
        pError->m_lOsError = osError;
        pError->m_strFileName = path;
        pError->m_strReason = std::move(reason);
    }
    return false;
}

CFile::~CFile()
{
    Close();
}

bool CFile::Open(const std::string& path, std::uint32_t nOpenFlags, CFileException* pError)
{
    // The old file is let go before the new path is tried, so a failed reopen leaves the object
    // closed.
    Close();
    // Reset so that a caller reusing one CFileException finds cause none after a success, not the
    // previous failure.
    if (pError != nullptr)
        *pError = CFileException();
    m_fd = os::openForReading(path, nOpenFlags, pError);
    return m_fd >= 0;
}

std::uint64_t CFile::GetLength() const
{
    // 0 can mean an empty file, a closed one or a failed fstat.
    return m_fd < 0 ? 0 : os::lengthOf(m_fd);
}

std::int64_t CFile::Read(void* lpBuf, std::uint32_t nCount)
{
    // nullopt makes the backend read at the descriptor's own position and advance it; ReadAt
    // passes an offset instead.
    return m_fd < 0 ? -1 : os::readFully(m_fd, static_cast<unsigned char*>(lpBuf), nCount, std::nullopt);
}

std::int64_t CFile::ReadAt(std::uint64_t offset, void* lpBuf, std::uint32_t nCount) const
{
    return m_fd < 0 ? -1 : os::readFully(m_fd, static_cast<unsigned char*>(lpBuf), nCount, offset);
}

void CFile::Close()
{
    if (m_fd >= 0) {
        os::closeForReading(m_fd);
        // Makes a second Close, such as the destructor's, do nothing.
        m_fd = -1;
    }
}

} // namespace fw
