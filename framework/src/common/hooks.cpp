// Test seams for dialogs and beeps.
#include "framework/src/common/policy.h"

#include <mutex>

namespace fw {

namespace {

// Holds the process-wide hooks and the message text rule in one object behind one mutex. Setters
// move a callable in under the lock, and getters hand back a copy. The copy is called after the
// lock is released, so a hook may set or read hooks itself without deadlock.
struct Hooks
{
    std::mutex mutex;
    MessageBoxHook messageBox;
    FileDialogHook fileDialog;
    BeepHook beep;
    ShellOpenHook shellOpen;
    MessageTextRule messageText;
};

Hooks& hooks()
{
    // Built on first use, so a setter run from another file's static initialiser still finds a
    // live mutex.
    static Hooks instance;
    return instance;
}

template <class T> void setHook(T Hooks::*member, T hook)
{
    Hooks& h = hooks();
    std::lock_guard lock(h.mutex);
    h.*member = std::move(hook);
}

template <class T> T currentHook(T Hooks::*member)
{
    Hooks& h = hooks();
    std::lock_guard lock(h.mutex);
    // The result is copied before the guard unlocks, so a setter on another thread cannot change
    // it halfway.
    return h.*member;
}

} // namespace

void setMessageBoxHook(MessageBoxHook hook)
{
    setHook(&Hooks::messageBox, std::move(hook));
}

void setFileDialogHook(FileDialogHook hook)
{
    setHook(&Hooks::fileDialog, std::move(hook));
}

void setBeepHook(BeepHook hook)
{
    setHook(&Hooks::beep, std::move(hook));
}

void setShellOpenHook(ShellOpenHook hook)
{
    setHook(&Hooks::shellOpen, std::move(hook));
}

ShellOpenHook currentShellOpenHook()
{
    return currentHook(&Hooks::shellOpen);
}

void setMessageTextRule(MessageTextRule rule)
{
    setHook(&Hooks::messageText, std::move(rule));
}

std::string shownMessageText(const std::string& text)
{
    const MessageTextRule rule = currentHook(&Hooks::messageText);
    // An empty rule must not be called; the text then passes unchanged.
    return rule ? rule(text) : text;
}

MessageBoxHook currentMessageBoxHook()
{
    return currentHook(&Hooks::messageBox);
}

FileDialogHook currentFileDialogHook()
{
    return currentHook(&Hooks::fileDialog);
}

BeepHook currentBeepHook()
{
    return currentHook(&Hooks::beep);
}

} // namespace fw
