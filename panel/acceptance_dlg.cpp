// The acceptance test's dialog: the fields, Start and Stop, the step rows as the
// plan's events come, and the verdict at its end.
#include "panel/acceptance_dlg.h"

#include "fw/app.h"
#include "panel/kelm_testview.h"

#include <algorithm>

namespace kelm::panel {

namespace {

// The values are the column numbers that ShowRow passes to SetItemText, counted from 0, so their
// order here decides which column each text lands in.
enum Column
{
    ColumnName,
    ColumnState,
    ColumnAttempt,
    ColumnMeasurement,
};

// Blanks that a scanner or a paste leaves around a serial are no part of it.
std::string trimmed(const std::string& text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    std::size_t start = 0, end = text.size();
    // Text that is all blanks stops this loop at the end, the second loop then does nothing, and
    // the result is empty. For " A1\r\n" start becomes 1 and end 3, which gives "A1".
    while (start < end && blank(text[start]))
        ++start;
    while (end > start && blank(text[end - 1]))
        --end;
    return text.substr(start, end - start);
}

} // namespace

// Returns one of its own literals, not a pointer into `verdict`, so the result outlives the
// argument. A word it does not know gives an empty text.
const char* stepStateText(const std::string& verdict)
{
    for (const char* word : {"pass", "marginal", "fail", "error", "aborted", "waiting", "running"})
        if (verdict == word)
            return word;
    // Both spellings give one text, so a state that has already been through here comes out
    // unchanged.
    if (verdict == "not-run" || verdict == "not run")
        return "not run";
    return "";
}

// Takes a row's state as well as a plan's verdict: "waiting", "running", "not run" and the empty
// text all fall through to the default colour.
fw::COLORREF verdictColor(const std::string& verdict)
{
    if (verdict == "pass")
        return fw::rgb(0x00, 0x80, 0x00);
    if (verdict == "marginal")
        return fw::rgb(0xC0, 0x80, 0x00);
    if (verdict == "fail" || verdict == "error" || verdict == "aborted")
        return fw::rgb(0xC0, 0x00, 0x00);
    return fw::CLR_DEFAULT;
}

} // namespace kelm::panel

using kelm::panel::AcceptanceEvent;

CAcceptanceDlg::CAcceptanceDlg(CKelm_TestView& view, kelm::panel::AcceptanceEngine& engine)
    : fw::CFormView(IDD), m_view(view), m_engine(engine)
{
    m_view.SetPlanListener(this);
}

CAcceptanceDlg::~CAcceptanceDlg()
{
    // The view tests its listener for null before each call, so a plan that outlasts the dialog is
    // still joined and finished, with nobody told.
    m_view.SetPlanListener(nullptr);
}

const fw::MessageMapBase* CAcceptanceDlg::GetMessageMap() const
{
    using D = CAcceptanceDlg;
    // Static, so it is built on the first call and the pointer returned stays valid afterwards.
    static const fw::MessageMap<D> messageMap = {
        fw::onClicked(IDC_ACCEPT_START, &D::OnStart),
        fw::onClicked(IDC_ACCEPT_STOP, &D::OnStop),
        fw::onClicked(IDC_ACCEPT_BROWSE, &D::OnBrowse),
        fw::onClicked(IDC_ACCEPT_REPORT, &D::OnOpenReport),
        fw::onClicked(IDC_ACCEPT_RECORDS, &D::OnOpenRecords),
    };
    return &messageMap;
}

// UpdateData runs this in both directions: true takes the fields into the members, false writes
// the members to the fields.
void CAcceptanceDlg::DoDataExchange(fw::CDataExchange* pDX)
{
    fw::CFormView::DoDataExchange(pDX);
    fw::DDX_Text(pDX, IDC_ACCEPT_PLAN, m_strPlan);
    fw::DDX_Text(pDX, IDC_ACCEPT_SERIAL, m_strSerial);
    fw::DDX_Text(pDX, IDC_ACCEPT_OPERATOR, m_strOperator);
    fw::DDX_Text(pDX, IDC_ACCEPT_STAGE, m_strStage);
}

// The rows are rebuilt from m_rows, because OnPlanEvent keeps them up to date even while there is
// no list to show them.
void CAcceptanceDlg::OnInitialUpdate()
{
    fw::CFormView::OnInitialUpdate();
    fw::CWnd* list = GetDlgItem(IDC_ACCEPT_STEPS);
    list->DeleteAllItems();
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        // The item must exist before ShowRow, which only sets texts on it.
        list->InsertItem(int(i), m_rows[i].name);
        ShowRow(i);
    }
    SetVerdict(m_outcome.verdict);
    EnableFields(m_bRunning);
}

void CAcceptanceDlg::LoadSettings(const kelm::panel::AcceptanceSettings& settings)
{
    // The serial is left alone: it belongs to one board and is not among the settings.
    m_strPlan = settings.plan;
    m_strOperator = settings.operatorName;
    m_strStage = settings.stage;
    m_strRecords = settings.records;
    if (GetSafeHwnd())
        UpdateData(false);
}

