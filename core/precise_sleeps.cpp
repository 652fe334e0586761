#include "core/precise_sleeps.h"

#if defined(_WIN32)
#include <windows.h>

#include <timeapi.h>
#elif defined(__linux__)
#include <sys/prctl.h>
#endif

namespace kelm {

#if defined(_WIN32)

PreciseSleeps::PreciseSleeps()
{
    m_set = ::timeBeginPeriod(1) == TIMERR_NOERROR;
}

PreciseSleeps::~PreciseSleeps()
{
    if (m_set)
        ::timeEndPeriod(1);
}

#else

PreciseSleeps::PreciseSleeps()
{
#ifdef __linux__
    const int before = ::prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
    if (before > 0 && ::prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0) == 0) {
        m_before = static_cast<unsigned long>(before);
        m_set = true;
    }
#endif
}

PreciseSleeps::~PreciseSleeps()
{
#ifdef __linux__
    if (m_set)
        ::prctl(PR_SET_TIMERSLACK, m_before, 0, 0, 0);
#endif
}

#endif

} // namespace kelm
