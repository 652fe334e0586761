/*
 * Reads the calling thread's scheduling and raises it to real-time priority for the life of a
 * RealtimeScope, with one implementation for Windows and one for the other systems. The
 * constructor saves what the thread had, asks for more, keeps either the grant or the words of the
 * refusal, and last reads the scheduling back, so that scheduling() tells what the system gave and
 * not what was asked. The destructor then undoes only what the constructor was granted.
 */
#include "core/scheduling.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sys/mman.h>
#include <sys/resource.h>
#ifdef __linux__
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif
#endif

namespace kelm {

// Compares by name, so the spellings here must match those of className() and policyName();
// "unknown" and an empty policy count as not real-time.
bool Scheduling::realtime() const
{
    return policy == "SCHED_FIFO" || policy == "SCHED_RR" || policy == "HIGH_PRIORITY_CLASS" ||
           policy == "REALTIME_PRIORITY_CLASS";
}

nlohmann::ordered_json Scheduling::json() const
{
    nlohmann::ordered_json j;
    j["policy"] = policy;
    j["priority"] = priority;
    j["memory_locked"] = memoryLocked;
    return j;
}

#if defined(_WIN32)

namespace {

// GetPriorityClass() gives 0 when it fails, which ends in "unknown".
const char* className(DWORD priorityClass)
{
    switch (priorityClass) {
    case IDLE_PRIORITY_CLASS:
        return "IDLE_PRIORITY_CLASS";
    case BELOW_NORMAL_PRIORITY_CLASS:
        return "BELOW_NORMAL_PRIORITY_CLASS";
    case NORMAL_PRIORITY_CLASS:
        return "NORMAL_PRIORITY_CLASS";
    case ABOVE_NORMAL_PRIORITY_CLASS:
        return "ABOVE_NORMAL_PRIORITY_CLASS";
    case HIGH_PRIORITY_CLASS:
        return "HIGH_PRIORITY_CLASS";
    case REALTIME_PRIORITY_CLASS:
        return "REALTIME_PRIORITY_CLASS";
    default:
        return "unknown";
    }
}

// Must be called right after the call that failed: any other system call in between may replace
// the thread's last error.
std::string lastErrorWords()
{
    const DWORD code = ::GetLastError();
    wchar_t* text = nullptr;
    // The system allocates the text, hence the cast address of the pointer and the LocalFree()
    // below. When no message is found, n is 0 and the words fall back to the number, as "error 5".
    const DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                         FORMAT_MESSAGE_IGNORE_INSERTS,
                                     nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string words;
    // Units outside ASCII become '?', so the words are plain ASCII and can go into JSON as they
    // are.
    for (DWORD i = 0; i < n; ++i)
        words += text[i] < 0x80 ? static_cast<char>(text[i]) : '?';
    if (text)
        ::LocalFree(text);
    // System messages end in a full stop and a line break; without them the words fit inside a
    // longer sentence.
    while (!words.empty() &&
           (words.back() == '\n' || words.back() == '\r' || words.back() == ' ' || words.back() == '.'))
        words.pop_back();
    return words.empty() ? "error " + std::to_string(code) : words;
}

} // namespace

Scheduling currentScheduling()
{
    Scheduling s;
    s.policy = className(::GetPriorityClass(::GetCurrentProcess()));
    s.priority = ::GetThreadPriority(::GetCurrentThread());
    return s;
}

RealtimeScope::RealtimeScope(int)
{
    const HANDLE process = ::GetCurrentProcess();
    const HANDLE thread = ::GetCurrentThread();
    m_classBefore = ::GetPriorityClass(process);
    m_threadBefore = ::GetThreadPriority(thread);
    // The class goes first, then the thread. If the thread's priority is refused, the class is put
    // back, so a refused scope leaves nothing changed; the error is put into words before that
    // call can replace it.
    if (!::SetPriorityClass(process, HIGH_PRIORITY_CLASS)) {
        m_refusal = "HIGH_PRIORITY_CLASS was refused: " + lastErrorWords();
    } else if (!::SetThreadPriority(thread, THREAD_PRIORITY_TIME_CRITICAL)) {
        m_refusal = "THREAD_PRIORITY_TIME_CRITICAL was refused: " + lastErrorWords();
        ::SetPriorityClass(process, m_classBefore);
    } else {
        m_granted = true;
    }
    m_scheduling = currentScheduling();
}

RealtimeScope::~RealtimeScope()
{
    if (!m_granted)
        return;
    ::SetThreadPriority(::GetCurrentThread(), m_threadBefore);
    ::SetPriorityClass(::GetCurrentProcess(), m_classBefore);
}

void runAtNormalPriority() {}

#else

namespace {

const char* policyName(int policy)
{
    switch (policy) {
    case SCHED_OTHER:
        return "SCHED_OTHER";
    case SCHED_FIFO:
        return "SCHED_FIFO";
    case SCHED_RR:
        return "SCHED_RR";
#ifdef SCHED_BATCH
    case SCHED_BATCH:
        return "SCHED_BATCH";
#endif
#ifdef SCHED_IDLE
    case SCHED_IDLE:
        return "SCHED_IDLE";
#endif
    default:
        return "unknown";
    }
}

// Whether some of the process's memory is locked: VmLck in /proc/self/status.
bool someMemoryLocked()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmLck:", 0) == 0)
            return std::strtoul(line.c_str() + 6, nullptr, 10) > 0;
    return false;
}

// Whether the thread may lock memory beyond RLIMIT_MEMLOCK (CAP_IPC_LOCK).
[[maybe_unused]] bool mayLockBeyondLimit() // not called under a sanitizer
{
#ifdef __linux__
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    // Version 3 splits the capabilities over two 32-bit words: CAP_IPC_LOCK, number 14, is bit 14
    // of word 0.
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    return (data[CAP_IPC_LOCK / 32].effective & (1u << (CAP_IPC_LOCK % 32))) != 0;
#else
    return false;
#endif
}

} // namespace

