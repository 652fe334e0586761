// A fresh, uniquely named folder under the system's temporary folder, on any
// system (mkdtemp is POSIX only), and a test's own folder that goes with its files.
#pragma once

#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>

namespace kelm::test {

// Paths and UTF-8 text, on any system (a path's own narrow text is the system's
// code page on Windows).
inline std::string utf8Path(const std::filesystem::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}
inline std::filesystem::path pathFromUtf8(const std::string& text)
{
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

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

// A test's folder: made fresh, removed with its contents when it goes.
class ScratchFolder
{
public:
    explicit ScratchFolder(const std::string& prefix = "kelm_test_") : m_path(makeScratchFolder(prefix)) {}
    ~ScratchFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    // The path of a file in it.
    std::string file(const std::string& name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

} // namespace kelm::test
