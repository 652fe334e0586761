// CFile on Win32: CreateFileW, with share mode 0 for shareExclusive, so that the
// system refuses the file to every other opener while it is held (and refuses it
// to us while another program holds it). Regular files on disk only, and no open
// waits (see fw/file.h). The handle is kept as a C runtime
// descriptor, which owns it.
#include "fw/file.h"
#include "fw/utf16.h"

#include "os_file.h"

#include <windows.h>

#include <cerrno>
#include <fcntl.h>
#include <io.h>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

namespace fw::os {

namespace {

::HANDLE handleOfDescriptor(int fd)
{
    return reinterpret_cast<::HANDLE>(::_get_osfhandle(fd));
}

void failWithLastError(CFileException* pError, const std::string& path, DWORD error)
{
    const SystemError e = systemError(error);
    openFailed(pError, path, e.cause, static_cast<long>(error), e.reason);
}

} // namespace

SystemError systemError(unsigned long error)
{
    int posix = EIO;
    CFileException::Cause cause = CFileException::genericException;
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
    case ERROR_FILENAME_EXCED_RANGE:
        posix = ENOENT;
        cause = CFileException::fileNotFound;
        break;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
        posix = EACCES;
        cause = CFileException::accessDenied;
        break;
    case ERROR_TOO_MANY_OPEN_FILES:
        posix = EMFILE;
        cause = CFileException::tooManyOpenFiles;
        break;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return {CFileException::sharingViolation, kHeldByAnother};
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        posix = ENOSPC;
        break;
    default:
        break;
    }
    return {cause, std::generic_category().message(posix)};
}

// Reads until nCount bytes are in or the file ends. From the current position,
// or from `offset`, given in the OVERLAPPED structure: on a handle opened for
// synchronous reads the call still returns when the bytes are there.
std::int64_t readFully(int fd, unsigned char* out, std::uint32_t nCount, std::optional<std::uint64_t> offset)
{
    const ::HANDLE handle = handleOfDescriptor(fd);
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

int openForReading(const std::string& path, std::uint32_t nOpenFlags, CFileException* pError)
{
    const DWORD share = (nOpenFlags & CFile::shareExclusive) ? 0 : FILE_SHARE_READ | FILE_SHARE_WRITE;
    // FILE_FLAG_BACKUP_SEMANTICS lets a folder open too, so that it is refused
    // below as not a regular file rather than as access denied.
    ::HANDLE handle = ::CreateFileW(
        win32::widen(path).c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        failWithLastError(pError, path, ::GetLastError());
        return -1;
    }
    // Files on disk only: a pipe, console or device could block a read for ever.
    BY_HANDLE_FILE_INFORMATION info{};
    const bool disk = ::GetFileType(handle) == FILE_TYPE_DISK;
    if (!disk || !::GetFileInformationByHandle(handle, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        ::CloseHandle(handle);
        const bool folder = disk && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        openFailed(pError, path, CFileException::notRegularFile, 0,
                   folder ? std::generic_category().message(EISDIR) : std::string(kNotRegularFile));
        return -1;
    }
    const int fd = ::_open_osfhandle(reinterpret_cast<std::intptr_t>(handle), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        ::CloseHandle(handle);
        openFailed(pError, path, CFileException::tooManyOpenFiles, 0,
                   std::generic_category().message(EMFILE));
    }
    return fd;
}

std::uint64_t lengthOf(int fd)
{
    LARGE_INTEGER size{};
    return ::GetFileSizeEx(handleOfDescriptor(fd), &size) ? static_cast<std::uint64_t>(size.QuadPart) : 0;
}

void closeForReading(int fd)
{
    ::_close(fd); // closes the handle too
}

} // namespace fw::os