kelm::panel::AcceptanceSettings CAcceptanceDlg::GetSettings()
{
    // The fields as typed, unless a plan runs: its fields are the ones it started with.
    if (GetSafeHwnd() && !m_bRunning)
        UpdateData(true);
    // The order is that of AcceptanceSettings' members. All four are strings, so a swapped pair
    // would still compile.
    return {m_strPlan, m_strOperator, m_strStage, m_strRecords};
}

void CAcceptanceDlg::OnDialogShown()
{
    if (fw::CWnd* serial = GetDlgItem(IDC_ACCEPT_SERIAL)) {
        serial->SetFocus();
        serial->SetSel(0, -1);
    }
}

void CAcceptanceDlg::OnStart()
{
    if (m_bRunning)
        return;
    UpdateData(true);
    // The trimmed serial replaces the member, so the request, the status line and, through
    // UpdateData(false) below, the field all carry the same text.
    m_strSerial = kelm::panel::trimmed(m_strSerial);
    if (m_strSerial.empty()) {
        fw::AfxMessageBox("일련 번호를 입력하십시오.", fw::MB_OK);
        OnDialogShown();
        return;
    }
    if (kelm::panel::trimmed(m_strPlan).empty()) {
        fw::AfxMessageBox("계획 파일을 고르십시오.", fw::MB_OK);
        GetDlgItem(IDC_ACCEPT_PLAN)->SetFocus();
        return;
    }
    // Filled by position as well, but here the serial comes second, unlike in the settings.
    const kelm::panel::AcceptanceRequest request{m_strPlan, m_strSerial, m_strOperator, m_strStage,
                                                 m_strRecords};
    // On a refusal StartPlan has already told the user why, and the rows and outcome of the last
    // plan stay as they were.
    if (!m_view.StartPlan(request, m_engine))
        return;
    // The worker is already running here, but its events arrive as posted messages on this thread,
    // so none can be handled before the rows are cleared.
    m_bRunning = true;
    m_rows.clear();
    GetDlgItem(IDC_ACCEPT_STEPS)->DeleteAllItems();
    m_outcome = kelm::panel::AcceptanceOutcome();
    SetVerdict({});
    UpdateData(false);
    EnableFields(true);
    SetStatus("시험 중: " + m_strSerial + ", 기록 폴더 " + m_strRecords);
    GetParentFrame()->SetMessageText("인수 시험 " + m_strSerial + " — 기록: " + m_strRecords);
}

void CAcceptanceDlg::OnStop()
{
    if (!m_bRunning)
        return;
    // This only sets the flag that the worker polls. m_bRunning stays true until OnPlanEnd, and
    // pressing Stop again merely sets the flag again.
    m_view.StopPlan();
    SetStatus("중지하는 중: 진행 중인 단계가 끝나면 기록을 씁니다.");
}

void CAcceptanceDlg::OnBrowse()
{
    // Reads the fields first: otherwise the UpdateData(false) below would overwrite a serial or
    // operator typed since the last exchange.
    UpdateData(true);
    fw::CFileDialog dialog(true, "toml", m_strPlan.c_str(), fw::OFN_FILEMUSTEXIST | fw::OFN_HIDEREADONLY,
                           "계획 파일 (*.toml)|*.toml|모든 파일 (*.*)|*.*|");
    if (dialog.DoModal() != fw::IDOK)
        return;
    m_strPlan = dialog.GetPathName();
    UpdateData(false);
    OnDialogShown();
}

void CAcceptanceDlg::OnOpenReport()
{
    // Empty until a plan has ended with its report written, and again from the next start.
    if (m_outcome.report.empty())
        return;
    if (!fw::ShellOpen(m_outcome.report))
        fw::AfxMessageBox("보고서를 열 수 없습니다:\n" + m_outcome.report, fw::MB_OK);
}

void CAcceptanceDlg::OnOpenRecords()
{
    if (!fw::ShellOpen(m_strRecords))
        fw::AfxMessageBox("기록 폴더를 열 수 없습니다:\n" + m_strRecords, fw::MB_OK);
}

