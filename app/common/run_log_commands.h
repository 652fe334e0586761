// What both frames do with the run log: File > 기록 파일's command, and the share
// of the log in the message pane's text.
#pragma once

#include <functional>
#include <string>

namespace kelm::shell {

class WindowRunLog;

// File > 기록 파일: turns the log off when it is on; else asks for a file with the
// system's save dialog and turns it on, or says in a box why it cannot.
void toggleRunLog(WindowRunLog& log);

// The panel's text on its way to the message pane, with where the run's log goes.
// A failure of the log is handed to `tellFailure` once the run has ended, so that
// the shell says it after the handler that ended the run has returned.
std::string runLogMessageText(WindowRunLog* log, const std::string& text, bool streamActive,
                              const std::function<void(const std::string&)>& tellFailure);

} // namespace kelm::shell
