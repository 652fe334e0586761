#include "core/ramp_fill.h"

#include "core/patterns.h"

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

namespace kelm {

namespace {

// A multiple of 256, so that every part starts the ramp at 0, and of a huge page.
constexpr std::uint32_t kPartAlign = 2u << 20;

} // namespace

void writeByteRampOnAllCores(std::uint8_t* buffer, std::uint32_t length, unsigned threads)
{
    if (threads == 0)
        threads = std::max(1u, std::thread::hardware_concurrency());
    const std::uint32_t perThread = length / threads;
    const std::uint32_t part = (perThread + kPartAlign - 1) / kPartAlign * kPartAlign;
    if (threads == 1 || part == 0 || part >= length) {
        writeByteRamp(buffer, length);
        return;
    }
    std::vector<std::thread> others;
    // The calling thread writes the first part itself.
    for (std::uint32_t from = part; from < length; from += part) {
        const std::uint32_t bytes = std::min(part, length - from);
        try {
            others.emplace_back([buffer, from, bytes] { writeByteRamp(buffer + from, bytes); });
        } catch (const std::system_error&) {
            writeByteRamp(buffer + from, bytes); // no thread to be had: this one writes it
        }
    }
    writeByteRamp(buffer, part);
    for (std::thread& t : others)
        t.join();
}

} // namespace kelm
