// File streaming: "Run" starts a worker thread that hands the chosen file to the
// board in pieces of up to PANEL_TRANSFER_MAX bytes through the transfer buffer,
// one piece each time the board reports its previous transfer done.
//
// What the user-interface thread and the worker share, and how:
//   g_bRun, g_bThreadRunning, g_hViewWnd, m_nSentBytes, m_b16Bit - atomic words,
//       each written by one thread only and read afresh by the other;
//   m_strStreamPath, m_nStreamSerial - written by "Run" before the thread starts
//       and not again until it has been joined, so the worker reads a settled copy;
//   m_pBuffer's contents - the worker's alone from "Run" until its end has been
//       handled (IsStreamActive): "Run", endless mode and the other sends refuse
//       or are disabled meanwhile, and File New, File Open and closing the window
//       end the stream first (EndStream);
//   m_worker - touched by the user-interface thread only.
// The worker never touches a control: its progress and its end reach the panel as
// posted messages, so "Stop", which waits without handling messages, cannot
// deadlock with it.
#include "kelm_testview.h"

#include "fw/app.h"
#include "fw/file.h"
#include "pci_kelm.h"

namespace {

constexpr fw::UINT kStreamOpenFlags = fw::CFile::modeRead | fw::CFile::shareExclusive;

} // namespace

void CKelm_TestView::OnSelectFile()
{
    fw::CFileDialog dialog(true, nullptr, "*.*", fw::OFN_HIDEREADONLY | fw::OFN_OVERWRITEPROMPT,
                           "Data File (*.*)|*.*|All Files (*.*)|*.*|");
    if (dialog.DoModal() == fw::IDOK) {
        m_strFilePath = dialog.GetPathName();
        // The length at this moment only gates "Run"; the worker streams the
        // length it finds itself. A file that does not open keeps the old length.
        fw::CFile file;
        if (file.Open(m_strFilePath, kStreamOpenFlags)) {
            m_nFileLen = file.GetLength();
            file.Close();
        }
    }
    UpdateData(false);
}

void CKelm_TestView::OnRun()
{
    // The stream owns the buffer and the send path until its end has been handled.
    if (IsStreamActive()) {
        fw::AfxMessageBox("A file transfer is already running.", fw::MB_OK);
        return;
    }
    if (m_bEndless != 0) {
        fw::AfxMessageBox("Endless mode is on.", fw::MB_OK);
        return;
    }
    if (m_bReady == 0) {
        fw::AfxMessageBox("Device Not Ready.", fw::MB_OK);
        return;
    }
    if (m_strFilePath.empty() || m_nFileLen == 0) {
        fw::AfxMessageBox("File is NOT Ready.", fw::MB_OK);
        return;
    }

    g_bRun = 1;
    RestartBoard();
    EnableControls(0);

    // The worker reads the path once, from its own copy taken here; the path
    // field and m_strFilePath stay free to change during the stream.
    m_strStreamPath = m_strFilePath;
    ++m_nStreamSerial;
    m_worker = std::thread(&CKelm_TestView::TransferThreadProc, this);
    BeginRate();
}

unsigned CKelm_TestView::TransferThreadProc(CKelm_TestView* pView)
{
    const fw::LPARAM serial = pView->m_nStreamSerial;
    std::uint8_t* const buffer = pView->m_pBuffer.get();
    auto endStream = [serial](TransferEnd end) {
        fw::PostMessage(g_hViewWnd.load(), WM_TRANSFER_END, end, serial);
    };

    // Held alone for the whole stream (an advisory exclusive lock), so other
    // openers that ask for the file exclusively are refused meanwhile.
    fw::CFile file;
    if (!file.Open(pView->m_strStreamPath, kStreamOpenFlags)) {
        endStream(TransferEndOpenFailed);
        return 0;
    }
    std::uint64_t remaining = file.GetLength();
    pView->m_nSentBytes = 0;
    g_bThreadRunning = 1;

    TransferEnd end = TransferEndNormal;
    while (g_bRun != 0) {
        if (IsTransferDone(0) != 0) {
            // The remaining count drops by the requested piece, whatever the read delivers.
            std::uint32_t piece;
            if (remaining > PANEL_TRANSFER_MAX) {
                piece = PANEL_TRANSFER_MAX;
                remaining -= PANEL_TRANSFER_MAX;
            } else if (remaining == 0) {
                break;
            } else {
                piece = static_cast<std::uint32_t>(remaining);
                remaining = 0;
            }

            if (g_bRun != 0) {
                const std::int64_t delivered = file.Read(buffer, piece);
                if (delivered < 0) {
                    end = TransferEndReadFailed;
                    break;
                }
                piece = static_cast<std::uint32_t>(delivered);
            }

            if (piece != 0) {
                InitBoard(0);
                if (g_bRun == 0)
                    break;
                SendData(0, pView->m_b16Bit.load(), piece, buffer);
                pView->m_nSentBytes.fetch_add(piece);
                fw::PostMessage(g_hViewWnd.load(), WM_TRANSFER_PROGRESS, 0, 0);
            }
        }
        fw::Sleep(1);
    }

    // Exit sequence. The flag drops before the panel is set idle, which happens on
    // the user-interface thread when it handles the end message.
    CloseLogic(0);
    InitBoard(0);
    file.Close();
    g_bThreadRunning = 0;
    endStream(end);
    return 1;
}

fw::LRESULT CKelm_TestView::OnTransferProgress(fw::WPARAM, fw::LPARAM)
{
    UpdateData(false);
    ShowRate(m_nSentBytes);
    return 0;
}

fw::LRESULT CKelm_TestView::OnTransferEnd(fw::WPARAM wParam, fw::LPARAM lParam)
{
    // The end of a stream before the latest one, whose worker EndStream reaped.
    if (lParam != m_nStreamSerial)
        return 0;
    EndRate(m_nSentBytes);
    // EndStream may have reaped this worker already.
    if (m_worker.joinable()) {
        m_worker.join(); // its last act was posting this message
        EnableControls(1);
    }
    if (wParam == TransferEndOpenFailed)
        fw::AfxMessageBox("File is NOT Ready.", fw::MB_OK);
    else if (wParam == TransferEndReadFailed)
        fw::AfxMessageBox("Reading the file failed; the transfer was stopped.", fw::MB_OK);
    return 0;
}

bool CKelm_TestView::IsStreamActive() const
{
    return m_worker.joinable();
}

void CKelm_TestView::EndStream()
{
    if (!m_worker.joinable())
        return;
    // As "Stop": withdraw the request; then wait for the worker to be gone, not
    // only for its flag, since the panel may be refilled or destroyed next.
    g_bRun = 0;
    m_worker.join();
    RestartBoard();
    // Its end message, if still queued, only reports; the panel is set idle here.
    if (GetSafeHwnd() != nullptr)
        EnableControls(1);
}

void CKelm_TestView::OnStop()
{
    const bool wasRunning = g_bThreadRunning != 0;
    g_bRun = 0;
    if (wasRunning) {
        // Handles no messages: the worker needs none to end.
        do {
            fw::Sleep(1);
        } while (g_bThreadRunning != 0);
    }
    RestartBoard();
}
