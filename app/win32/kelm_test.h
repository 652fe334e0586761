// The application object on Win32: start-up, the recent-file list and settings in
// the registry, the application's commands (New, Open, recent files, About, Exit)
// and the message loop. Windows' header is not included here.
#pragma once

#include "common/shell_rules.h"

#include "pci_kelm.h"

#include "fw/types.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

struct tagMSG;

class CKelm_TestDoc;
class CMainFrame;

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

class CKelm_TestApp
{
public:
    // Constructed without a name: the title comes from string 57344.
    CKelm_TestApp();
    ~CKelm_TestApp();
    CKelm_TestApp(const CKelm_TestApp&) = delete;
    CKelm_TestApp& operator=(const CKelm_TestApp&) = delete;

    // parameters: the command line after the program's name. false: the
    // application ends (the engineer has been told why).
    bool InitInstance(const std::vector<std::wstring>& parameters);
    // The message loop until the main window is gone; the exit code.
    int Run();
    // Ends what is still open and writes the settings back; the exit code.
    int ExitInstance();
    // The frame's accelerators, then the panel's dialog keys. true: handled, the
    // loop neither translates nor dispatches the message.
    bool PreTranslateMessage(tagMSG* message);

    // The application's commands.
    void OnAppAbout();
    void OnFileNew();
    void OnFileOpen();
    void OnOpenRecentFile(int nID);
    void OnAppExit();
    std::function<void()> FindCommandHandler(int nID);

    // The framework's part: the single-document template.
    CKelm_TestDoc* OpenDocumentFile(const std::wstring& pathName);
    void AddToRecentFileList(const std::wstring& pathName);
    // The open or save dialog; fileName is the proposal and receives the choice.
    bool DoPromptFileName(std::wstring& fileName, int nIDSTitle, fw::UINT lFlags, bool bOpenFileDialog);
    bool ProcessShellCommand(const CCommandLineInfo& info);
    // Told by the frame as its window goes.
    void OnMainFrameDestroyed();

    const std::wstring& GetAppName() const { return m_strAppName; }
    CMainFrame* GetMainWnd() const { return m_pFrame.get(); }
    CKelm_TestDoc* GetDocument() const { return m_pDocument.get(); }
    // The recent files, newest first (full paths); empty before the settings are loaded.
    std::vector<std::wstring> GetRecentFiles() const;
    int GetPreviewPages() const { return m_nNumPreviewPages; }
    void SetPreviewPages(int pages) { m_nNumPreviewPages = pages; }
    // HKEY_CURRENT_USER\<this>: "Software\<key>\Kelm_Test".
    std::wstring GetProfileKey() const;

    // Loads the board's driver library at start; replaceable for tests.
    std::function<kelm::board::LoadResult()> m_loadDriver;
    // How the frame is shown: the start-up's show state (SW_SHOW by default).
    int m_nCmdShow;

private:
    void LoadStdProfileSettings(int nMaxMRU);
    void SaveStdProfileSettings();
    bool CreateDocumentAndFrame();
    void SetDefaultTitle(CKelm_TestDoc& document);
    void InitialUpdateFrame(bool bMakeVisible);
    bool IsDocumentFile(const std::wstring& pathName) const;
    void CloseAllDocuments();

    std::wstring m_strAppName;
    std::wstring m_strRegistryKey;
    std::unique_ptr<kelm::shell::RecentNames> m_pRecentFileList;
    int m_nNumPreviewPages = 0;
    std::unique_ptr<CKelm_TestDoc> m_pDocument;
    std::unique_ptr<CMainFrame> m_pFrame;
    std::string m_strDriverError; // shown once the main window exists
    bool m_bProfileLoaded = false;
    bool m_bExited = false;
};

// Full, absolute path of a name (relative to the current folder).
std::wstring fullPathName(const std::wstring& pathName);
// Whether two names stand for the same file (full paths, case ignored, as the
// file system compares them).
bool isSameFile(const std::wstring& a, const std::wstring& b);

std::u16string toU16(const std::wstring& text);
std::wstring fromU16(const std::u16string& text);
