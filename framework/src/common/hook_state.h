// The test hooks in force, for the backends.
#pragma once

#include "fw/app.h"
#include "fw/hooks.h"

#include <string>

namespace fw {

// Empty when none is set; safe to read from any thread.
MessageBoxHook currentMessageBoxHook();
FileDialogHook currentFileDialogHook();
BeepHook currentBeepHook();

// A message box's text as shown, by the rule in force.
std::string shownMessageText(const std::string& text);

} // namespace fw
