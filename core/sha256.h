// SHA-256 (FIPS 180-4), small and without a dependency: the lab record names the
// driver library by its digest, on every system the program builds for.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace kelm {

class Sha256
{
public:
    Sha256();
    void update(const void* data, std::size_t size);
    // The digest; the object must not be updated after this.
    std::array<std::uint8_t, 32> finish();
    // The digest as 64 lowercase hexadecimal digits.
    std::string finishHex();

private:
    void block(const std::uint8_t* p);

    std::array<std::uint32_t, 8> m_state;
    std::array<std::uint8_t, 64> m_buffer{};
    std::size_t m_used = 0;
    std::uint64_t m_length = 0; // bytes
};

} // namespace kelm
