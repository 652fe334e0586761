// OutputFile on Windows (see fw/output_file.h).
#include "fw/output_file.h"
#include "fw/utf16.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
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

// The folder that a file at the path would be made in.
std::wstring folderOf(const std::wstring& path)
{
    const std::size_t slash = path.find_last_of(L"\\/");
    if (slash == std::wstring::npos)
        return path.size() >= 2 && path[1] == L':' ? path.substr(0, 2) + L"." : L".";
    // "C:\run.jsonl": the drive's root, not the drive's current folder.
    return path.substr(0, slash == 2 && path[1] == L':' ? 3 : slash == 0 ? 1 : slash);
}

// Why no file can be made in the path's folder; "" when one can. Asked of the
// folder itself, with a file that the system removes as its handle closes: the
// folder's attributes do not say it all (its access list, a write-protected disk).
std::string folderRefusal(const std::string& path)
{
    std::wstring folder = folderOf(win32::widen(path));
    if (folder.back() != L'\\' && folder.back() != L'/')
        folder += L'\\';
    static std::atomic<unsigned> serial{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::wstring probe = folder + L".kelm-check-" + std::to_wstring(::GetCurrentProcessId()) +
                                   L"-" + std::to_wstring(serial++);
        ::HANDLE h = ::CreateFileW(
            probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
            FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            ::CloseHandle(h);
            return {};
        }
        const DWORD error = ::GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
            return errorText(error);
    }
    return {}; // names taken all along: the create itself will tell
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
    m_exclusive = when == Create::Exclusive;
    if (m_exclusive) {
        m_open = true;
        return create();
    }
    const DWORD attributes = ::GetFileAttributesW(win32::widen(path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if (std::string why = refusal(attributes); !why.empty())
            return fail("create", why);
    } else if (const DWORD error = ::GetLastError(); error != ERROR_FILE_NOT_FOUND) {
        return fail("create", errorText(error));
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
    // OPEN_ALWAYS, not CREATE_ALWAYS: nothing is emptied before it is known to be
    // a file on disk. Others may read it meanwhile, but not write it. Exclusive:
    // CREATE_NEW, so that nothing made since a check is emptied.
    ::HANDLE h = ::CreateFileW(win32::widen(m_path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                               m_exclusive ? CREATE_NEW : OPEN_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        if (m_exclusive && (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS)) {
            m_existed = true;
            return fail("create", std::generic_category().message(EEXIST));
        }
        return fail("create", errorText(error));
    }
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
