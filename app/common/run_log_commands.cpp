/*
 * Connects the window's run log to the user and to the panel. One function switches the log on or
 * off from the menu; the other passes each message through the log together with a snapshot of the
 * panel's state. The view may be null in both, and the log in the second.
 */
#include "app/common/run_log_commands.h"

#include "app/common/window_run_log.h"
#include "panel/kelm_testview.h"

#include "fw/app.h"

namespace kelm::shell {

void toggleRunLog(WindowRunLog& log, const CKelm_TestView* view)
{
    if (log.isOn()) {
        log.turnOff();
        return;
    }
    fw::CFileDialog dialog(false, "jsonl", "run.jsonl", fw::OFN_HIDEREADONLY,
                           "기록 파일 (*.jsonl)|*.jsonl|모든 파일 (*.*)|*.*||");
    dialog.m_title = "기록 파일";
    if (dialog.DoModal() != fw::IDOK)
        return;
    std::string error;
    // Asked after the dialog: a run may have ended while it was open.
    if (!log.turnOn(dialog.GetPathName(), error, view && view->IsRateRunning()))
        fw::AfxMessageBox(error, fw::MB_OK);
}

std::string runLogMessageText(WindowRunLog* log, const std::string& text, const CKelm_TestView* view,
                              const std::function<void(const std::string&)>& tellFailure)
{
    if (!log)
        return text;
    RunFacts facts;
    // Without a view the facts keep their defaults, and the log still gets the text.
    if (view) {
        facts.stream = view->IsStreamActive();
        const CKelm_TestView::StreamRecord& stream = view->GetStreamRecord();
        facts.file = stream.file;
        facts.length = stream.length;
        facts.piece = stream.piece;
        facts.streamEnded = stream.ended;
        facts.status = stream.status;
        facts.error = stream.error;
        facts.dmaSize = view->GetDmaSizeRead();
    }
    // The text goes to the log first, so that a failure met while handling it can be told in this
    // same call.
    std::string shown = log->takeMessageText(text, facts);
    if (std::string failure = log->takeFailure(); !failure.empty() && !log->running())
        tellFailure("기록 파일을 끝까지 쓰지 못했습니다.\n" + failure);
    return shown;
}

} // namespace kelm::shell
