// The application's settings under HKEY_CURRENT_USER\<key> in the registry.
#pragma once

#include <optional>
#include <string>

namespace kelm::win32 {

std::optional<std::wstring> readProfileString(const std::wstring& key, const std::wstring& section,
                                              const std::wstring& entry);
std::optional<unsigned long> readProfileInt(const std::wstring& key, const std::wstring& section,
                                            const std::wstring& entry);
bool writeProfileString(const std::wstring& key, const std::wstring& section, const std::wstring& entry,
                        const std::wstring& value);
bool writeProfileInt(const std::wstring& key, const std::wstring& section, const std::wstring& entry,
                     unsigned long value);
// Removes the section with all of its values.
void removeProfileSection(const std::wstring& key, const std::wstring& section);

} // namespace kelm::win32
