// Beep, one contract on every backend, the one Windows gives: the call returns
// when the tone has played, so that beeps in a row are heard one by one and a
// caller that beeps before a message box is heard before the box opens.
#include "framework/src/common/policy.h"

#include <chrono>
#include <thread>

namespace fw::detail {

void beep(unsigned frequency, unsigned milliseconds, TonePlayer playTone)
{
    if (BeepHook hook = currentBeepHook()) {
        hook(frequency, milliseconds);
        return;
    }
    // The range Windows accepts; outside it there is no tone.
    if (frequency < 37 || frequency > 32767 || milliseconds == 0)
        return;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    playTone(frequency, milliseconds);
    // A backend whose tone returns early (a bell, Wine's Beep) waits out the rest.
    // A sleep may end a little before the clock reaches its end (a system timer
    // coarser than the clock): sleep again until it has.
    while (std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_until(end);
}

} // namespace fw::detail
