// The window's run log (File > 기록 파일): for each endless run and each stream,
// the JSON-lines log that kelm-bench's --log writes, without any change in the
// panel. A table installed in front of the driver's records the panel's calls
// with their times (cheaply, under a mutex, from whichever thread makes them);
// the shell's thread feeds them to a RunLog when the panel's rate texts reach
// the message pane, and from its timer (tick), so no file is written from the
// stream's worker. Runs start and end with those texts: the first send of a run
// may come before its first text, so calls since the last reset of the board
// from the shell's thread are kept while no run goes on.
//
// Nothing lost: each run gets a file of its own, the chosen name if no file is
// there, else the name with "-2", "-3", ... before its extension; an existing
// file is never written. No window system here.
#pragma once

#include "core/lab_record.h"
#include "core/run_log.h"

#include "core/completion.h"

#include <memory>
#include <string>

namespace kelm::shell {

class WindowRunLog
{
public:
    explicit WindowRunLog(kelm::LabProgram program);
    ~WindowRunLog();
    WindowRunLog(const WindowRunLog&) = delete;
    WindowRunLog& operator=(const WindowRunLog&) = delete;

    // Turns the log on with the chosen path: false, with the words why, when a
    // file there is no regular file (a FIFO, a link, a folder) or the path cannot
    // be written. Call it on the shell's thread after the driver was loaded.
    bool turnOn(const std::string& path, std::string& error);
    // Turns it off; a run under way gets its summary now.
    void turnOff();
    bool isOn() const { return !m_chosen.empty(); }
    const std::string& chosenPath() const { return m_chosen; }
    // The file of the run under way or of the last run.
    const std::string& runPath() const { return m_runPath; }

    // A text for the message pane, as it is set: starts and ends the runs.
    // `stream`: the panel streams a file (else an endless run). The text to show.
    std::string takeMessageText(const std::string& text, bool stream);
    // The rows that are due; the frame's timer calls it.
    void tick();
    bool running() const { return m_running; }
    // The log's failure of the run just ended, once; empty when none.
    std::string takeFailure();

    // "run.jsonl", 3 -> "run-3.jsonl"; 1: the name itself.
    static std::string numberedPath(const std::string& path, unsigned number);

private:
    void startRun(bool stream);
    void endRun(const char* status);
    void feedRecorded();
    std::string nextFreePath() const;
    std::string shown(const std::string& text) const;

    kelm::LabProgram m_program;
    std::string m_chosen;
    std::string m_runPath;
    std::unique_ptr<kelm::RunLog> m_log;
    kelm::RunLog::Clock::time_point m_now{};
    kelm::RunLog::Clock::time_point m_start{};
    kelm::CompletionCount m_count;
    std::uint32_t m_stops = 0;
    std::uint64_t m_sentBytes = 0;
    bool m_stream = false;
    bool m_running = false;
    std::string m_failure;
};

} // namespace kelm::shell
