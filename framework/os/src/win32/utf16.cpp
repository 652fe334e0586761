/*
 * Converts text between UTF-8 and UTF-16, calling the system converter twice each way: first to
 * measure, then to fill a string of that size.
 */
#include "fw/utf16.h"

#include <windows.h>

namespace fw::win32 {

std::wstring widen(std::string_view text)
{
    // The system call rejects a length of 0.
    if (text.empty())
        return {};
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
    return wide;
}

std::string narrow(std::wstring_view text)
{
    if (text.empty())
        return {};
    // A count of bytes, with no terminating null since the length is given: the euro sign, one
    // unit, gives 3.
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                        nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), n, nullptr,
                          nullptr);
    return utf8;
}

} // namespace fw::win32
