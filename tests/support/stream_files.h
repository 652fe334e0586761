// Files for streaming tests: files of a given length with
// bytes that differ from piece to piece, and sparse files that cost no disk.
#pragma once

#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace kelm::test {

inline constexpr std::uint32_t kPiece = 0x2000000; // the stream's piece, at most

// Writes length bytes, byte i being i * 131 + (i >> 12) + (i >> 25) (mod 256):
// not periodic at 256 or at the piece length, so a piece sent twice, dropped or
// out of order shows. Returns the path.
inline std::string writeStreamFile(const std::string& path, std::uint64_t length)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::vector<char> chunk(1 << 20);
    for (std::uint64_t done = 0; done < length;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), length - done));
        char* p = chunk.data();
        // Plain arithmetic per byte: quick enough in unoptimised builds.
        for (std::uint64_t i = done, end = done + n; i < end; ++i)
            *p++ = static_cast<char>(i * 131 + (i >> 12) + (i >> 25));
        out.write(chunk.data(), static_cast<std::streamsize>(n));
        done += n;
    }
    EXPECT_TRUE(out.good()) << path;
    return path;
}

// Sets a file's length without writing: a longer file grows by a hole.
inline void setFileLength(const std::string& path, std::uint64_t length)
{
    std::ofstream(path, std::ios::binary | std::ios::app).close(); // created when missing
    std::error_code error;
    std::filesystem::resize_file(path, length, error);
    EXPECT_FALSE(error) << path << ": " << error.message();
}

inline std::vector<char> readWholeFile(const std::string& path)
{
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    std::vector<char> bytes(ec ? 0 : static_cast<std::size_t>(size));
    std::ifstream in(path, std::ios::binary);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    EXPECT_EQ(static_cast<std::size_t>(in.gcount()), bytes.size()) << path;
    return bytes;
}

// The pieces in which a file of this length is sent.
inline std::vector<std::uint32_t> expectedPieces(std::uint64_t length)
{
    std::vector<std::uint32_t> pieces(static_cast<std::size_t>(length / kPiece), kPiece);
    if (length % kPiece != 0)
        pieces.push_back(static_cast<std::uint32_t>(length % kPiece));
    return pieces;
}

} // namespace kelm::test
