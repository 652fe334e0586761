// A fresh, uniquely named folder under the system's temporary folder, on any
// system (mkdtemp is POSIX only).
#pragma once

#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>

namespace kelm::test {

inline std::filesystem::path makeScratchFolder(const std::string& prefix)
{
    std::random_device seed;
    std::mt19937_64 random(seed());
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::filesystem::path path = base / (prefix + std::to_string(random() % 1000000000000ull));
        std::error_code error;
        if (std::filesystem::create_directory(path, error))
            return path; // it did not exist: ours alone
    }
    throw std::runtime_error("cannot create a scratch folder in " + base.string());
}

} // namespace kelm::test
