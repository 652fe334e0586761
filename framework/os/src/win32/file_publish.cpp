// publishFile on Windows (see fw/file_publish.h).
#include "fw/file_publish.h"
#include "fw/utf16.h"

#include <windows.h>

#include <system_error>

namespace fw {

// Moves a file to its final path in one system call and sorts a failure into a taken target or an
// error with its text; the path check and the delete stand alone and share no state with it.
Published publishFile(const std::string& from, const std::string& to, bool replace, std::string& reason)
{
    // Without MOVEFILE_COPY_ALLOWED, a move to another volume fails rather than turning into a
    // copy.
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
    if (::MoveFileExW(win32::widen(from).c_str(), win32::widen(to).c_str(), flags))
        return Published::Done;
    const DWORD error = ::GetLastError();
    if (!replace && (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS))
        return Published::Taken;
    reason = std::system_category().message(static_cast<int>(error));
    return Published::Failed;
}

bool pathTaken(const std::string& path)
{
    // A folder counts as taken too; a path whose attributes cannot be read, for whatever error,
    // counts as free.
    return ::GetFileAttributesW(win32::widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool removeFile(const std::string& path)
{
    return ::DeleteFileW(win32::widen(path).c_str()) != 0;
}

} // namespace fw
