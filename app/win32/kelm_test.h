// The application object on Win32: start-up, the recent-file list and settings in
// the registry, the single document and its frame, and the message loop. What
// both shells do with the document and the commands is kelm::shell::ShellApp's.
// Windows' header is not included here.
#pragma once

#include "app/win32/kelm_testdoc.h"
#include "app/win32/mainfrm.h"

#include "app/common/document_shell.h"
#include "app/common/shell_rules.h"

#include "board/pci_kelm.h"

#include "fw/types.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

struct tagMSG;

// What the command line asks for.
class CCommandLineInfo
{
public:
    enum
    {
        FileNew,
        FileOpen
    } m_nShellCommand = FileNew;
    std::wstring m_strFileName;
};

class CKelm_TestApp : public kelm::shell::SingleDocApp<CKelm_TestApp, CKelm_TestDoc, CMainFrame>
{
public:
    // Constructed without a name: the title comes from string 57344.
    CKelm_TestApp();
    ~CKelm_TestApp() override;
    CKelm_TestApp(const CKelm_TestApp&) = delete;
    CKelm_TestApp& operator=(const CKelm_TestApp&) = delete;

    // parameters: the command line after the program's name. false: the
    // application ends (the engineer has been told why).
    bool InitInstance(const std::vector<std::wstring>& parameters);
    // The message loop until the main window is gone; the exit code.
    int Run();
    // The frame's accelerators, then the panel's dialog keys. true: handled, the
    // loop neither translates nor dispatches the message.
    bool PreTranslateMessage(tagMSG* message);

    // The application's commands that are the system's.
    void OnAppAbout() override;
    void OnAppExit() override;

    // The framework's part.
    CKelm_TestDoc* OpenDocumentFile(const std::wstring& pathName);
    void AddToRecentFileList(const std::u16string& pathName) override;
    bool ProcessShellCommand(const CCommandLineInfo& info);
    // Told by the frame as its window goes.
    void OnMainFrameDestroyed();

    const std::wstring& GetAppName() const { return m_strAppName; }
    // The recent files, newest first (full paths); empty before the settings are loaded.
    std::vector<std::wstring> GetRecentFiles() const;
    int GetPreviewPages() const { return m_nNumPreviewPages; }
    void SetPreviewPages(int pages) { m_nNumPreviewPages = pages; }
    // HKEY_CURRENT_USER\<this>: "Software\<key>\Kelm_Test".
    std::wstring GetProfileKey() const;

    // Loads the board's driver library at start; replaceable for tests.
    std::function<kelm::board::LoadResult()> m_loadDriver;
    // How the frame is first shown: the start-up's show state (SW_SHOW by
    // default); -1 once it has been used, as later initial updates leave the
    // frame's state alone.
    int m_nCmdShow;

protected:
    void OnMainFrameCreated(CMainFrame& frame) override;
    void CloseAllDocuments() override;
    void ActivateMainFrame() override;
    void OnFrameUpdated(bool bFirst) override;
    bool IsSameFile(const std::u16string& a, const std::u16string& b) const override;
    int GetRecentFileCount() const override;
    std::u16string GetRecentFile(int index) const override;
    void RemoveRecentFile(int index) override;
    void SaveStdProfileSettings() override;

private:
    void LoadStdProfileSettings(int nMaxMRU);

    std::wstring m_strAppName;
    std::wstring m_strRegistryKey;
    std::unique_ptr<kelm::shell::RecentNames> m_pRecentFileList;
    int m_nNumPreviewPages = 0;
    bool m_bProfileLoaded = false;
};

// Full, absolute path of a name (relative to the current folder).
std::wstring fullPathName(const std::wstring& pathName);
// Whether two names stand for the same file (full paths, case ignored, as the
// file system compares them).
bool isSameFile(const std::wstring& a, const std::wstring& b);

std::u16string toU16(const std::wstring& text);
std::wstring fromU16(const std::u16string& text);
