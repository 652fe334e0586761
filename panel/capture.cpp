// Read-back capture into the capture file, and the board settings: DMA buffer
// size and output source.
#include "kelm_testview.h"

#include "fw/app.h"
#include "pci_kelm.h"

#include <cstdio>
#include <memory>
#include <string>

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
constexpr std::size_t kCaptureBufferSize = 256 * 1024;

void beep()
{
    fw::Beep(100, 100);
}

// Creates or empties the capture file for binary writing, as fopen(path, "wb")
// would, but never through a symbolic link planted at the path. Null when the
// file cannot be opened.
std::FILE* openCaptureFile(const std::string& path, char* buffer, std::size_t size)
{
#if defined(_WIN32)
    // The default folder is the user's profile, which no other user can write.
    std::FILE* file = ::_fsopen(path.c_str(), "wb", _SH_DENYWR);
    if (!file)
        return nullptr;
#else
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return nullptr;
    std::FILE* file = ::fdopen(fd, "wb");
    if (!file) {
        ::close(fd);
        return nullptr;
    }
#endif
    std::setvbuf(file, buffer, _IOFBF, size);
    return file;
}

// One thread writes the capture: its lock is taken once, not once per word.
void lockStream(std::FILE* file)
{
#if defined(_WIN32)
    ::_lock_file(file);
#else
    ::flockfile(file);
#endif
}

void unlockStream(std::FILE* file)
{
#if defined(_WIN32)
    ::_unlock_file(file);
#else
    ::funlockfile(file);
#endif
}

void writeWordLocked(std::FILE* file, const unsigned char (&bytes)[4])
{
#if defined(_WIN32)
    for (unsigned char byte : bytes) // msvcrt.dll has no _fwrite_nolock
        _fputc_nolock(byte, file);
#else
    ::fwrite_unlocked(bytes, 1, sizeof bytes, file);
#endif
}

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

    // The stream's buffer must outlive the stream: it is closed before this goes.
    const std::unique_ptr<char[]> streamBuffer(new char[kCaptureBufferSize]);
    std::FILE* file = openCaptureFile(m_strCaptureFile, streamBuffer.get(), kCaptureBufferSize);

    if (file)
        lockStream(file);

    const std::uint32_t requested = ReadHexEntry(IDC_TRANSFER_LEN);
    const std::uint32_t count = GetDlgItem(IDC_DPRAM_FULL)->GetCheck() != 0 ? kDpramWords : requested >> 2;

    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t word = 0;
        if (ReadBufferWord(0, 1, 28, &word) != 0 && file) {
            const unsigned char bytes[4] = {
                static_cast<unsigned char>(word),
                static_cast<unsigned char>(word >> 8),
                static_cast<unsigned char>(word >> 16),
                static_cast<unsigned char>(word >> 24),
            };
            writeWordLocked(file, bytes);
        }
    }
    if (file) {
        unlockStream(file);
        std::fclose(file);
    }

    // The requested byte count as a 32-bit product, not the bytes written.
    shown->SetWindowText(std::to_string(static_cast<std::int32_t>(count * 4u)));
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
