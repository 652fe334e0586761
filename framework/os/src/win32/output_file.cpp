// OutputFile on Windows (see fw/output_file.h).
#include "fw/output_file.h"
#include "fw/utf16.h"

#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace fw {

namespace {

::HANDLE handleOf(std::intptr_t h)
{
    return reinterpret_cast<::HANDLE>(h);
}

// The system's error in the same few words that the POSIX build gives.
std::string errorText(DWORD error)
{
    int posix = EIO;
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
    case ERROR_FILENAME_EXCED_RANGE:
        posix = ENOENT;
        break;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
        posix = EACCES;
        break;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return "The file is in use: another opener holds it without sharing";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        posix = ENOSPC;
        break;
    case ERROR_TOO_MANY_OPEN_FILES:
        posix = EMFILE;
        break;
    default:
        break;
    }
    return std::generic_category().message(posix);
}

std::string refusal(DWORD attributes)
{
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return "A symbolic link, which is never followed";
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return std::generic_category().message(EISDIR);
    return {};
}

} // namespace

OutputFile::~OutputFile()
{
    if (m_handle != -1)
        ::CloseHandle(handleOf(m_handle));
}

bool OutputFile::open(const std::string& path, Create when)
{
    m_path = path;
    const DWORD attributes = ::GetFileAttributesW(win32::widen(path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if (std::string why = refusal(attributes); !why.empty())
            return fail("create", why);
    } else if (const DWORD error = ::GetLastError(); error != ERROR_FILE_NOT_FOUND) {
        return fail("create", errorText(error));
    }
    m_open = true;
    return when == Create::OnFirstWrite || create();
}

bool OutputFile::create()
{
    // OPEN_ALWAYS, not CREATE_ALWAYS: nothing is emptied before it is known to be
    // a file on disk. Others may read it meanwhile, but not write it.
    ::HANDLE h = ::CreateFileW(win32::widen(m_path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                               OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return fail("create", errorText(::GetLastError()));
    BY_HANDLE_FILE_INFORMATION info{};
    const bool disk = ::GetFileType(h) == FILE_TYPE_DISK;
    if (!disk || !::GetFileInformationByHandle(h, &info) || !refusal(info.dwFileAttributes).empty()) {
        ::CloseHandle(h);
        const std::string why = disk ? refusal(info.dwFileAttributes) : std::string();
        return fail("create", why.empty() ? std::string("Not a regular file") : why);
    }
    if (!::SetEndOfFile(h)) {
        const DWORD error = ::GetLastError();
        ::CloseHandle(h);
        return fail("create", errorText(error));
    }
    m_handle = reinterpret_cast<std::intptr_t>(h);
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
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size - done, 1u << 30));
        DWORD n = 0;
        if (!::WriteFile(handleOf(m_handle), bytes + done, chunk, &n, nullptr))
            return fail("write", errorText(::GetLastError()));
        if (n == 0)
            return fail("write", errorText(ERROR_DISK_FULL));
        done += n;
        m_written += n;
    }
    return true;
}

bool OutputFile::sync()
{
    if (m_step || !m_open)
        return false;
    if (!m_created)
        return true;
    return ::FlushFileBuffers(handleOf(m_handle)) || fail("write", errorText(::GetLastError()));
}

bool OutputFile::close()
{
    m_open = false;
    if (m_handle != -1) {
        ::HANDLE h = handleOf(m_handle);
        m_handle = -1;
        if (!::CloseHandle(h) && !m_step)
            fail("close", errorText(::GetLastError()));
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
