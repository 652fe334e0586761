// The test hooks in force, for the backends.
#pragma once

#include "fw/hooks.h"

namespace fw {

// Empty when none is set; safe to read from any thread.
MessageBoxHook currentMessageBoxHook();
FileDialogHook currentFileDialogHook();
BeepHook currentBeepHook();

} // namespace fw
