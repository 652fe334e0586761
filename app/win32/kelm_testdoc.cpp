#include "kelm_testdoc.h"

#include "app_resources.h"
#include "common/shell_rules.h"
#include "kelm_test.h"

#include "fw/app.h"
#include "fw/file.h"
#include "fw/strings.h"
#include "fw/win32/form_host.h"

#include <windows.h>
#undef LoadString

CKelm_TestDoc::CKelm_TestDoc(CKelm_TestApp& app) : m_app(app) {}

bool CKelm_TestDoc::OnNewDocument()
{
    DeleteContents();
    m_strPathName.clear();
    SetModifiedFlag(false);
    return true;
}

bool CKelm_TestDoc::OnOpenDocument(const std::wstring& pathName)
{
    // The framework's file: regular files only, never waited on.
    fw::CFile file;
    fw::CFileException error;
    if (!file.Open(fw::win32::narrow(pathName), fw::CFile::modeRead, &error)) {
        // Which file, and why.
        fw::AfxMessageBox(fw::win32::narrow(fromU16(
            kelm::shell::openFailedText(toU16(fw::win32::widen(fw::LoadString(AFX_IDP_FAILED_TO_OPEN_DOC))),
                                        toU16(pathName), toU16(fw::win32::widen(error.m_strReason))))));
        return false;
    }
    DeleteContents();
    SetModifiedFlag(false);
    Serialize(false);
    return true;
}

bool CKelm_TestDoc::OnSaveDocument(const std::wstring& pathName)
{
    HANDLE file = ::CreateFileW(pathName.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    bool ok = file != INVALID_HANDLE_VALUE;
    if (ok) {
        Serialize(true);
        ok = ::CloseHandle(file) != 0;
    }
    if (!ok) {
        fw::AfxMessageBox(fw::LoadString(AFX_IDP_FAILED_TO_SAVE_DOC));
        return false;
    }
    SetModifiedFlag(false);
    return true;
}

void CKelm_TestDoc::SetPathName(const std::wstring& pathName, bool bAddToMRU)
{
    m_strPathName = fullPathName(pathName);
    const std::size_t slash = m_strPathName.find_last_of(L"\\/");
    SetTitle(slash == std::wstring::npos ? m_strPathName : m_strPathName.substr(slash + 1));
    if (bAddToMRU)
        m_app.AddToRecentFileList(m_strPathName);
}

void CKelm_TestDoc::SetTitle(const std::wstring& title)
{
    m_strTitle = title;
    if (onTitleChanged)
        onTitleChanged();
}

std::function<void()> CKelm_TestDoc::FindCommandHandler(int nID)
{
    switch (nID) {
    case ID_FILE_SAVE:
        return [this] { OnFileSave(); };
    case ID_FILE_SAVE_AS:
        return [this] { OnFileSaveAs(); };
    default:
        return {};
    }
}

void CKelm_TestDoc::OnFileSave()
{
    kelm::shell::SaveTarget target;
    target.hasPath = !m_strPathName.empty();
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (target.hasPath && ::GetFileAttributesExW(m_strPathName.c_str(), GetFileExInfoStandard, &data) &&
        !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        target.exists = true;
        target.writable = !(data.dwFileAttributes & FILE_ATTRIBUTE_READONLY);
        target.size = (std::uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    }
    DoSave(kelm::shell::saveNeedsDialog(target) ? std::wstring() : m_strPathName);
}

void CKelm_TestDoc::OnFileSaveAs()
{
    DoSave(std::wstring());
}

bool CKelm_TestDoc::DoSave(const std::wstring& pathName, bool bReplace)
{
    std::wstring newName = pathName;
    if (newName.empty()) {
        newName = m_strPathName;
        if (bReplace && newName.empty())
            newName = m_strTitle; // proposes "제목 없음"; no extension is added
        if (!m_app.DoPromptFileName(newName, AFX_IDS_SAVEFILE,
                                    OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST, false))
            return false;
    }
    if (!OnSaveDocument(newName))
        return false;
    if (bReplace)
        SetPathName(newName);
    return true;
}