// Runs on the user-interface thread. Planned rebuilds the rows, and every other kind changes the
// one row at its index; the rows are updated even without a window.
void CAcceptanceDlg::OnPlanEvent(const AcceptanceEvent& event)
{
    fw::CWnd* list = GetDlgItem(IDC_ACCEPT_STEPS);
    if (event.kind == AcceptanceEvent::Kind::Planned) {
        m_rows.clear();
        if (list)
            list->DeleteAllItems();
        for (const std::string& name : event.names) {
            m_rows.push_back({name, "waiting", "", ""});
            if (list)
                list->InsertItem(int(m_rows.size() - 1), name);
            ShowRow(m_rows.size() - 1);
        }
        return;
    }
    // Also drops a step's event that comes before any Planned, when there are no rows yet.
    if (event.index >= m_rows.size())
        return;
    Row& row = m_rows[event.index];
    switch (event.kind) {
    case AcceptanceEvent::Kind::StepStarted:
        // A further attempt reuses the row: its number replaces the last one and the old figures
        // go.
        row.state = "running";
        row.attempt = std::to_string(event.attempt);
        row.text.clear();
        if (list)
            list->EnsureVisible(int(event.index));
        break;
    case AcceptanceEvent::Kind::StepProgress:
        row.text = event.text;
        break;
    case AcceptanceEvent::Kind::AttemptEnded:
        // Another attempt follows: the row says how this one ended meanwhile.
        row.text = std::string(kelm::panel::stepStateText(event.verdict)) + ": " + event.text;
        break;
    case AcceptanceEvent::Kind::StepEnded:
        row.state = kelm::panel::stepStateText(event.verdict);
        row.attempt = std::to_string(event.attempt);
        row.text = event.text;
        break;
    case AcceptanceEvent::Kind::StepNotRun:
        row.state = "not run";
        row.attempt.clear();
        row.text = event.text;
        break;
    // Cannot be reached, since Planned returned above; it completes the switch over the enum.
    case AcceptanceEvent::Kind::Planned:
        break;
    }
    ShowRow(event.index);
}

// FinishPlan delivers the events still queued before it calls this, so a row still waiting or
// running here will get no more of them.
void CAcceptanceDlg::OnPlanEnd(const kelm::panel::AcceptanceOutcome& outcome)
{
    m_bRunning = false;
    m_outcome = outcome;
    // Rows that no event reached (a plan stopped before its last step was told).
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        // With three steps and a stop during the second, "pass", "running", "waiting" become
        // "pass", "aborted", "not run".
        if (m_rows[i].state == "waiting" || m_rows[i].state == "running") {
            m_rows[i].state = m_rows[i].state == "running" ? "aborted" : "not run";
            ShowRow(i);
        }
    }
    SetVerdict(outcome.verdict);
    EnableFields(false);
    // Each part brings its line break only when something precedes it: with no text, the record's
    // line comes first without a blank line above.
    std::string status = outcome.text;
    if (!outcome.record.empty())
        status += (status.empty() ? "" : "\n") + std::string("기록: ") + outcome.record;
    if (!outcome.error.empty())
        status += (status.empty() ? "" : "\n") + outcome.error;
    SetStatus(status);
    // The pane says "error" for a plan that did not run, while the large verdict stays empty.
    std::string pane = "인수 시험 " + (outcome.verdict.empty() ? std::string("error") : outcome.verdict);
    pane += outcome.record.empty() ? " — 기록 없음" : " — 기록: " + outcome.record;
    GetParentFrame()->SetMessageText(pane);
    // A plan that could not run, or files that could not be written: said in a box too.
    if (outcome.verdict.empty() && !outcome.text.empty())
        fw::AfxMessageBox(outcome.text, fw::MB_OK);
    else if (!outcome.error.empty())
        fw::AfxMessageBox(outcome.error, fw::MB_OK);
}

// Reads m_outcome for the report's button, so OnPlanEnd stores the outcome before it calls this.
void CAcceptanceDlg::EnableFields(bool running)
{
    if (!GetSafeHwnd())
        return;
    for (int id : {IDC_ACCEPT_PLAN, IDC_ACCEPT_BROWSE, IDC_ACCEPT_SERIAL, IDC_ACCEPT_OPERATOR,
                   IDC_ACCEPT_STAGE, IDC_ACCEPT_START})
        GetDlgItem(id)->EnableWindow(!running);
    GetDlgItem(IDC_ACCEPT_STOP)->EnableWindow(running);
    GetDlgItem(IDC_ACCEPT_REPORT)->EnableWindow(!running && !m_outcome.report.empty());
    // Enter in the serial's field starts the next board once this one has ended.
    if (!running)
        OnDialogShown();
}

// A row's index is also its item number in the list, so both must be filled and cleared together.
void CAcceptanceDlg::ShowRow(std::size_t index)
{
    fw::CWnd* list = GetDlgItem(IDC_ACCEPT_STEPS);
    if (!list || index >= m_rows.size())
        return;
    const Row& row = m_rows[index];
    const int item = int(index);
    list->SetItemText(item, kelm::panel::ColumnName, row.name);
    list->SetItemText(item, kelm::panel::ColumnState, row.state);
    list->SetItemText(item, kelm::panel::ColumnAttempt, row.attempt);
    list->SetItemText(item, kelm::panel::ColumnMeasurement, row.text);
    list->SetItemTextColor(item, kelm::panel::verdictColor(row.state));
}

// An empty verdict clears the text and restores the default colour, as OnStart does for a new
// plan.
void CAcceptanceDlg::SetVerdict(const std::string& verdict)
{
    if (fw::CWnd* shown = GetDlgItem(IDC_ACCEPT_VERDICT)) {
        shown->SetWindowText(verdict);
        shown->SetTextColor(kelm::panel::verdictColor(verdict));
    }
}

void CAcceptanceDlg::SetStatus(const std::string& text)
{
    if (fw::CWnd* shown = GetDlgItem(IDC_ACCEPT_STATUS))
        shown->SetWindowText(text);
}
