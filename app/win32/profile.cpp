/*
 * Stores and reads single registry values under HKEY_CURRENT_USER, with one subkey for each
 * section. No handle or other state is kept between calls, so they may come in any order. The
 * readers give nullopt for a value that is absent or of another type, which a caller can tell from
 * a stored 0; the writers create the section's key when it is not there yet.
 */
#include "app/win32/profile.h"

#include "app/common/shell_rules.h"

#include <windows.h>

#include <vector>

namespace kelm::win32 {

namespace {

std::wstring sectionKey(const std::wstring& key, const std::wstring& section)
{
    return key + L"\\" + section;
}

} // namespace

std::optional<std::wstring> readProfileString(const std::wstring& key, const std::wstring& section,
                                              const std::wstring& entry)
{
    HKEY handle = nullptr;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, sectionKey(key, section).c_str(), 0, KEY_READ, &handle) !=
        ERROR_SUCCESS)
        return std::nullopt;
    DWORD type = 0;
    DWORD bytes = 0;
    std::optional<std::wstring> value;
    // Without a buffer this asks only for type and size, so a value that is not text is refused
    // before anything is allocated.
    if (::RegQueryValueExW(handle, entry.c_str(), nullptr, &type, nullptr, &bytes) == ERROR_SUCCESS &&
        (type == REG_SZ || type == REG_EXPAND_SZ)) {
        // One zeroed wchar_t beyond the reported size, so that even a value of 0 bytes has a
        // buffer.
        std::vector<BYTE> data(std::size_t(bytes) + sizeof(wchar_t));
        DWORD size = DWORD(data.size());
        if (::RegQueryValueExW(handle, entry.c_str(), nullptr, &type, data.data(), &size) == ERROR_SUCCESS) {
            // By now size holds the bytes really read, not the buffer's length.
            const std::u16string text = kelm::shell::registryText(data.data(), size);
            value = std::wstring(text.begin(), text.end());
        }
    }
    ::RegCloseKey(handle);
    return value;
}

std::optional<unsigned long> readProfileInt(const std::wstring& key, const std::wstring& section,
                                            const std::wstring& entry)
{
    DWORD value = 0;
    DWORD size = sizeof value;
    // The type flag makes the call fail for anything but a DWORD: a text "5" is not converted.
    if (::RegGetValueW(HKEY_CURRENT_USER, sectionKey(key, section).c_str(), entry.c_str(), RRF_RT_REG_DWORD,
                       nullptr, &value, &size) != ERROR_SUCCESS)
        return std::nullopt;
    return value;
}

bool writeProfileString(const std::wstring& key, const std::wstring& section, const std::wstring& entry,
                        const std::wstring& value)
{
    HKEY handle = nullptr;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, sectionKey(key, section).c_str(), 0, nullptr, 0, KEY_WRITE,
                          nullptr, &handle, nullptr) != ERROR_SUCCESS)
        return false;
    // The size is in bytes and counts the terminator: "ab" is stored as (2 + 1) * 2 = 6 bytes.
    const bool ok =
        ::RegSetValueExW(handle, entry.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                         DWORD((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
    ::RegCloseKey(handle);
    return ok;
}

bool writeProfileInt(const std::wstring& key, const std::wstring& section, const std::wstring& entry,
                     unsigned long value)
{
    HKEY handle = nullptr;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, sectionKey(key, section).c_str(), 0, nullptr, 0, KEY_WRITE,
                          nullptr, &handle, nullptr) != ERROR_SUCCESS)
        return false;
    const DWORD data = DWORD(value);
    const bool ok = ::RegSetValueExW(handle, entry.c_str(), 0, REG_DWORD,
                                     reinterpret_cast<const BYTE*>(&data), sizeof data) == ERROR_SUCCESS;
    ::RegCloseKey(handle);
    return ok;
}

void removeProfileSection(const std::wstring& key, const std::wstring& section)
{
    ::RegDeleteTreeW(HKEY_CURRENT_USER, sectionKey(key, section).c_str());
    ::RegDeleteKeyW(HKEY_CURRENT_USER, sectionKey(key, section).c_str());
}

} // namespace kelm::win32
