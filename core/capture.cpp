/*
 * Asks the board for words one by one and gathers those delivered in a 256 KiB chunk, written out
 * when full or at close. captureWords leaves its last words in the chunk, so the caller must close
 * the file and check the result.
 */
#include "core/capture.h"

#include "board/pci_kelm.h"

namespace kelm {

namespace {

constexpr std::size_t kChunk = 256 * 1024;

} // namespace

CaptureFile::CaptureFile() : m_chunk(new unsigned char[kChunk]) {}

bool CaptureFile::open(const std::string& path, fw::OutputFile::Create when)
{
    return m_file.open(path, when);
}

bool CaptureFile::put(std::uint32_t word)
{
    // A full chunk is written when the next word comes. Its size is a multiple of 4, so no word
    // straddles its end.
    if (m_file.failed() || (m_used == kChunk && !flush()))
        return false;
    // The file is made when the first word arrives, not when the chunk is full.
    if (!m_file.created() && !m_file.write(nullptr, 0))
        return false;
    unsigned char* bytes = m_chunk.get() + m_used;
    bytes[0] = static_cast<unsigned char>(word);
    bytes[1] = static_cast<unsigned char>(word >> 8);
    bytes[2] = static_cast<unsigned char>(word >> 16);
    bytes[3] = static_cast<unsigned char>(word >> 24);
    m_used += 4;
    return true;
}

bool CaptureFile::flush()
{
    const bool ok = m_used == 0 || m_file.write(m_chunk.get(), m_used);
    // Emptied after a failed write too, so that close() does not offer the same bytes again.
    m_used = 0;
    return ok;
}

bool CaptureFile::close()
{
    const bool flushed = flush();
    // The file's close stands first, so that a failed flush does not skip it.
    return m_file.close() && flushed;
}

std::string CaptureFile::failureText(const std::string& path) const
{
    std::string text = std::string("Could not ") + m_file.failedStep() + " the capture file " + path + ": " +
                       m_file.reason() + ".";
    if (std::string(m_file.failedStep()) != "create")
        text += " " + std::to_string(m_file.written()) + " bytes were written.";
    return text;
}

CaptureResult captureWords(std::uint32_t count, CaptureFile& file,
                           const std::function<bool(std::uint32_t)>& carryOn, std::int32_t board)
{
    CaptureResult result;
    // Undelivered words count as asked too, which bounds the loop: count 4 with one undelivered
    // ends at asked 4, delivered 3.
    while (result.asked < count) {
        if (carryOn && !carryOn(result.asked)) {
            result.withdrawn = true;
            break;
        }
        std::uint32_t word = 0;
        ++result.asked;
        if (ReadBufferWord(board, 1, 28, &word) != 0) {
            ++result.delivered;
            if (!file.put(word)) {
                result.fileFailed = true;
                break;
            }
        }
    }
    return result;
}

} // namespace kelm
