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
// there, else the name with "-2", "-3", ... before its extension, each made
// exclusively: an existing file, or one made meanwhile, is never written. A log
// turned on during a run starts with the next run, so that every log is a whole
// run's. No window system here, and no driver call of its own.
#pragma once

#include "core/lab_record.h"
#include "core/run_log.h"

#include "core/completion.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kelm::shell {

// What the panel knows of a run beyond its texts, read from the panel as each
// text comes.
struct RunFacts
{
    bool stream = false; // the panel streams a file (else an endless run)
    // A stream's file, its length when "Run" opened it, the size of its pieces.
    std::string file;
    std::uint64_t length = 0;
    std::uint32_t piece = 0;
    // Once the stream has ended: "ok", "stopped" or "failed", and what failed.
    bool streamEnded = false;
    std::string status;
    std::string error;
    // The DMA buffer size that the panel read last (null in the log when none).
    std::optional<std::uint32_t> dmaSize;
};

class WindowRunLog
{
public:
    explicit WindowRunLog(kelm::LabProgram program);
    ~WindowRunLog();
    WindowRunLog(const WindowRunLog&) = delete;
    WindowRunLog& operator=(const WindowRunLog&) = delete;

    // Turns the log on with the chosen path: false, with the words why, when a
    // file there is no regular file (a FIFO, a link, a folder) or no file can be
    // made in its folder (none there, a read-only file system, a folder the user
    // may not write). Call it on the shell's thread after the driver was loaded.
    // runUnderWay: a run goes on now; the log starts with the next one.
    bool turnOn(const std::string& path, std::string& error, bool runUnderWay = false);
    // Turns it off; a run under way gets its summary now.
    void turnOff();
    bool isOn() const { return !m_chosen.empty(); }
    const std::string& chosenPath() const { return m_chosen; }
    // The file of the run under way or of the last run.
    const std::string& runPath() const { return m_runPath; }

    // A text for the message pane, as it is set: starts and ends the runs. The
    // text to show.
    std::string takeMessageText(const std::string& text, const RunFacts& facts);
    // The rows that are due; the frame's timer calls it.
    void tick();
    bool running() const { return m_running; }
    // The log's failure of the run just ended, once; empty when none.
    std::string takeFailure();

    // "run.jsonl", 3 -> "run-3.jsonl"; 1: the name itself.
    static std::string numberedPath(const std::string& path, unsigned number);

    // For tests: runs with each name just before a run's file is made there.
    std::function<void(const std::string& path)> beforeCreate;

private:
    void startRun(const RunFacts& facts);
    void endRun(std::string status, std::string error);
    void feedRecorded();
    // Makes the run's file under the first numbered name at which nothing is.
    void createRunFile();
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
    bool m_waitForNextRun = false; // turned on during a run: that run is not logged
    std::string m_failure;
};

} // namespace kelm::shell
