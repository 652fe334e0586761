// Seams through which tests answer dialogs and hear beeps without a person.
// Without a hook the real dialog is shown or the real tone played.
#pragma once

#include "fw/types.h"

#include <functional>
#include <optional>
#include <string>

namespace fw {

struct MessageBoxRequest
{
    std::string text;
    std::string caption;
    UINT type;              // MB_ flags as shown (the application's box adds MB_ICONWARNING)
    bool fromApplication;   // AfxMessageBox (true) or a view's MessageBox (false)
};
// Returns the button that "was pressed".
using MessageBoxHook = std::function<int(const MessageBoxRequest&)>;
void setMessageBoxHook(MessageBoxHook hook);

struct FileDialogRequest
{
    bool open;
    std::string title;
    std::string defExt;
    std::string fileName;
    UINT flags;
    std::string filter;
};
// The chosen full path, or nullopt for a cancelled dialog.
using FileDialogHook = std::function<std::optional<std::string>(const FileDialogRequest&)>;
void setFileDialogHook(FileDialogHook hook);

// What ShellOpen would have opened; returns what ShellOpen returns.
using ShellOpenHook = std::function<bool(const std::string& path)>;
void setShellOpenHook(ShellOpenHook hook);

using BeepHook = std::function<void(unsigned frequency, unsigned milliseconds)>;
void setBeepHook(BeepHook hook);

} // namespace fw
