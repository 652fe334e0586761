/*
 * Supplies the Win32 path and file operations that the shared document code calls through its
 * overrides. Paths arrive as UTF-16 strings and become wide strings just before a system call.
 */
#include "app/win32/kelm_testdoc.h"

#include "app/win32/kelm_test.h"

#include "fw/win32/form_host.h"

#include <windows.h>

CKelm_TestDoc::CKelm_TestDoc(CKelm_TestApp& app) : ShellDocument(app) {}

std::wstring CKelm_TestDoc::GetPathName() const
{
    return fromU16(GetPathNameU16());
}

std::wstring CKelm_TestDoc::GetTitle() const
{
    return fromU16(GetTitleU16());
}

std::string CKelm_TestDoc::FileSystemName(const std::u16string& pathName) const
{
    return fw::win32::narrow(fromU16(pathName));
}

std::u16string CKelm_TestDoc::FullPathName(const std::u16string& pathName) const
{
    return toU16(fullPathName(fromU16(pathName)));
}

kelm::shell::SaveTarget CKelm_TestDoc::SaveTargetOf(const std::u16string& pathName) const
{
    kelm::shell::SaveTarget target;
    WIN32_FILE_ATTRIBUTE_DATA data{};
    // A missing path, a folder or a failed query leaves the target as constructed.
    if (::GetFileAttributesExW(fromU16(pathName).c_str(), GetFileExInfoStandard, &data) &&
        !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        target.exists = true;
        target.writable = !(data.dwFileAttributes & FILE_ATTRIBUTE_READONLY);
        // The size comes in two 32-bit halves: high 1 and low 5 make 4294967301.
        target.size = (std::uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    }
    return target;
}

bool CKelm_TestDoc::WriteDocument(const std::u16string& pathName)
{
    // CREATE_ALWAYS empties an existing file, and share mode 0 keeps others from opening it until
    // the handle is closed.
    HANDLE file = ::CreateFileW(fromU16(pathName).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    Serialize(true);
    return ::CloseHandle(file) != 0;
}

void CKelm_TestDoc::LoadDocument(fw::CFile&)
{
    Serialize(false);
}
