// The read-back capture: words read back from the board, one driver call each,
// into a file of raw 32-bit little-endian words. "Get Buf data" and kelm-bench's
// capture both run it.
#pragma once

#include "fw/output_file.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace kelm {

// The capture file, written in whole chunks: every byte counted as written has
// reached the file, also when a later write fails.
class CaptureFile
{
public:
    CaptureFile();

    // See fw::OutputFile: never a link, regular files only, nothing waits.
    bool open(const std::string& path, fw::OutputFile::Create when);
    // false once the file has failed; nothing is written after that.
    bool put(std::uint32_t word);
    // Writes what is left and closes the file.
    bool close();

    bool failed() const { return m_file.failed(); }
    std::uint64_t written() const { return m_file.written(); }
    // What failed first, with the path and the system's reason, e.g. "Could not
    // write the capture file /data/c.dat: No space left on device. 0 bytes were written."
    std::string failureText(const std::string& path) const;

private:
    bool flush();

    fw::OutputFile m_file;
    std::unique_ptr<unsigned char[]> m_chunk;
    std::size_t m_used = 0;
};

struct CaptureResult
{
    std::uint32_t asked = 0;     // words asked of the board
    std::uint32_t delivered = 0; // words the board delivered
    bool fileFailed = false;     // the file failed; no word was asked after that
    bool withdrawn = false;      // carryOn said no before all words were asked
};

// Asks the board for `count` words, one ReadBufferWord call each, and puts each
// word delivered into `file`. A word that no file can take is left on the board:
// the loop stops at the file's first failure. `carryOn`, if given, is asked
// before each word with the count asked so far; false ends the loop. `board`:
// the driver's board index.
CaptureResult captureWords(std::uint32_t count, CaptureFile& file,
                           const std::function<bool(std::uint32_t)>& carryOn = {}, std::int32_t board = 0);

} // namespace kelm
