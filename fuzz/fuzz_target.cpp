/*
 * Keeps the list that static Registration objects fill before main runs, and ends a run at a
 * broken promise: by abort, or by an exception once throwWhenBroken() has been called.
 */
#include "fuzz/fuzz_target.h"

#include <cstdio>
#include <cstdlib>

namespace kelm::fuzz {

namespace {

bool g_throw = false;

} // namespace

std::vector<Target>& targets()
{
    // Built on first use, so a registration in another file cannot run ahead of it.
    static std::vector<Target> all;
    return all;
}

Registration::Registration(const char* name, TargetFunction run)
{
    targets().push_back({name, run});
}

void broken(const char* file, int line, const char* condition, const std::string& words)
{
    const std::string text =
        std::string(file) + ":" + std::to_string(line) + ": a promise is broken: " + condition + ": " + words;
    if (g_throw)
        throw BrokenPromise{text};
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
    std::abort();
}

void throwWhenBroken()
{
    g_throw = true;
}

std::vector<std::string> splitAt(const std::uint8_t* data, std::size_t size, char separator)
{
    // Starts with one part, so empty input gives one empty string, and "a," split at the comma
    // gives "a" and "".
    std::vector<std::string> parts(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (static_cast<char>(data[i]) == separator)
            parts.emplace_back();
        else
            parts.back() += static_cast<char>(data[i]);
    }
    return parts;
}

} // namespace kelm::fuzz
