// File streaming: "Run" starts a worker thread that hands the chosen file to the
// board in pieces of up to PANEL_TRANSFER_MAX bytes through the transfer buffer,
// one piece each time the board reports its previous transfer done.
//
// What the user-interface thread and the worker share, and how:
//   g_bRun, g_bThreadRunning, g_hViewWnd, m_nSentBytes, m_nCompletedBytes,
//   m_nInFlightBytes, m_b16Bit, m_nBoardStops -
//       atomic words, each written by one thread only and read afresh by the other;
//   m_streamFile, m_nStreamLength, m_streamResult, m_nStreamSerial - set up by
//       "Run" before the thread starts, the worker's while it runs, and read by the
//       user-interface thread only once it has joined the worker;
//   m_pBuffer's contents - the worker's alone from "Run" until its end has been
//       handled (IsStreamActive): "Run", "Select File", endless mode and the other
//       sends refuse or are disabled meanwhile, and File New, File Open and closing
//       the window end the stream first (EndStream);
//   m_worker - touched by the user-interface thread only.
// The worker never touches a control: its progress and its end reach the panel as
// posted messages, so "Stop", which waits without handling messages, cannot
// deadlock with it. It opens nothing either: "Run" opens the file, without ever
// waiting on the open, so that no join can wait on a blocked open.
#include "panel/kelm_testview.h"

#include "board/pci_kelm.h"
#include "core/file_message.h"
#include "core/stream_loop.h"
#include "fw/app.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Held alone (an advisory exclusive lock), so that other openers that ask for the
// file exclusively are refused while it is chosen or streamed.
constexpr fw::UINT kStreamOpenFlags = fw::CFile::modeRead | fw::CFile::shareExclusive;

std::string plural(std::uint64_t n, const char* one, const char* many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

static_assert(kelm::kStreamPieceMax == PANEL_TRANSFER_MAX, "the stream's pieces are the panel's transfers");

} // namespace

bool CKelm_TestView::TakeStreamFile(const std::string& path, fw::CFile& file)
{
    // The sent count and the length describe the same file: another file starts at 0.
    if (path != m_strFilePath) {
        m_strFilePath = path;
        m_nSentBytes = 0;
    }
    fw::CFileException error;
    if (!file.Open(path, kStreamOpenFlags, &error)) {
        m_nFileLen = 0; // "Run" then says "File is NOT Ready."
        fw::AfxMessageBox(kelm::fileOpenFailedText(path, error), fw::MB_OK);
        return false;
    }
    m_nFileLen = file.GetLength();
    return true;
}

void CKelm_TestView::OnSelectFile()
{
    // The stream's path, length and count describe its file until its end.
    if (IsStreamActive()) {
        fw::AfxMessageBox("A file transfer is running: stop it before choosing another file.", fw::MB_OK);
        return;
    }
    fw::CFileDialog dialog(true, nullptr, "*.*", fw::OFN_HIDEREADONLY | fw::OFN_OVERWRITEPROMPT,
                           "Data File (*.*)|*.*|All Files (*.*)|*.*|");
    if (dialog.DoModal() == fw::IDOK) {
        fw::CFile file;
        TakeStreamFile(dialog.GetPathName(), file);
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
    if (IsPlanActive()) {
        fw::AfxMessageBox("An acceptance plan is running.", fw::MB_OK);
        return;
    }
    if (m_bReady == 0) {
        fw::AfxMessageBox(kDeviceNotReadyText, fw::MB_OK);
        return;
    }

    // The file that the path field shows, measured now as "Select File" measures
    // it; the worker streams this very opening of it, so its length is the one shown.
    const std::string path = GetDlgItem(IDC_FILE_PATH)->GetWindowText();
    if (path.empty()) {
        m_strFilePath.clear();
        m_nFileLen = 0;
    } else if (!TakeStreamFile(path, m_streamFile)) {
        // Its box has said why: one box for one fault.
        UpdateData(false);
        return;
    }
    UpdateData(false);
    if (m_strFilePath.empty() || m_nFileLen == 0) {
        m_streamFile.Close();
        fw::AfxMessageBox("File is NOT Ready.", fw::MB_OK);
        return;
    }

    // The run's time 0 comes before the worker's first send.
    const RateTime startedAt = m_rateNow();
    g_bRun = 1;
    RestartBoard();
    EnableControls(0);

    m_nStreamLength = m_nFileLen;
    m_streamResult = kelm::StreamResult();
    m_bStopPressed = false;
    m_streamRecord = StreamRecord();
    m_streamRecord.file = m_strFilePath;
    m_streamRecord.length = m_nStreamLength;
    m_streamRecord.piece =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(m_nStreamLength, PANEL_TRANSFER_MAX));
    {
        std::lock_guard lock(m_completionMutex);
        m_streamCompletion = Completion{0, startedAt};
    }
    ++m_nStreamSerial;
    m_worker = std::thread(&CKelm_TestView::TransferThreadProc, this);
    BeginRate(startedAt);
}

