// CFile on Win32: CreateFileW, with share mode 0 for shareExclusive, so that the
// system refuses the file to every other opener while it is held (and refuses it
// to us while another program holds it). The handle is kept as a C runtime
// descriptor, which owns it.
#include "win32.h"

#include <fcntl.h>
#include <io.h>

namespace fw {

namespace {

::HANDLE handleOf(int fd)
{
    return reinterpret_cast<::HANDLE>(::_get_osfhandle(fd));
}

} // namespace

CFile::~CFile()
{
    Close();
}

bool CFile::Open(const std::string& path, UINT nOpenFlags)
{
    Close();
    const DWORD share = (nOpenFlags & shareExclusive) ? 0 : FILE_SHARE_READ | FILE_SHARE_WRITE;
    ::HANDLE handle = ::CreateFileW(win32::widen(path).c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    // Files on disk only: a pipe, console or device could block a read for ever.
    if (::GetFileType(handle) != FILE_TYPE_DISK) {
        ::CloseHandle(handle);
        return false;
    }
    const int fd = ::_open_osfhandle(reinterpret_cast<std::intptr_t>(handle), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        ::CloseHandle(handle);
        return false;
    }
    m_fd = fd;
    return true;
}

std::uint64_t CFile::GetLength() const
{
    LARGE_INTEGER size{};
    if (m_fd < 0 || !::GetFileSizeEx(handleOf(m_fd), &size))
        return 0;
    return static_cast<std::uint64_t>(size.QuadPart);
}

std::int64_t CFile::Read(void* lpBuf, std::uint32_t nCount)
{
    if (m_fd < 0)
        return -1;
    auto* out = static_cast<unsigned char*>(lpBuf);
    std::uint64_t done = 0;
    while (done < nCount) {
        DWORD n = 0;
        if (!::ReadFile(handleOf(m_fd), out + done, static_cast<DWORD>(nCount - done), &n, nullptr))
            return -1;
        if (n == 0)
            break; // end of file
        done += n;
    }
    return static_cast<std::int64_t>(done);
}

void CFile::Close()
{
    if (m_fd >= 0) {
        ::_close(m_fd); // closes the handle too
        m_fd = -1;
    }
}

} // namespace fw
