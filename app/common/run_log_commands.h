// What both frames do with the run log: File > 기록 파일's command, and the share
// of the log in the message pane's text.
#pragma once

#include <functional>
#include <string>

class CKelm_TestView;

namespace kelm::shell {

class WindowRunLog;

// File > 기록 파일: turns the log off when it is on; else asks for a file with the
// system's save dialog and turns it on, or says in a box why it cannot. A run
// of the panel's under way is not logged: the log starts with the next one.
void toggleRunLog(WindowRunLog& log, const CKelm_TestView* view);

// The panel's text on its way to the message pane, with where the run's log goes;
// what the log needs beyond the text is read from the panel. A failure of the log
// is handed to `tellFailure` once the run has ended, so that the shell says it
// after the handler that ended the run has returned.
std::string runLogMessageText(WindowRunLog* log, const std::string& text, const CKelm_TestView* view,
                              const std::function<void(const std::string&)>& tellFailure);

} // namespace kelm::shell