unsigned CKelm_TestView::TransferThreadProc(CKelm_TestView* pView)
{
    // The worker's side of the piece loop: the run request, the width read anew
    // for every piece, the file that "Run" opened, a progress message per piece.
    class PanelStream final : public kelm::StreamClient
    {
    public:
        explicit PanelStream(CKelm_TestView& view) : m_view(view) {}
        bool running() override { return g_bRun != 0; }
        std::int32_t width() override { return m_view.m_b16Bit.load(); }
        std::int64_t read(std::uint8_t* to, std::uint32_t bytes) override
        {
            return m_view.m_streamFile.Read(to, bytes);
        }
        // SendData's result is not looked at: the done report steers the stream.
        void pieceSent(std::uint32_t bytes, std::int32_t) override
        {
            m_view.m_nInFlightBytes = bytes;
            m_view.m_nSentBytes.fetch_add(bytes);
            fw::PostMessage(g_hViewWnd.load(), WM_TRANSFER_PROGRESS, 0, 0);
        }
        void pieceDone(std::uint32_t bytes) override
        {
            if (bytes != 0) {
                // Seen done now, before the next piece is read and sent: the time of its bytes.
                const RateTime at = m_view.m_rateNow();
                std::lock_guard lock(m_view.m_completionMutex);
                m_view.m_nCompletedBytes.fetch_add(bytes);
                m_view.m_streamCompletion.bytes += bytes;
                m_view.m_streamCompletion.at = at;
            }
            m_view.m_nInFlightBytes = 0;
        }
        void pause() override { fw::Sleep(1); }
        std::uint32_t boardStops() override { return m_view.m_nBoardStops; }

    private:
        CKelm_TestView& m_view;
    };

    const fw::LPARAM serial = pView->m_nStreamSerial;
    pView->m_nSentBytes = 0;
    pView->m_nCompletedBytes = 0;
    pView->m_nInFlightBytes = 0;
    g_bThreadRunning = 1;

    // The loop ends with the exit sequence's stop and reset of the board.
    PanelStream client(*pView);
    pView->m_streamResult = kelm::streamPieces(pView->m_nStreamLength, pView->m_pBuffer.get(), client);

    // The flag drops before the panel is set idle, which happens on the
    // user-interface thread when it handles the end message.
    pView->m_streamFile.Close();
    g_bThreadRunning = 0;
    const TransferEnd end =
        pView->m_streamResult.end == kelm::StreamEnd::ReadFailed ? TransferEndReadFailed : TransferEndNormal;
    fw::PostMessage(g_hViewWnd.load(), WM_TRANSFER_END, end, serial);
    return 1;
}

CKelm_TestView::Completion CKelm_TestView::StreamCompletion() const
{
    std::lock_guard lock(m_completionMutex);
    return m_streamCompletion;
}

fw::LRESULT CKelm_TestView::OnTransferProgress(fw::WPARAM, fw::LPARAM)
{
    UpdateData(false);
    const Completion completion = StreamCompletion();
    ShowRate(completion.bytes, m_nInFlightBytes, completion.at);
    return 0;
}

fw::LRESULT CKelm_TestView::OnTransferEnd(fw::WPARAM wParam, fw::LPARAM lParam)
{
    // The end of a stream before the latest one, whose worker EndStream reaped.
    if (lParam != m_nStreamSerial)
        return 0;
    // EndStream may have reaped this worker already.
    if (m_worker.joinable()) {
        m_worker.join(); // its last act was posting this message
        EnableControls(1);
    }
    // How it ended, before its total reaches the pane, where the run log reads it.
    RecordStreamEnd(false);
    // What the board completed: its last piece counts only if reported done.
    const Completion completion = StreamCompletion();
    EndRate(completion.bytes, completion.at);
    // The figures as the stream left them, also when it sent nothing.
    UpdateData(false);
    const std::string report = DescribeStreamEnd(wParam);
    if (!report.empty())
        fw::AfxMessageBox(report, fw::MB_OK);
    return 0;
}

