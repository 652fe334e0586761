// The keyboard's lock states for the status bar's CAP, NUM and SCRL panes.
#pragma once

struct LockStates
{
    bool caps = false;
    bool num = false;
    bool scroll = false;
    bool operator==(const LockStates&) const = default;
};

// The lock states as the keyboard shows them: read from the X server's indicators
// on X11; elsewhere as tracked from the lock keys pressed since start (all off at
// start, since nothing else tells).
LockStates queryLockStates();

// Tells the tracker of a key press (a Qt key code); only the three lock keys count.
void noteLockKeyPress(int qtKey);
