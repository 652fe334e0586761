// The permission to run a thread at real-time priority, as the tests find it
// and take it away (Linux). A test that needs a refusal cannot rely on running
// as an unprivileged user: as root the capability CAP_SYS_NICE overrides every
// limit. So the refusal is made as the kernel makes it for any user: RLIMIT_RTPRIO
// 0, and CAP_SYS_NICE dropped from the thread's sets and from the bounding set
// (else root gets it back at the next exec).
#pragma once

#if defined(__linux__)

#include <cerrno>
#include <linux/capability.h>
#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <thread>

namespace kelm::test {

// Takes the permission from the calling process (and, with CAP_SETPCAP, from
// what it execs), leaving it an rtprio limit of `rtprio` (0: none at all).
// Async-signal-safe calls only: for a child between fork and exec. false when
// the limit could not be set or the capability dropped.
inline bool dropRealtimePermission(rlim_t rtprio = 0)
{
    const rlimit limit{rtprio, rtprio};
    if (::setrlimit(RLIMIT_RTPRIO, &limit) != 0)
        return false;
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    const unsigned word = CAP_SYS_NICE / 32;
    const unsigned bit = 1u << (CAP_SYS_NICE % 32);
    const bool held = (data[word].permitted & bit) != 0;
    // Out of the bounding set first: that needs CAP_SETPCAP, which a user
    // without CAP_SYS_NICE does not need to have.
    if (::prctl(PR_CAPBSET_READ, CAP_SYS_NICE, 0, 0, 0) == 1 &&
        ::prctl(PR_CAPBSET_DROP, CAP_SYS_NICE, 0, 0, 0) != 0 && held)
        return false;
    if (!held && (data[word].inheritable & bit) == 0)
        return true;
    data[word].effective &= ~bit;
    data[word].permitted &= ~bit;
    data[word].inheritable &= ~bit;
    return ::syscall(SYS_capset, &header, data) == 0;
}

// Whether this process may set its rtprio limit to `rtprio`: within its hard
// limit, or beyond it with CAP_SYS_RESOURCE (which a container may withhold
// from root).
inline bool mayRaiseRtprioLimit(rlim_t rtprio)
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_RTPRIO, &limit) == 0 &&
        (limit.rlim_max == RLIM_INFINITY || limit.rlim_max >= rtprio))
        return true;
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    return ::syscall(SYS_capget, &header, data) == 0 &&
           (data[CAP_SYS_RESOURCE / 32].effective & (1u << (CAP_SYS_RESOURCE % 32))) != 0;
}

// Whether this process may give a thread SCHED_FIFO: tried on a thread of its
// own, which ends with it.
inline bool realtimeAllowed()
{
    bool allowed = false;
    std::thread probe([&] {
        sched_param param{};
        param.sched_priority = 1;
        allowed = ::sched_setscheduler(0, SCHED_FIFO, &param) == 0;
    });
    probe.join();
    return allowed;
}

} // namespace kelm::test

#endif