std::string CKelm_TestView::DescribeStreamEnd(fw::WPARAM end) const
{
    const kelm::StreamResult& result = m_streamResult;
    const std::uint64_t sent = m_nSentBytes;
    std::vector<std::string> lines;
    if (end == TransferEndReadFailed)
        lines.push_back("Reading the file failed; the transfer was stopped.");
    else if (result.finished && sent < m_nStreamLength)
        // Shrunk since "Run" opened it, or a file that states more than it holds.
        lines.push_back("The file ended early: " + std::to_string(sent) + " of the expected " +
                        plural(m_nStreamLength, "byte", "bytes") + " were sent.");
    // The piece that "Stop" cut short was asked for; the pane's total says what completed.
    const std::uint32_t cut = result.cutPieces - (m_bStopPressed && result.cutAtEnd ? 1 : 0);
    if (cut != 0)
        lines.push_back(
            plural(cut, "piece was", "pieces were") + " cut short by a stop of the board: it completed " +
            std::to_string(result.completed) + " of the " + plural(sent, "byte", "bytes") + " sent.");

    std::string text;
    for (const std::string& line : lines)
        text += (text.empty() ? "" : "\n") + line;
    return text;
}

void CKelm_TestView::RecordStreamEnd(bool byTheWindow)
{
    StreamRecord& record = m_streamRecord;
    if (record.ended)
        return;
    record.ended = true;
    const kelm::StreamResult& result = m_streamResult;
    const std::uint64_t sent = m_nSentBytes;
    // The same faults as the end's box, in kelm-bench's words.
    std::vector<std::string> faults;
    if (result.end == kelm::StreamEnd::ReadFailed)
        faults.push_back("reading " + record.file + " failed; the transfer was stopped");
    else if (result.finished && sent < record.length)
        faults.push_back(record.file + " ended early while it was streamed");
    // The piece in flight when the stream was withdrawn was asked to stop.
    const bool withdrawn = m_bStopPressed || byTheWindow;
    const std::uint32_t cut = result.cutPieces - (withdrawn && result.cutAtEnd ? 1 : 0);
    if (cut != 0)
        faults.push_back(plural(cut, "piece was", "pieces were") + " cut short");
    for (const std::string& fault : faults)
        record.error += (record.error.empty() ? "" : "; ") + fault;
    const bool stopped = withdrawn && !result.finished && result.end == kelm::StreamEnd::Normal;
    record.status = stopped ? "stopped" : faults.empty() ? "ok" : "failed";
}

bool CKelm_TestView::IsStreamActive() const
{
    return m_worker.joinable();
}

bool CKelm_TestView::JoinStream()
{
    if (!m_worker.joinable())
        return false;
    // As "Stop": withdraw the request; then wait for the worker to be gone, not
    // only for its flag, since the panel may be refilled or destroyed next.
    g_bRun = 0;
    m_worker.join();
    RestartBoard();
    return true;
}

void CKelm_TestView::EndStream()
{
    if (!JoinStream())
        return;
    // Its end message, if still queued, only reports; the panel is set idle here,
    // and the pane has the stream's total as at the stream's own end.
    if (GetSafeHwnd() != nullptr)
        EnableControls(1);
    RecordStreamEnd(true);
    const Completion completion = StreamCompletion();
    EndRate(completion.bytes, completion.at);
}

void CKelm_TestView::OnStop()
{
    // Stop ends what runs: during a plan, the plan (whose steps stop the board).
    if (IsPlanActive()) {
        StopPlan();
        return;
    }
    const bool wasRunning = g_bThreadRunning != 0;
    if (IsStreamActive())
        m_bStopPressed = true;
    g_bRun = 0;
    if (wasRunning) {
        // Handles no messages: the worker needs none to end.
        do {
            fw::Sleep(1);
        } while (g_bThreadRunning != 0);
    }
    RestartBoard();
}
