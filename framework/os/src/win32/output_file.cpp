// OutputFile on Windows (see fw/output_file.h): what only the system can do.
#include "fw/utf16.h"

#include "os_file.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <system_error>

namespace fw::os {

namespace {

::HANDLE handleOf(Handle h)
{
    return reinterpret_cast<::HANDLE>(h);
}

std::string errorText(DWORD error)
{
    return systemError(error).reason;
}

std::string refusal(DWORD attributes)
{
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return kLinkNeverFollowed;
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

std::string writeRefusal(const std::string& path, bool checkFolder)
{
    const DWORD attributes = ::GetFileAttributesW(win32::widen(path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES)
        return refusal(attributes);
    if (const DWORD error = ::GetLastError(); error != ERROR_FILE_NOT_FOUND)
        return errorText(error);
    return checkFolder ? folderRefusal(path) : std::string();
}

Handle createForWriting(const std::string& path, bool exclusive, std::string& reason, bool& existed)
{
    // OPEN_ALWAYS, not CREATE_ALWAYS: nothing is emptied before it is known to be
    // a file on disk. Others may read it meanwhile, but not write it. Exclusive:
    // CREATE_NEW, so that nothing made since a check is emptied.
    ::HANDLE h = ::CreateFileW(win32::widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                               exclusive ? CREATE_NEW : OPEN_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        existed = exclusive && (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS);
        reason = existed ? std::generic_category().message(EEXIST) : errorText(error);
        return kNoHandle;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const bool disk = ::GetFileType(h) == FILE_TYPE_DISK;
    if (!disk || !::GetFileInformationByHandle(h, &info) || !refusal(info.dwFileAttributes).empty()) {
        const std::string why = disk ? refusal(info.dwFileAttributes) : std::string();
        reason = why.empty() ? std::string(kNotRegularFile) : why;
    } else if (!::SetEndOfFile(h)) {
        reason = errorText(::GetLastError());
    }
    if (!reason.empty()) {
        ::CloseHandle(h);
        return kNoHandle;
    }
    return reinterpret_cast<Handle>(h);
}

std::string writeAll(Handle handle, const unsigned char* bytes, std::size_t size, std::uint64_t& written)
{
    std::size_t done = 0;
    while (done < size) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size - done, 1u << 30));
        DWORD n = 0;
        if (!::WriteFile(handleOf(handle), bytes + done, chunk, &n, nullptr))
            return errorText(::GetLastError());
        if (n == 0)
            return errorText(ERROR_DISK_FULL);
        done += n;
        written += n;
    }
    return {};
}

std::string syncToDisk(Handle handle)
{
    return ::FlushFileBuffers(handleOf(handle)) ? std::string() : errorText(::GetLastError());
}

std::string closeForWriting(Handle handle)
{
    return ::CloseHandle(handleOf(handle)) ? std::string() : errorText(::GetLastError());
}

} // namespace fw::os
