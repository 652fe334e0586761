// Split transactions and endless mode: "Send Data" hands the leading range of the
// buffer to the board in one call; with "Endless" ticked the 50 ms timer sends it
// again whenever the board reports the previous transfer done.
#include "panel/kelm_testview.h"

#include "board/pci_kelm.h"
#include "core/board_steps.h"
#include "fw/app.h"

void CKelm_TestView::OnSendData()
{
    // Read afresh on every call, so that a resend picks up a changed entry.
    const std::uint32_t value = ReadHexEntry(IDC_TRANSFER_LEN);
    m_nTransferLen = kelm::capTransfer(value);

    // An endless run's time 0 comes before its first send, so that its first
    // transfer lies wholly within the run's time.
    const bool starts = m_bEndless != 0 && !IsRateRunning();
    const RateTime startedAt = starts ? m_rateNow() : RateTime{};
    RestartBoard();
    EnableControls(0);
    // Its result is not looked at: only the done report tells what the board did.
    SendData(0, m_b16Bit, m_nTransferLen, m_pBuffer.get());

    // In endless mode the panel stays busy until "Endless" is unticked.
    if (m_bEndless == 0) {
        EnableControls(1);
        return;
    }
    // Counted once the board reports it done with no stop of the board since.
    if (starts) {
        m_endless = kelm::CompletionCount();
        m_endlessCompletedAt = startedAt;
        BeginRate(startedAt);
    }
    m_endless.sent(m_nTransferLen, m_nBoardStops);
    ShowRate(m_endless.completed(), m_endless.inFlight(), m_endlessCompletedAt);
}

void CKelm_TestView::OnEndless()
{
    // The box has already toggled itself.
    fw::CWnd* box = GetDlgItem(IDC_ENDLESS);
    if (box->GetCheck() == 0) {
        // Leaving endless mode is never refused: a board that is not ready must
        // not keep the panel busy for good.
        m_bEndless = 0;
        StopAndReset();
        EnableControls(1);
        m_endless.stopped(); // the transfer cut by the stop does not count
        if (!IsStreamActive())
            EndRate(m_endless.completed(), m_endlessCompletedAt);
        return;
    }

    // A refused tick is cleared before the message's modal loop runs, so that no
    // form read there can take it into m_bEndless.
    if (m_bReady == 0) {
        box->SetCheck(fw::BST_UNCHECKED);
        fw::AfxMessageBox(kDeviceNotReadyText, fw::MB_OK);
        return;
    }
    if (IsStreamActive()) {
        // The stream owns the buffer and the send path.
        box->SetCheck(fw::BST_UNCHECKED);
        fw::AfxMessageBox("Endless mode is not available while a file is streaming.", fw::MB_OK);
        return;
    }
    if (IsPlanActive()) {
        // So does an acceptance plan, and the board with them.
        box->SetCheck(fw::BST_UNCHECKED);
        fw::AfxMessageBox("Endless mode is not available while an acceptance plan runs.", fw::MB_OK);
        return;
    }

    // Ticking sends nothing: the first send of endless mode comes from the timer.
    m_bEndless = 1;
}

void CKelm_TestView::EndEndless()
{
    fw::CWnd* box = GetDlgItem(IDC_ENDLESS);
    if (m_bEndless == 0 && box->GetCheck() == 0)
        return;
    box->SetCheck(fw::BST_UNCHECKED);
    m_bEndless = 0;
    StopAndReset();
    EnableControls(1);
    m_endless.stopped();
    if (!IsStreamActive())
        EndRate(m_endless.completed(), m_endlessCompletedAt);
}

void CKelm_TestView::OnTimer(fw::UINT_PTR nIDEvent)
{
    // While a stream runs it owns the send path, even if a form read has set
    // m_bEndless meanwhile.
    if (nIDEvent == IDT_ENDLESS && m_bEndless != 0 && !IsStreamActive()) {
        if (IsTransferDone(0) == 0) {
            EnableControls(0);
        } else {
            // Before the send's restart: a Transfer Stop since the last send cut it short.
            const std::uint64_t before = m_endless.completed();
            m_endless.reportedDone(m_nBoardStops);
            // Seen done now, before the next send: the time of its bytes.
            if (m_endless.completed() != before)
                m_endlessCompletedAt = m_rateNow();
            OnSendData();
        }
    }
    // The elapsed time moves on between pieces and transfers.
    if (nIDEvent == IDT_ENDLESS && IsRateRunning()) {
        if (IsStreamActive()) {
            const Completion completion = StreamCompletion();
            ShowRate(completion.bytes, m_nInFlightBytes, completion.at);
        } else {
            ShowRate(m_endless.completed(), m_endless.inFlight(), m_endlessCompletedAt);
        }
    }
    fw::CFormView::OnTimer(nIDEvent);
}
