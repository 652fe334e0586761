/*
 * Carries text from the calling thread to two output files through a bounded queue and a
 * background thread. put counts the bytes and wakes the thread; run takes the whole queue at once
 * and writes it with the mutex released, so a slow disk does not block put. The first failure, of
 * the queue, of a file or by an abandoned finish, sets one shared flag, after which put drops new
 * text. finish, which the destructor also calls, ends the loop and joins the thread.
 */
#include "core/record_writer.h"

#include "core/scheduling.h"

namespace kelm {

// The thread starts in the body, once the members it uses exist. Both files are held by reference
// and must outlive the writer, whose destructor may still write to them.
RecordWriter::RecordWriter(fw::OutputFile& log, fw::OutputFile& transfers, std::size_t bound,
                           std::function<void()> beforeWrite)
    : m_log(log), m_transfers(transfers), m_bound(bound), m_beforeWrite(std::move(beforeWrite))
{
    m_thread = std::thread([this] {
        // At normal priority, though a thread at real-time priority starts it
        // (Linux hands a new thread its maker's policy): it waits for the disk,
        // and must never hold up the loop that polls the board.
        runAtNormalPriority();
        run();
    });
}

// The predicate never abandons, so destruction waits until the queue is written, however long that
// takes.
RecordWriter::~RecordWriter()
{
    finish([] { return false; });
}

RecordWriter::Put RecordWriter::put(File file, std::string text, bool durable)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_failed || m_finishing)
            return Put::Dropped;
        // Bytes being written still count. With a bound of 100 and 60 bytes in the current batch,
        // a put of 50 gives Full; so does a single text larger than the bound on an empty queue.
        if (m_waiting + text.size() > m_bound) {
            m_failed = true;
            return Put::Full;
        }
        m_waiting += text.size();
        m_queue.push_back({file, std::move(text), durable});
    }
    m_wake.notify_one();
    return Put::Queued;
}

// put sets the failed flag without words, so failureText stays empty after a Full until this is
// called.
void RecordWriter::failWith(std::string words)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_failure = std::move(words);
}

void RecordWriter::finish(const std::function<bool()>& abandon)
{
    // A second call, such as the destructor's after an explicit finish, finds the thread joined
    // and does nothing.
    if (!m_thread.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_abandon = abandon;
        m_finishing = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

bool RecordWriter::failed() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_failed;
}

std::string RecordWriter::failureText() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_failure;
}

void RecordWriter::noteFileFailure(File file)
{
    const fw::OutputFile& out = file == File::Log ? m_log : m_transfers;
    if (!out.failed())
        return;
    const std::string name =
        fileName ? fileName(file) : std::string(file == File::Log ? "the log" : "the transfers file");
    // Only the first failure's words are kept, since later ones often follow from it. fileName is
    // called before the mutex is taken, on the writer's thread.
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_failed) {
        m_failed = true;
        m_failure = std::string("Could not ") + out.failedStep() + " " + name + ": " + out.reason() + ".";
    }
}

void RecordWriter::write(File file, std::string& pending)
{
    if (pending.empty())
        return;
    if (m_beforeWrite)
        m_beforeWrite();
    fw::OutputFile& out = file == File::Log ? m_log : m_transfers;
    out.write(pending.data(), pending.size());
    noteFileFailure(file);
    pending.clear();
}

void RecordWriter::sync()
{
    for (File file : {File::Log, File::Transfers}) {
        fw::OutputFile& out = file == File::Log ? m_log : m_transfers;
        if (!out.created())
            continue;
        if (m_beforeWrite)
            m_beforeWrite();
        out.sync();
        noteFileFailure(file);
    }
}

bool RecordWriter::abandoned()
{
    // The predicate runs with the mutex held, so it must not call put, failed or another method
    // that locks it: the mutex is not recursive.
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_finishing && m_abandon && m_abandon();
}

void RecordWriter::run()
{
    std::string pending[2];
    for (;;) {
        std::deque<Item> batch;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] { return !m_queue.empty() || m_finishing; });
            // An empty queue ends the loop as a complete record. Ending with items still queued is
            // marked as a failure, unless an earlier one already stands.
            if (m_finishing && (m_queue.empty() || (m_abandon && m_abandon()))) {
                if (!m_queue.empty() && !m_failed) {
                    m_failed = true;
                    m_failure = "A stop came before the record was written whole.";
                }
                break;
            }
            batch.swap(m_queue);
        }
        // Consecutive rows of a file go in one write; a durable item is synced at once.
        std::size_t done = 0;
        std::size_t items = 0;
        for (Item& item : batch) {
            ++items;
            done += item.text.size();
            pending[item.file == File::Log ? 0 : 1] += item.text;
            if (item.durable) {
                write(File::Transfers, pending[1]);
                write(File::Log, pending[0]);
                sync();
                // A stop after the last item of the batch loses nothing from it, so it is not
                // tested there. On the break both pending texts are already empty, and the writes
                // below do nothing.
                if (items < batch.size() && abandoned()) {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    if (!m_failed) {
                        m_failed = true;
                        m_failure = "A stop came before the record was written whole.";
                    }
                    break;
                }
            }
        }
        write(File::Transfers, pending[1]);
        write(File::Log, pending[0]);
        std::lock_guard<std::mutex> lock(m_mutex);
        // The bytes are released only now, so the bound covers the batch in hand as well as the
        // queue.
        m_waiting -= done;
    }
    sync();
}

} // namespace kelm