Scheduling currentScheduling()
{
    Scheduling s;
    const int policy = ::sched_getscheduler(0);
    s.policy = policyName(policy);
    sched_param param{};
    if (::sched_getparam(0, &param) == 0)
        s.priority = param.sched_priority;
    s.memoryLocked = someMemoryLocked();
    return s;
}

RealtimeScope::RealtimeScope(int priority)
{
    // sched_setscheduler(0, ...) sets the calling thread's, not the process's.
    m_policyBefore = ::sched_getscheduler(0);
    ::sched_getparam(0, &m_paramBefore);
    sched_param param{};
    param.sched_priority = priority;
    int error = ::sched_setscheduler(0, SCHED_FIFO, &param) == 0 ? 0 : errno;
    // Only EPERM with a limit from 1 to below the priority asked is tried again: asked 80 with a
    // limit of 50, the second call asks for 50. With a limit of 0, or one that already covers the
    // priority, a lower request would not help.
    rlimit limit{};
    if (error == EPERM && ::getrlimit(RLIMIT_RTPRIO, &limit) == 0 && limit.rlim_cur > 0 &&
        limit.rlim_cur < static_cast<rlim_t>(priority)) {
        // An rtprio limit below the priority asked: the highest that it allows.
        param.sched_priority = static_cast<int>(limit.rlim_cur);
        error = ::sched_setscheduler(0, SCHED_FIFO, &param) == 0 ? 0 : errno;
    }
    // Without the priority no memory is locked either, and the destructor finds nothing to undo.
    if (error != 0) {
        m_refusal = "SCHED_FIFO was refused: " + std::string(std::strerror(error)) +
                    " (root, CAP_SYS_NICE or an rtprio limit allows it)";
        m_scheduling = currentScheduling();
        return;
    }
    m_granted = true;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // A sanitizer's shadow memory is terabytes mapped on demand: locking it
    // would take the machine's memory.
    m_refusal = "the memory is not locked under a sanitizer";
#else
    // Every page now, and with no limit to bite later allocations also every
    // page to come; within a limit only those of now, so that a later allocation
    // never fails on the limit.
    rlimit memlock{};
    const bool unlimited =
        (::getrlimit(RLIMIT_MEMLOCK, &memlock) == 0 && memlock.rlim_cur == RLIM_INFINITY) ||
        mayLockBeyondLimit();
    // A failed lock does not take the priority back: granted() stays true while refusal() has
    // words, and that pair is how a caller tells a missing lock from a refused priority.
    if (::mlockall(MCL_CURRENT | (unlimited ? MCL_FUTURE : 0)) == 0)
        m_locked = true;
    else
        m_refusal = "the memory could not be locked: " + std::string(std::strerror(errno)) +
                    " (a memlock limit too small for it, or no CAP_IPC_LOCK)";
#endif
    m_scheduling = currentScheduling();
    // currentScheduling() reports true for a single locked page; here the field tells whether
    // mlockall() succeeded.
    m_scheduling.memoryLocked = m_locked;
}

RealtimeScope::~RealtimeScope()
{
    if (m_locked)
        ::munlockall();
    if (m_granted)
        ::sched_setscheduler(0, m_policyBefore, &m_paramBefore);
}

void runAtNormalPriority()
{
    // A thread under another policy, SCHED_BATCH for example, keeps it.
    const int policy = ::sched_getscheduler(0);
    if (policy != SCHED_FIFO && policy != SCHED_RR)
        return;
    // SCHED_OTHER accepts no static priority but 0.
    sched_param param{};
    param.sched_priority = 0;
    ::sched_setscheduler(0, SCHED_OTHER, &param);
}

#endif

} // namespace kelm
