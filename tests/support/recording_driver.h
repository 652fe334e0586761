// An in-process driver for tests: records every call as the simulated board's
// trace would write it, and answers as the test sets it up.
#pragma once

#include "board/pci_kelm.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace kelm::test {

class RecordingDriver
{
public:
    // Installs itself as the driver until destroyed. One at a time.
    RecordingDriver();
    ~RecordingDriver();
    RecordingDriver(const RecordingDriver&) = delete;
    RecordingDriver& operator=(const RecordingDriver&) = delete;

    // Answers.
    std::atomic<std::int32_t> openResult{1};
    std::atomic<std::int32_t> initResult{1};
    std::atomic<std::int32_t> doneResult{1};       // IsTransferDone
    std::atomic<std::int32_t> sendDataResult{1};   // SendData
    std::atomic<std::int32_t> setDmaResult{1};
    std::atomic<std::int32_t> getDmaResult{1};
    std::atomic<std::uint32_t> dmaSize{0x1000000}; // what GetDmaBufferSize delivers
    std::atomic<std::int32_t> readWordResult{1};   // ReadBufferWord: delivered word k is firstWord + k
    std::atomic<std::uint32_t> firstWord{0};

    // Keeps a transfer in flight: from a SendData on, IsTransferDone answers 0
    // until the test sets doneResult again. The hold is applied in the same step
    // that records the send, so whoever sees the send sees the hold too, and a
    // test that lets the board finish after seeing the send is never undone by it.
    enum class Hold
    {
        none,
        firstSend, // the next SendData only
        everySend,
    };
    void holdDoneOnSend(Hold hold);

    // Runs after each call has been recorded, on the calling thread, with its
    // line: lets a test act at an exact point of another thread's calls. Set it
    // before that thread starts.
    std::function<void(const std::string& line)> onCall;

    // Calls so far, one line each, e.g. "SendData(0, 1, 16777216) = 1".
    std::vector<std::string> calls() const;
    void clear();

    struct Send
    {
        std::string op;         // SendData, SendManual or SendReadBack
        std::int32_t width;
        std::uint32_t bytes;
        const std::uint8_t* buffer;
    };
    std::vector<Send> sends() const;

private:
    friend struct RecordingDriverAccess;
    void record(std::string line);
    void recordSend(const char* op, std::int32_t board, std::int32_t width, std::uint32_t bytes,
                    const std::uint8_t* buffer, std::int32_t result);

    mutable std::mutex m_mutex;
    std::vector<std::string> m_calls;
    std::vector<Send> m_sends;
    std::uint32_t m_wordsRead = 0;
    Hold m_hold = Hold::none;
};

} // namespace kelm::test
