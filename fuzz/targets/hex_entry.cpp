// The panel's hexadecimal entry (and kelm-bench's lengths), against the C
// library's own strtoul in base 16 where unsigned long has 32 bits, which the
// entry rule promises to be: glibc's 64-bit strtoull, reduced to 32 bits as C
// defines it (a magnitude beyond 32 bits saturates, whatever the sign; a minus
// negates modulo 2^32).
#include "fuzz/fuzz_target.h"

#include "core/hex_entry.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

namespace fuzz_hex_entry {

std::uint32_t strtoul32(const std::string& text)
{
    errno = 0;
    const unsigned long long raw = std::strtoull(text.c_str(), nullptr, 16);
    if (errno == ERANGE)
        return 0xFFFFFFFFu;
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    const bool negative = i < text.size() && text[i] == '-';
    const unsigned long long magnitude = negative ? 0ull - raw : raw;
    if (magnitude > 0xFFFFFFFFull)
        return 0xFFFFFFFFu;
    return negative ? 0u - static_cast<std::uint32_t>(magnitude) : static_cast<std::uint32_t>(magnitude);
}

} // namespace fuzz_hex_entry

KELM_FUZZ_TARGET(hex_entry)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    // The C function reads up to a NUL; an entry's text has none beyond its end.
    const std::string c = text.substr(0, text.find('\0'));
    const std::uint32_t value = kelm::hexEntryValue(c), model = fuzz_hex_entry::strtoul32(c);
    KELM_PROMISE(value == model, "\"" + c + "\" reads as " + std::to_string(value) + ", strtoul gives " +
                                     std::to_string(model));
    // Text after a NUL is not part of the entry: the rule stops at it as at any non-digit.
    KELM_PROMISE(kelm::hexEntryValue(text) == value, "a NUL ends the digits");
}
