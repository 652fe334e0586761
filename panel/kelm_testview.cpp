// The panel's state, start-up, busy and idle states, board reset steps, simple
// commands, data exchange and message map.
#include "panel/kelm_testview.h"

#include "board/pci_kelm.h"
#include "core/hex_entry.h"
#include "fw/app.h"
#include "panel/user_path.h"


std::atomic<fw::HWND> g_hViewWnd{nullptr};
std::atomic<std::int32_t> g_bRun{0};
std::atomic<std::int32_t> g_bThreadRunning{0};

namespace {

// The action buttons, in the order in which EnableControls switches them.
constexpr int kActionButtons[] = {
    IDC_RUN,      IDC_INIT_BOARD,    IDC_SEND_MANUAL,  IDC_SEND_DATA,     IDC_CHECK_COMPLETION,
    IDC_GEN_DATA, IDC_TRANSFER_STOP, IDC_GET_BUF_DATA, IDC_READBACK_SEND,
};

} // namespace

CKelm_TestView::CKelm_TestView()
    : fw::CFormView(CKelm_TestView::IDD), m_pBuffer(kelm::allocateTransferBuffer(TRANSFER_BUFFER_SIZE)),
      m_bEndless(0), m_nTransferLen(0), m_bReady(0), m_strFilePath(), m_nSentBytes(0), m_nFileLen(0), m_b16Bit(0),
      m_nOutputSource(1), m_strCaptureFile(kelm::resolveUserPath(KELM_CAPTURE_FILE_PATH))
{}

CKelm_TestView::~CKelm_TestView()
{
    EndPlan();    // its steps need the board until it has gone, and its record is written
    JoinStream(); // the worker needs the buffer and the board until it has gone
    StopAndReset();
    m_pBuffer.reset();
}

bool CKelm_TestView::PreCreateWindow(fw::CREATESTRUCT& cs)
{
    return fw::CFormView::PreCreateWindow(cs);
}

void CKelm_TestView::DoDataExchange(fw::CDataExchange* pDX)
{
    fw::CFormView::DoDataExchange(pDX);
    fw::DDX_Check(pDX, IDC_ENDLESS, m_bEndless);
    fw::DDX_Text(pDX, IDC_FILE_PATH, m_strFilePath);
    fw::DDX_Text(pDX, IDC_SENT_BYTES, m_nSentBytes);
    fw::DDX_Text(pDX, IDC_FILE_LEN, m_nFileLen);
    fw::DDX_CBIndex(pDX, IDC_OUTPUT_SOURCE, m_nOutputSource);
}

const fw::MessageMapBase* CKelm_TestView::GetMessageMap() const
{
    using V = CKelm_TestView;
    static const fw::MessageMap<V> messageMap = {
        fw::onClicked(IDC_INIT_BOARD, &V::OnInitBoard),
        fw::onClicked(IDC_SEND_MANUAL, &V::OnSendManual),
        fw::onClicked(IDC_SEND_DATA, &V::OnSendData),
        fw::onClicked(IDC_CHECK_COMPLETION, &V::OnCheckCompletion),
        fw::onClicked(IDC_LOGIC_CLOSE, &V::OnLogicClose),
        fw::onClicked(IDC_ENDLESS, &V::OnEndless),
        fw::onClicked(IDC_GEN_DATA, &V::OnGenData),
        fw::onMessage(WM_TRANSFER_PROGRESS, &V::OnTransferProgress),
        fw::onTimer(&V::OnTimer),
        fw::onClicked(IDC_TRANSFER_STOP, &V::OnTransferStop),
        fw::onClicked(IDC_SELECT_FILE, &V::OnSelectFile),
        fw::onClicked(IDC_RUN, &V::OnRun),
        fw::onClicked(IDC_STOP, &V::OnStop),
        fw::onClicked(IDC_GET_BUF_DATA, &V::OnGetBufData),
        fw::onClicked(IDC_16BIT, &V::On16BitData),
        fw::onClicked(IDC_READBACK_SEND, &V::OnReadBackSend),
        fw::onClicked(IDC_SPLIT_FEEDBACK, &V::OnSendData),
        fw::onClicked(IDC_SET_SOURCE, &V::OnSetOutputSource),
        fw::onClicked(IDC_SET_DMA_SIZE, &V::OnSetDmaSize),
        fw::onClicked(IDC_GET_DMA_SIZE, &V::OnGetDmaSize),
        // Not of the form: the worker's last word, so that it never touches a control.
        fw::onMessage(WM_TRANSFER_END, &V::OnTransferEnd),
        // The acceptance plan's worker: its events and its end.
        fw::onMessage(WM_PLAN_PROGRESS, &V::OnPlanProgress),
        fw::onMessage(WM_PLAN_END, &V::OnPlanEnd),
    };
    return &messageMap;
}

