// Windows: UTF-8 inside, UTF-16 at every Win32 call.
#pragma once

#include <string>
#include <string_view>

namespace fw::win32 {

// Invalid sequences become U+FFFD.
std::wstring widen(std::string_view text);
std::string narrow(std::wstring_view text);

} // namespace fw::win32
