// Message boxes and file dialogs as every backend shows them: the test hooks
// first, the application box's icon, and the parts of CFileDialog that need no
// window.
#include "framework/src/common/policy.h"

namespace fw {

namespace {

constexpr UINT kIconMask = 0x00F0;

} // namespace

namespace detail {

UINT applicationBoxType(UINT type)
{
    if ((type & kIconMask) == 0)
        type |= MB_ICONWARNING; // the application's box warns unless told otherwise
    return type;
}

int messageBox(const std::string& text, const std::string& caption, UINT type, bool fromApplication,
               const std::function<int(const std::string& shownText)>& systemBox)
{
    const std::string shown = shownMessageText(text);
    if (MessageBoxHook hook = currentMessageBoxHook())
        return hook(MessageBoxRequest{shown, caption, type, fromApplication});
    return systemBox(shown);
}

std::optional<std::string> fileDialog(const FileDialogRequest& request,
                                      const std::function<std::optional<std::string>()>& systemDialog)
{
    if (FileDialogHook hook = currentFileDialogHook())
        return hook(request);
    return systemDialog();
}

} // namespace detail

CFileDialog::CFileDialog(bool bOpenFileDialog, const char* lpszDefExt, const char* lpszFileName, UINT dwFlags,
                         const char* lpszFilter, void*, UINT, bool)
    : m_bOpenFileDialog(bOpenFileDialog), m_defExt(lpszDefExt ? lpszDefExt : ""),
      m_fileName(lpszFileName ? lpszFileName : ""), m_flags(dwFlags), m_filter(lpszFilter ? lpszFilter : "")
{}

std::string CFileDialog::GetPathName() const
{
    return m_pathName;
}

} // namespace fw
