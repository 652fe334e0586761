// The scheduling of a thread that waits for a board: real-time priority for a
// run, where the system allows it, and given back afterwards. A normal thread
// that only polls a clock loses its core for tens of microseconds hundreds of
// times a second on a busy machine; a bench that judges a board's gaps must not
// report the machine's scheduler as the board's fault.
//
// Linux: SCHED_FIFO for the calling thread (root, CAP_SYS_NICE or an rtprio
// limit allows it; a lower rtprio limit gives that priority), with all of the
// process's memory locked (mlockall) so that no page fault holds it up.
// Windows: HIGH_PRIORITY_CLASS for the process and THREAD_PRIORITY_TIME_CRITICAL
// for the thread; memory is not locked.
//
// A thread at real-time priority that spins starves the other threads of its
// core: under SCHED_FIFO neither sched_yield nor a sleep of 0 lets a normal
// thread run. Its waits must block between polls, or spin for a bounded time.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

#if !defined(_WIN32)
#include <sched.h>
#endif

namespace kelm {

// The priority asked for (Linux SCHED_FIFO, 1 to 99): above the threads that a
// real-time kernel gives interrupts (50), below the kernel's own watchdogs (99).
inline constexpr int kRealtimePriority = 80;

struct Scheduling
{
    std::string
        policy;       // "SCHED_OTHER", "SCHED_FIFO", ...; "NORMAL_PRIORITY_CLASS", "HIGH_PRIORITY_CLASS", ...
    int priority = 0; // Linux: the static priority (0 outside the real-time policies); Windows: the thread's
    bool memoryLocked = false; // all of the process's memory, now and later

    // A real-time policy, or on Windows a class above normal meant for one.
    bool realtime() const;
    // {"policy", "priority", "memory_locked"}: the lab record's "scheduling".
    nlohmann::ordered_json json() const;
};

// The calling thread's scheduling now; memoryLocked: some of the process's memory is locked.
Scheduling currentScheduling();

// While it lives, the thread that made it runs at real-time priority where the
// system allows it; its destructor gives back what the thread had (on the same
// thread). What could not be had is in refusal(), and the thread goes on as it was.
class RealtimeScope
{
public:
    explicit RealtimeScope(int priority = kRealtimePriority);
    ~RealtimeScope();
    RealtimeScope(const RealtimeScope&) = delete;
    RealtimeScope& operator=(const RealtimeScope&) = delete;

    // Whether the real-time priority was granted.
    bool granted() const { return m_granted; }
    // The scheduling the thread has within the scope.
    const Scheduling& scheduling() const { return m_scheduling; }
    // Why the priority or the memory lock was not had, with what to do about it;
    // empty when everything was granted.
    const std::string& refusal() const { return m_refusal; }

private:
    bool m_granted = false;
    bool m_locked = false;
    Scheduling m_scheduling;
    std::string m_refusal;
#if defined(_WIN32)
    unsigned long m_classBefore = 0;
    int m_threadBefore = 0;
#else
    int m_policyBefore = 0;
    sched_param m_paramBefore{};
#endif
};

// For a thread started by one at real-time priority that is to run at normal
// priority (Linux hands a new thread its maker's policy): the calling thread
// goes back to SCHED_OTHER if it has a real-time policy. Windows: nothing (a new
// thread starts at normal priority within the process's class).
void runAtNormalPriority();

} // namespace kelm
