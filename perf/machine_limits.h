// The machine's own limits, measured beside the figures they bound: how late a
// thread that sleeps to an absolute time wakes up (the method of cyclictest from
// Debian's rt-tests), and every core kept busy by other work for the --busy runs.
#pragma once

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kelm::perf {

struct WakeLatency
{
    bool realtime = false;  // measured at real-time priority (granted)
    std::string scheduling; // "SCHED_FIFO 80", "SCHED_OTHER 0"
    std::string refusal;    // why real-time priority was not had, when asked
    std::size_t loops = 0;
    double p50 = 0, p99 = 0, p999 = 0, max = 0; // microseconds late
};

// A thread of its own sleeps `loops` times to an absolute time `interval`
// after the last one (clock_nanosleep TIMER_ABSTIME, the timer slack made fine
// as kelm-bench makes it), at real-time priority if `realtime` (where granted;
// else at normal priority, saying so), and records how late each wake-up is.
WakeLatency measureWakeLatency(bool realtime, std::size_t loops,
                               std::chrono::microseconds interval = std::chrono::microseconds(100));

// cyclictest's figures for the same, when it is installed (rt-tests): one
// thread, `loops` loops of 100 µs, memory locked, at priority `priority` (0:
// normal). Nothing when it is not installed or its output cannot be read.
std::optional<WakeLatency> runCyclictest(int priority, std::size_t loops);

// "p50 6.1 us, p99 12.0 us, p99.9 63.0 us, max 80.1 us (SCHED_FIFO 80)".
std::string latencyWords(const WakeLatency& latency);

// The number of cores this process may run on (its affinity mask).
unsigned usableCores();

// While one lives, one spinning thread per usable core at normal priority
// keeps every core busy, as other work on a shared machine does.
class BusyCores
{
public:
    BusyCores();
    ~BusyCores();
    BusyCores(const BusyCores&) = delete;
    BusyCores& operator=(const BusyCores&) = delete;
    unsigned threads() const { return static_cast<unsigned>(m_threads.size()); }

private:
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;
};

// Whether the figures now are measured with every core busy (the second round of --busy).
bool busyRound();
void setBusyRound(bool busy);

} // namespace kelm::perf
