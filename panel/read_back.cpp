// Read-back capture into the capture file, and the board settings: DMA buffer
// size and output source.
#include "panel/kelm_testview.h"

#include "board/pci_kelm.h"
#include "core/board_steps.h"
#include "core/capture.h"
#include "fw/app.h"

#include <cstdio>
#include <string>

namespace {

constexpr std::uint32_t kDpramWords = 0x8000;

void beep()
{
    fw::Beep(100, 100);
}

} // namespace

void CKelm_TestView::OnGetBufData()
{
    UpdateData(true);
    if (m_bReady == 0) {
        fw::AfxMessageBox(kDeviceNotReadyText, fw::MB_OK);
        return;
    }

    fw::CWnd* shown = GetDlgItem(IDC_CAPTURE_BYTES);
    shown->SetWindowText("00");

    // Emptied now, as the fixed capture file always is; never through a link.
    kelm::CaptureFile file;
    const bool created = file.open(m_strCaptureFile, fw::OutputFile::Create::Now);

    const std::uint32_t requested = ReadHexEntry(IDC_TRANSFER_LEN);
    const std::uint32_t count = GetDlgItem(IDC_DPRAM_FULL)->GetCheck() != 0 ? kDpramWords : requested >> 2;

    // Words that no file can take are left on the board: none is read for them.
    bool ok = created;
    if (created) {
        ok = !kelm::captureWords(count, file).fileFailed;
        ok = file.close() && ok;
    }

    // The requested byte count as an unsigned 32-bit product; after a failure,
    // the bytes that reached the file.
    const std::uint64_t bytes = ok ? std::uint64_t{count * 4u} : file.written();
    shown->SetWindowText(std::to_string(bytes));
    if (!ok)
        fw::AfxMessageBox(file.failureText(m_strCaptureFile), fw::MB_OK);
}

void CKelm_TestView::OnReadBackSend()
{
    const std::uint32_t value = ReadHexEntry(IDC_TRANSFER_LEN);
    m_nTransferLen = kelm::capTransfer(value);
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
    // A plan's steps set and read the size themselves.
    if (IsPlanActive()) {
        fw::AfxMessageBox("An acceptance plan is running.", fw::MB_OK);
        return;
    }
    const std::uint32_t size = ReadHexEntry(IDC_DMA_SIZE);
    if (!kelm::dmaSizeInRange(size)) {
        beep();
        return;
    }
    if (SetDmaBufferSize(0, size) == 0)
        beep();
}

void CKelm_TestView::OnGetDmaSize()
{
    if (IsPlanActive()) {
        fw::AfxMessageBox("An acceptance plan is running.", fw::MB_OK);
        return;
    }
    std::uint32_t size = 0;
    fw::CWnd* shown = GetDlgItem(IDC_DMA_SIZE_READ);
    if (GetDmaBufferSize(0, &size) != 0) {
        m_dmaSizeRead = size;
        char text[16];
        std::snprintf(text, sizeof text, "%x", static_cast<unsigned>(size));
        shown->SetWindowText(text);
    } else {
        m_dmaSizeRead.reset();
        shown->SetWindowText("0");
        beep();
    }
}

void CKelm_TestView::OnSetOutputSource()
{
    UpdateData(true);
    if (m_bReady == 0) {
        fw::AfxMessageBox(kDeviceNotReadyText, fw::MB_OK);
        return;
    }
    SetOutputSource(0, m_nOutputSource);
}
