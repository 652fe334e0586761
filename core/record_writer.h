// The writer of a run's record on a thread of its own: the loop that polls the
// board queues the log's lines and the transfers file's rows and never waits
// for a write or a sync. Each item marked durable is followed, on the writer's
// thread, by a sync of both files, as the log promises for every interval row.
//
// The queue is bounded (in bytes of text waiting): a disk that falls behind by
// more than the bound makes the record fail as a full disk does; what was
// queued before is still written, nothing after it is, and the run goes on.
#pragma once

#include "fw/output_file.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace kelm {

class RecordWriter
{
public:
    enum class File
    {
        Log,
        Transfers,
    };

    // The files are written only on the writer's thread until finish() returns.
    // `beforeWrite` runs on that thread before each write and sync (a test's
    // slow disk); it may be empty.
    RecordWriter(fw::OutputFile& log, fw::OutputFile& transfers, std::size_t bound,
                 std::function<void()> beforeWrite);
    ~RecordWriter();
    RecordWriter(const RecordWriter&) = delete;
    RecordWriter& operator=(const RecordWriter&) = delete;

    enum class Put
    {
        Queued,
        Full,    // this text found the queue full: the record fails from here (say why with failWith)
        Dropped, // the record had failed before
    };
    // Queues the text, unless the queue is full or the record failed: then it is dropped.
    Put put(File file, std::string text, bool durable);
    // The words of a failure that put() reported as Full.
    void failWith(std::string words);

    // Writes what is queued and ends the thread; `abandon` (tested between
    // writes) true drops the rest, so that a stop is not held by a slow disk.
    void finish(const std::function<bool()>& abandon);

    // Whether the record failed, and its words (a write's or the queue's).
    bool failed() const;
    std::string failureText() const;
    // Set by the owner, for the words of a file that failed: "the log run.jsonl".
    std::function<std::string(File)> fileName;

private:
    struct Item
    {
        File file;
        std::string text;
        bool durable;
    };
    void run();
    void write(File file, std::string& pending);
    void sync();
    void noteFileFailure(File file);
    bool abandoned();

    fw::OutputFile& m_log;
    fw::OutputFile& m_transfers;
    const std::size_t m_bound;
    std::function<void()> m_beforeWrite;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Item> m_queue;        // guarded by m_mutex
    std::size_t m_waiting = 0;       // bytes queued or being written; guarded
    bool m_finishing = false;        // guarded
    std::function<bool()> m_abandon; // guarded; set before m_finishing
    bool m_failed = false;           // guarded
    std::string m_failure;           // guarded
    std::thread m_thread;
};

} // namespace kelm
