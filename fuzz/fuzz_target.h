// A fuzz target: one reader of outside input, called on the bytes it is given,
// checking what the reader promises. The same function runs under libFuzzer
// (scripts/fuzz.sh) and in the test that replays every corpus file.
//
//   KELM_FUZZ_TARGET(hex_entry)
//   {
//       ... use data and size ...
//       KELM_PROMISE(value == model, "the entry " + text + " reads as ...");
//   }
//
// A crash, a sanitizer's report, a hang (-timeout) or memory beyond the bound
// (-rss_limit_mb) is a finding as much as a broken promise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace kelm::fuzz {

using TargetFunction = void (*)(const std::uint8_t* data, std::size_t size);

struct Target
{
    const char* name; // also the folder of its corpus: fuzz/corpus/NAME, fuzz/regressions/NAME
    TargetFunction run;
};

// Every target linked into the program, in the order they were linked.
std::vector<Target>& targets();

struct Registration
{
    Registration(const char* name, TargetFunction run);
};

// A promise broken: by default says so on standard error and aborts, so that
// libFuzzer keeps the input; a test makes it throw BrokenPromise instead.
[[noreturn]] void broken(const char* file, int line, const char* condition, const std::string& words);
struct BrokenPromise
{
    std::string what;
};
void throwWhenBroken();

// The bytes as the parts a target needs, taken from the front; what runs out gives 0 or nothing.
class ByteSource
{
public:
    ByteSource(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

    bool empty() const { return m_size == 0; }
    template <typename T> T take()
    {
        T value{};
        const std::size_t n = m_size < sizeof value ? m_size : sizeof value;
        std::memcpy(&value, m_data, n);
        m_data += n;
        m_size -= n;
        return value;
    }
    // The next `count` bytes (fewer at the end).
    std::string_view bytes(std::size_t count)
    {
        const std::size_t n = count < m_size ? count : m_size;
        const std::string_view out(reinterpret_cast<const char*>(m_data), n);
        m_data += n;
        m_size -= n;
        return out;
    }
    // A part whose length is the next byte.
    std::string_view part() { return bytes(take<std::uint8_t>()); }
    std::string_view rest() { return bytes(m_size); }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
};

// The bytes split at every `separator`.
std::vector<std::string> splitAt(const std::uint8_t* data, std::size_t size, char separator);

} // namespace kelm::fuzz

#define KELM_FUZZ_TARGET(name)                                                                               \
    static void name##_fuzz_target(const std::uint8_t* data, std::size_t size);                              \
    static const ::kelm::fuzz::Registration name##_fuzz_registration(#name, name##_fuzz_target);             \
    static void name##_fuzz_target([[maybe_unused]] const std::uint8_t* data,                                \
                                   [[maybe_unused]] std::size_t size)

#define KELM_PROMISE(condition, words)                                                                       \
    do {                                                                                                     \
        if (!(condition))                                                                                    \
            ::kelm::fuzz::broken(__FILE__, __LINE__, #condition, (words));                                   \
    } while (false)
