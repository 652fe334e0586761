// CFile on Win32: CreateFileW, with share mode 0 for shareExclusive, so that the
// system refuses the file to every other opener while it is held (and refuses it
// to us while another program holds it). Regular files on disk only, and no open
// waits (see fw/file.h). The handle is kept as a C runtime
// descriptor, which owns it.
#include "fw/file.h"
#include "fw/utf16.h"

#include <windows.h>

#include <cerrno>
#include <fcntl.h>
#include <io.h>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

namespace fw {

namespace {

::HANDLE handleOf(int fd)
{
    return reinterpret_cast<::HANDLE>(::_get_osfhandle(fd));
}

// The system's error as a cause, and as the same few words that the POSIX
// backend gives for it, so that the panel's messages read alike on both.
CFileException::Cause causeOf(DWORD error, int& posixError)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
    case ERROR_FILENAME_EXCED_RANGE:
        posixError = ENOENT;
        return CFileException::fileNotFound;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
        posixError = EACCES;
        return CFileException::accessDenied;
    case ERROR_TOO_MANY_OPEN_FILES:
        posixError = EMFILE;
        return CFileException::tooManyOpenFiles;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        posixError = 0;
        return CFileException::sharingViolation;
    default:
        posixError = EIO;
        return CFileException::genericException;
    }
}

bool fail(CFileException* pError, const std::string& path, CFileException::Cause cause, DWORD osError,
          std::string reason)
{
    if (pError != nullptr) {
        pError->m_cause = cause;
        pError->m_lOsError = static_cast<long>(osError);
        pError->m_strFileName = path;
        pError->m_strReason = std::move(reason);
    }
    return false;
}

bool failWithLastError(CFileException* pError, const std::string& path, DWORD error)
{
    int posixError = 0;
    const CFileException::Cause cause = causeOf(error, posixError);
    if (cause == CFileException::sharingViolation)
        return fail(pError, path, cause, error,
                    "The file is in use: another opener holds it without sharing");
    return fail(pError, path, cause, error, std::generic_category().message(posixError));
}

// Reads until nCount bytes are in or the file ends. From the current position,
// or from `offset`, given in the OVERLAPPED structure: on a handle opened for
// synchronous reads the call still returns when the bytes are there.
std::int64_t readFully(::HANDLE handle, unsigned char* out, std::uint32_t nCount,
                       std::optional<std::uint64_t> offset)
{
    std::uint64_t done = 0;
    while (done < nCount) {
        OVERLAPPED at{};
        if (offset) {
            const std::uint64_t from = *offset + done;
            at.Offset = static_cast<DWORD>(from);
            at.OffsetHigh = static_cast<DWORD>(from >> 32);
        }
        DWORD n = 0;
        if (!::ReadFile(handle, out + done, static_cast<DWORD>(nCount - done), &n, offset ? &at : nullptr))
            return offset && ::GetLastError() == ERROR_HANDLE_EOF ? static_cast<std::int64_t>(done) : -1;
        if (n == 0)
            break; // end of file
        done += n;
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

    const DWORD share = (nOpenFlags & shareExclusive) ? 0 : FILE_SHARE_READ | FILE_SHARE_WRITE;
    // FILE_FLAG_BACKUP_SEMANTICS lets a folder open too, so that it is refused
    // below as not a regular file rather than as access denied.
    ::HANDLE handle = ::CreateFileW(
        win32::widen(path).c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return failWithLastError(pError, path, ::GetLastError());
    // Files on disk only: a pipe, console or device could block a read for ever.
    BY_HANDLE_FILE_INFORMATION info{};
    const bool disk = ::GetFileType(handle) == FILE_TYPE_DISK;
    if (!disk || !::GetFileInformationByHandle(handle, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        ::CloseHandle(handle);
        const bool folder = disk && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        return fail(pError, path, CFileException::notRegularFile, 0,
                    folder ? std::generic_category().message(EISDIR) : std::string("Not a regular file"));
    }
    const int fd = ::_open_osfhandle(reinterpret_cast<std::intptr_t>(handle), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        ::CloseHandle(handle);
        return fail(pError, path, CFileException::tooManyOpenFiles, 0,
                    std::generic_category().message(EMFILE));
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
    return m_fd < 0 ? -1
                    : readFully(handleOf(m_fd), static_cast<unsigned char*>(lpBuf), nCount, std::nullopt);
}

std::int64_t CFile::ReadAt(std::uint64_t offset, void* lpBuf, std::uint32_t nCount) const
{
    return m_fd < 0 ? -1 : readFully(handleOf(m_fd), static_cast<unsigned char*>(lpBuf), nCount, offset);
}

void CFile::Close()
{
    if (m_fd >= 0) {
        ::_close(m_fd); // closes the handle too
        m_fd = -1;
    }
}

} // namespace fw
