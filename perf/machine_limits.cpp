/*
 * Measures how late this machine wakes a sleeping thread, and supplies the load to measure it
 * under. One path times its own sleeps on a fresh thread and sorts the lateness; the other runs
 * cyclictest and reads its histogram. Both fill a WakeLatency in microseconds, which latencyWords
 * turns into text. BusyCores keeps the usable cores occupied for as long as it lives, while the
 * busy-round flag is a separate shared mark that neither starts nor stops that load.
 */
#include "perf/machine_limits.h"

#include "core/precise_sleeps.h"
#include "core/scheduling.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <sched.h>
#include <unistd.h>

namespace kelm::perf {

namespace {

using Clock = std::chrono::steady_clock;

// Takes the element at index p * n, rounded down: for five values, p = 0.5 gives index 2, the
// median. The input must be in ascending order; the clamp keeps p = 1 inside the vector.
double at(const std::vector<double>& sorted, double p)
{
    if (sorted.empty())
        return 0;
    const auto i =
        std::min(sorted.size() - 1, static_cast<std::size_t>(p * static_cast<double>(sorted.size())));
    return sorted[i];
}

std::atomic<bool> g_busyRound{false};

} // namespace

// The loop has a thread of its own, so a realtime scope doesn't alter the caller's scheduling. The
// join comes before any result is read, which also makes capturing the locals by reference valid.
WakeLatency measureWakeLatency(bool realtime, std::size_t loops, std::chrono::microseconds interval)
{
    WakeLatency result;
    std::vector<double> late;
    // Reserved up front, so that push_back never allocates between two wake-ups.
    late.reserve(loops);
    std::thread([&] {
        const kelm::PreciseSleeps fine;
        std::optional<kelm::RealtimeScope> scope;
        // A refusal doesn't stop the measurement: it goes on under the scheduling the thread has,
        // and the result records that along with the reason.
        if (realtime) {
            scope.emplace();
            result.realtime = scope->granted();
            if (!scope->granted())
                result.refusal = scope->refusal();
        }
        const kelm::Scheduling s = scope ? scope->scheduling() : kelm::currentScheduling();
        result.scheduling = s.policy + " " + std::to_string(s.priority);
        // As cyclictest: each wake-up is due one interval after the last one was
        // due, not after the last one came, so that lateness does not add up.
        Clock::time_point due = Clock::now() + interval;
        for (std::size_t i = 0; i < loops; ++i) {
            kelm::sleepUntil(due);
            const Clock::time_point woke = Clock::now();
            late.push_back(std::chrono::duration<double, std::micro>(woke - due).count());
            // With a 100 us interval, a wake-up due at 100 that comes at 130 is 30 late and the
            // next is due at 200. If it came at 250, 200 would already be past, so the next is due
            // at 350.
            due += interval;
            if (due < woke)
                due = woke + interval; // far behind (the machine stalled): start again from now
        }
    }).join();
    // The percentile lookups and back() as the maximum both rely on this order.
    std::sort(late.begin(), late.end());
    result.loops = late.size();
    result.p50 = at(late, 0.5);
    result.p99 = at(late, 0.99);
    result.p999 = at(late, 0.999);
    result.max = late.empty() ? 0 : late.back();
    return result;
}

std::optional<WakeLatency> runCyclictest(int priority, std::size_t loops)
{
    // Without the tool there is no result, which callers must tell apart from a measured one.
    if (::access("/usr/bin/cyclictest", X_OK) != 0 && ::access("/usr/sbin/cyclictest", X_OK) != 0)
        return std::nullopt;
    // -q: only the summary; -m: memory locked; -h: a histogram of 1 µs buckets up to 10 ms.
    const std::string command = "cyclictest -q -m -t 1 -i 100 -h 10000 -p " + std::to_string(priority) +
                                " -l " + std::to_string(loops) + " 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return std::nullopt;
    std::vector<std::pair<long, long>> buckets; // microseconds, count
    double max = -1;
    long overflows = 0;
    char line[256];
    while (std::fgets(line, sizeof line, pipe)) {
        long us = 0, count = 0;
        // A histogram row such as "000012 000345" becomes 345 wake-ups at 12 us. One thread is
        // requested, so the first count is the whole row.
        if (line[0] != '#' && std::sscanf(line, "%ld %ld", &us, &count) == 2)
            buckets.emplace_back(us, count);
        else if (std::sscanf(line, "# Max Latencies: %ld", &us) == 1)
            max = static_cast<double>(us);
        else if (std::sscanf(line, "# Histogram Overflows: %ld", &count) == 1)
            overflows = count;
    }
    // pclose stands first in the condition so that the pipe is closed and the child reaped
    // whatever was parsed. A max still at -1 means the summary line never came.
    if (::pclose(pipe) != 0 || buckets.empty() || max < 0)
        return std::nullopt;
    // Wake-ups beyond the histogram count towards the total; otherwise the high percentiles would
    // look better than they were.
    long total = overflows;
    for (const auto& b : buckets)
        total += b.second;
    if (total <= 0)
        return std::nullopt;
    WakeLatency result;
    result.realtime = priority > 0;
    result.scheduling = priority > 0 ? "SCHED_FIFO " + std::to_string(priority) : "SCHED_OTHER 0";
    result.loops = static_cast<std::size_t>(total);
    result.max = max;
    // The bucket that holds each share of the wake-ups; one past the histogram: its maximum.
    const auto share = [&](double p) {
        // With 60 wake-ups at 3 us, 39 at 4 us and one overflow, p50 wants more than 50 and stops
        // at 3. p99.9 wants more than 99.9, the buckets reach only 99, and the maximum is
        // returned.
        const double wanted = p * static_cast<double>(total);
        long seen = 0;
        for (const auto& b : buckets) {
            seen += b.second;
            if (static_cast<double>(seen) > wanted)
                return static_cast<double>(b.first);
        }
        return max;
    };
    result.p50 = share(0.5);
    result.p99 = share(0.99);
    result.p999 = share(0.999);
    return result;
}

std::string latencyWords(const WakeLatency& l)
{
    char text[160];
    // snprintf cuts the text at 159 characters rather than overrunning the array.
    std::snprintf(text, sizeof text,
                  "p50 %.1f us, p99 %.1f us, p99.9 %.1f us, max %.1f us (%s, %zu wake-ups)", l.p50, l.p99,
                  l.p999, l.max, l.scheduling.c_str(), l.loops);
    return text;
}

unsigned usableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    // The affinity mask counts only the cores this thread may run on, which can be fewer than the
    // machine has. The fallback may report 0 when unknown, hence the minimum of 1.
    if (::sched_getaffinity(0, sizeof set, &set) != 0)
        return std::max(1u, std::thread::hardware_concurrency());
    return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
}

BusyCores::BusyCores()
{
    const unsigned n = usableCores();
    // One spinning thread per usable core, not pinned to it. Each captures this, so the object
    // must stay in place until they are joined.
    for (unsigned i = 0; i < n; ++i)
        m_threads.emplace_back([this] {
            // Normal priority whoever started it; the work is a dependent chain
            // that the compiler cannot drop.
            kelm::runAtNormalPriority();
            volatile std::uint64_t x = 1;
            // The stop flag is read once per 1000 steps, so the loop is nearly all arithmetic.
            // Relaxed order is enough because the flag guards no other data.
            while (!m_stop.load(std::memory_order_relaxed))
                for (int k = 0; k < 1000; ++k)
                    x = x * 6364136223846793005ull + 1442695040888963407ull;
        });
}

BusyCores::~BusyCores()
{
    // Must be set before the joins, or the threads would spin on and join would never return.
    m_stop = true;
    for (std::thread& t : m_threads)
        t.join();
}

bool busyRound()
{
    return g_busyRound.load();
}

void setBusyRound(bool busy)
{
    g_busyRound = busy;
}

} // namespace kelm::perf
