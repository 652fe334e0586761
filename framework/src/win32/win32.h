// The Win32 backend's private header. The framework's headers come first: once
// <windows.h> is in, its macros (WM_COMMAND, MB_OK, ...) stand for the same
// numbers as the framework's constants, and the few macros that rename the
// framework's own functions (LoadString, MessageBox, PostMessage, ...) are
// undone here.
#pragma once

#include "framework/src/common/policy.h"
#include "fw/app.h"
#include "fw/dialog_template.h"
#include "fw/file.h"
#include "fw/formview.h"
#include "fw/hooks.h"
#include "fw/strings.h"
#include "fw/win32/form_host.h"

#include <windows.h>

#include <commdlg.h>

#undef GetWindowText
#undef LoadString
#undef MessageBox
#undef PostMessage
#undef SetWindowText

namespace fw::win32 {

// The message boxes of the view and of the application, through the test hook
// when one is set.
int showMessageBox(::HWND owner, const std::string& text, const std::string& caption, UINT type,
                   bool fromApplication);

} // namespace fw::win32
