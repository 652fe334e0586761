// The policy that every backend keeps the same, in one place: the test hooks
// before any real dialog or tone, the application box's default icon, the text
// rule of every box, and Beep's contract. Each backend calls it with its own
// box, dialog and tone; nothing here calls down into a backend.
#pragma once

#include "fw/app.h"
#include "fw/hooks.h"

#include <functional>
#include <optional>
#include <string>

namespace fw {

// Empty when none is set; safe to read from any thread.
MessageBoxHook currentMessageBoxHook();
FileDialogHook currentFileDialogHook();
BeepHook currentBeepHook();
ShellOpenHook currentShellOpenHook();

// A message box's text as shown, by the rule in force.
std::string shownMessageText(const std::string& text);

namespace detail {

// The type of the application's box (AfxMessageBox): the warning icon unless
// the caller chose one.
UINT applicationBoxType(UINT type);

// One message box: its text by the rule in force, then the test hook when one
// is set, else systemBox, the backend's own box, given the text as shown.
// Returns the button pressed.
int messageBox(const std::string& text, const std::string& caption, UINT type, bool fromApplication,
               const std::function<int(const std::string& shownText)>& systemBox);

// An open or save dialog: the test hook's answer when one is set, else
// systemDialog's. The chosen path, or nullopt for a cancelled dialog.
std::optional<std::string> fileDialog(const FileDialogRequest& request,
                                      const std::function<std::optional<std::string>()>& systemDialog);

// The backend's tone: plays one (or, where none can be played, rings the
// system bell) and may return before it has ended. false when it rang the bell.
using TonePlayer = bool (*)(unsigned frequency, unsigned milliseconds);

// Beep by the contract Windows gives, whatever the backend's tone does: the
// test hook when one is set, else the tone, returning when it has played.
void beep(unsigned frequency, unsigned milliseconds, TonePlayer playTone);

} // namespace detail

} // namespace fw
