#include "app/common/run_log_commands.h"

#include "app/common/window_run_log.h"

#include "fw/app.h"

namespace kelm::shell {

void toggleRunLog(WindowRunLog& log)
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
    if (!log.turnOn(dialog.GetPathName(), error))
        fw::AfxMessageBox(error, fw::MB_OK);
}

std::string runLogMessageText(WindowRunLog* log, const std::string& text, bool streamActive,
                              const std::function<void(const std::string&)>& tellFailure)
{
    if (!log)
        return text;
    std::string shown = log->takeMessageText(text, streamActive);
    if (std::string failure = log->takeFailure(); !failure.empty() && !log->running())
        tellFailure("기록 파일을 끝까지 쓰지 못했습니다.\n" + failure);
    return shown;
}

} // namespace kelm::shell