void CKelm_TestView::OnInitialUpdate()
{
    // A stream still running (File New or File Open during it) would be writing
    // the buffer that the ramp below refills: it ends first. Nothing happens here
    // when no stream runs. A plan likewise, whose steps use the board.
    EndStream();
    EndPlan();
    // A new start is a new command: no run's figures stay in the message pane.
    m_bRateRunning = false;
    m_bRateShown = false;
    GetParentFrame()->SetMessageText({});

    // The form view's own update, the frame's layout, the frame fitted to the form.
    fw::CFormView::OnInitialUpdate();
    GetParentFrame()->RecalcLayout();
    ResizeParentToFit(true);

    // The worker's target for its progress messages.
    g_hViewWnd = GetSafeHwnd();

    GetDlgItem(IDC_TRANSFER_LEN)->SetWindowText("1000000");
    GetDlgItem(IDC_DATA_TYPE)->SetCurSel(0);
    FillDefaultPattern();
    GetDlgItem(IDC_MANUAL_LEN)->SetWindowText("400");
    GetDlgItem(IDC_MANUAL_TYPE)->SetCurSel(0);
    GetDlgItem(IDC_DMA_SIZE)->SetWindowText("1000000");

    if (OpenBoard(0) == -1) {
        MessageBox("Could not open the device");
    } else {
        CloseLogic(0);
        m_bReady = InitBoard(0);
    }

    EnableControls(1);
    SetTimer(IDT_ENDLESS, IDT_ENDLESS_PERIOD);
}

void CKelm_TestView::EnableControls(std::int32_t bEnable)
{
    for (int id : kActionButtons) {
        fw::CWnd* button = GetDlgItem(id);
        button->EnableWindow(bEnable != 0 || id == IDC_TRANSFER_STOP);
    }
}

void CKelm_TestView::RestartBoard()
{
    ++m_nBoardStops; // before the board hears it: see m_nBoardStops
    kelm::restartBoard();
}

void CKelm_TestView::StopAndReset()
{
    ++m_nBoardStops;
    kelm::stopAndReset();
}

void CKelm_TestView::OnInitBoard()
{
    ++m_nBoardStops;
    InitBoard(0);
}

void CKelm_TestView::OnCheckCompletion()
{
    if (IsTransferDone(0))
        MessageBox("Data Transfer is completed");
    else
        MessageBox("Data Transfer is not completed");
}

void CKelm_TestView::OnLogicClose()
{
    CloseLogic(0);
}

void CKelm_TestView::OnTransferStop()
{
    // A plan's steps stop the board themselves through their exit sequence, and
    // its record says that it was stopped.
    if (IsPlanActive()) {
        StopPlan();
        return;
    }
    StopAndReset();
}

void CKelm_TestView::On16BitData()
{
    m_b16Bit = GetDlgItem(IDC_16BIT)->GetCheck() != 0 ? 1 : 0;
}

std::uint32_t CKelm_TestView::ReadHexEntry(int nID) const
{
    return kelm::hexEntryValue(GetDlgItem(nID)->GetWindowText());
}
