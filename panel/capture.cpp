// Read-back capture into the capture file, and the board settings: DMA buffer
// size and output source.
#include "kelm_testview.h"

#include "fw/app.h"
#include "pci_kelm.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#if defined(_WIN32)
#include <share.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

constexpr std::uint32_t kDpramWords = 0x8000;
constexpr std::uint32_t kDmaSizeMin = 0x1000000;  // 16 MiB
constexpr std::uint32_t kDmaSizeMax = 0x20000000; // 512 MiB
constexpr std::size_t kCaptureChunk = 256 * 1024;

void beep()
{
    fw::Beep(100, 100);
}

// The capture file, written in whole chunks through an unbuffered stream: every
// byte counted as written has reached the file, also when a later write fails.
class CaptureWriter
{
public:
    CaptureWriter() = default;
    CaptureWriter(const CaptureWriter&) = delete;
    CaptureWriter& operator=(const CaptureWriter&) = delete;
    ~CaptureWriter()
    {
        if (m_file)
            std::fclose(m_file);
    }

    // Creates or empties the file for binary writing, as fopen(path, "wb") would,
    // but never through a symbolic link planted at the path.
    bool open(const std::string& path)
    {
        errno = 0;
#if defined(_WIN32)
        // The default folder is the user's profile, which no other user can write.
        m_file = ::_fsopen(path.c_str(), "wb", _SH_DENYWR);
        if (!m_file)
            return fail("create");
#else
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0)
            return fail("create");
        m_file = ::fdopen(fd, "wb");
        if (!m_file) {
            fail("create");
            ::close(fd);
            return false;
        }
#endif
        std::setvbuf(m_file, nullptr, _IONBF, 0);
        m_chunk.reset(new unsigned char[kCaptureChunk]);
        return true;
    }

    // False once a write has failed; nothing is written after that.
    bool put(std::uint32_t word)
    {
        if (m_used == kCaptureChunk && !flush())
            return false;
        unsigned char* bytes = m_chunk.get() + m_used;
        bytes[0] = static_cast<unsigned char>(word);
        bytes[1] = static_cast<unsigned char>(word >> 8);
        bytes[2] = static_cast<unsigned char>(word >> 16);
        bytes[3] = static_cast<unsigned char>(word >> 24);
        m_used += 4;
        return true;
    }

    // Writes what is left and closes the file.
    bool close()
    {
        const bool flushed = flush();
        errno = 0;
        if (std::fclose(std::exchange(m_file, nullptr)) != 0 && flushed)
            return fail("close");
        return flushed;
    }

    std::uint64_t written() const
    {
        return m_written;
    }

    // What failed first, with the path and the system's reason.
    std::string failure(const std::string& path) const
    {
        std::string text = std::string("Could not ") + m_failed + " the capture file " + path + ": " +
                           std::strerror(m_error) + ".";
        if (std::strcmp(m_failed, "create") != 0)
            text += " " + std::to_string(m_written) + " bytes were written.";
        return text;
    }

private:
    bool flush()
    {
        if (m_failed)
            return false;
        if (m_used == 0)
            return true;
        // Unbuffered, with elements of one byte: the count is the bytes that
        // reached the file.
        errno = 0;
        const std::size_t done = std::fwrite(m_chunk.get(), 1, m_used, m_file);
        m_written += done;
        if (done != m_used)
            return fail("write");
        m_used = 0;
        return true;
    }

    bool fail(const char* what)
    {
        if (!m_failed) {
            m_failed = what;
            // A short write without an error number is a full device or file.
            m_error = errno != 0 ? errno : (std::strcmp(what, "write") == 0 ? ENOSPC : EIO);
        }
        return false;
    }

    std::FILE* m_file = nullptr;
    std::unique_ptr<unsigned char[]> m_chunk;
    std::size_t m_used = 0;
    std::uint64_t m_written = 0;
    const char* m_failed = nullptr; // "create", "write" or "close"
    int m_error = 0;
};

} // namespace

void CKelm_TestView::OnGetBufData()
{
    UpdateData(true);
    if (m_bReady == 0) {
        fw::AfxMessageBox("Device Not Ready.", fw::MB_OK);
        return;
    }

    fw::CWnd* shown = GetDlgItem(IDC_CAPTURE_BYTES);
    shown->SetWindowText("00");

    CaptureWriter file;
    const bool created = file.open(m_strCaptureFile);

    const std::uint32_t requested = ReadHexEntry(IDC_TRANSFER_LEN);
    const std::uint32_t count = GetDlgItem(IDC_DPRAM_FULL)->GetCheck() != 0 ? kDpramWords : requested >> 2;

    // Words that no file can take are left on the board: none is read for them.
    bool ok = created;
    if (created) {
        for (std::uint32_t i = 0; i < count && ok; ++i) {
            std::uint32_t word = 0;
            if (ReadBufferWord(0, 1, 28, &word) != 0)
                ok = file.put(word);
        }
        ok = file.close() && ok;
    }

    // The requested byte count as an unsigned 32-bit product; after a failure,
    // the bytes that reached the file.
    const std::uint64_t bytes = ok ? std::uint64_t{count * 4u} : file.written();
    shown->SetWindowText(std::to_string(bytes));
    if (!ok)
        fw::AfxMessageBox(file.failure(m_strCaptureFile), fw::MB_OK);
}

void CKelm_TestView::OnReadBackSend()
{
    const std::uint32_t value = ReadHexEntry(IDC_TRANSFER_LEN);
    m_nTransferLen = value > PANEL_TRANSFER_MAX ? PANEL_TRANSFER_MAX : value;
    GetDlgItem(IDC_CAPTURE_BYTES)->SetWindowText("");

    RestartBoard();
    EnableControls(0);
    SendReadBack(0, m_b16Bit, m_nTransferLen, m_pBuffer.get());
    // The capture reads 1003 again, uncapped.
    OnGetBufData();
    EnableControls(1);
}

void CKelm_TestView::OnSetDmaSize()
{
    const std::uint32_t size = ReadHexEntry(IDC_DMA_SIZE);
    // One unsigned test for both bounds.
    if (size - kDmaSizeMin > kDmaSizeMax - kDmaSizeMin) {
        beep();
        return;
    }
    if (SetDmaBufferSize(0, size) == 0)
        beep();
}

void CKelm_TestView::OnGetDmaSize()
{
    std::uint32_t size = 0;
    fw::CWnd* shown = GetDlgItem(IDC_DMA_SIZE_READ);
    if (GetDmaBufferSize(0, &size) != 0) {
        char text[16];
        std::snprintf(text, sizeof text, "%x", static_cast<unsigned>(size));
        shown->SetWindowText(text);
    } else {
        shown->SetWindowText("0");
        beep();
    }
}

void CKelm_TestView::OnSetOutputSource()
{
    UpdateData(true);
    if (m_bReady == 0) {
        fw::AfxMessageBox("Device Not Ready.", fw::MB_OK);
        return;
    }
    SetOutputSource(0, m_nOutputSource);
}
