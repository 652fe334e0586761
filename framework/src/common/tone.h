// The backend's part of Beep: play one tone (or, where none can be played, the
// system bell). It may return before the tone has ended; Beep waits out the rest.
#pragma once

namespace fw::detail {

// false when no tone could be played and the bell rang instead.
bool playTone(unsigned frequency, unsigned milliseconds);

} // namespace fw::detail
