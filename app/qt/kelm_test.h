// The application object: start-up, the recent-file list and settings, and the
// application's commands (New, Open, recent files, About, Exit).
#pragma once

#include "recent_file_list.h"

#include "common/shell_rules.h"

#include "pci_kelm.h"

#include "fw/types.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class CKelm_TestDoc;
class CMainFrame;
class CSingleDocTemplate;
class QSettings;

// What the command line asks for.
class CCommandLineInfo
{
public:
    enum
    {
        FileNew,
        FileOpen
    } m_nShellCommand = FileNew;
    QString m_strFileName;

    // One parameter after the program's name; bFlag: it began with the switch sign.
    void ParseParam(const QString& param, bool bFlag, bool bLast);
};

class CKelm_TestApp : public QObject
{
    Q_OBJECT
public:
    // The key under which the settings are kept; on Windows it becomes the
    // registry key HKEY_CURRENT_USER\Software\<key>\Kelm_Test.
    static constexpr const char* kRegistryKey = kelm::shell::kRegistryKey;

    // Constructed without a name: the title comes from string 57344.
    CKelm_TestApp();
    ~CKelm_TestApp() override;

    // arguments: the program's name first, as QCoreApplication::arguments() gives
    // them. false: the application ends (the engineer has been told why).
    bool InitInstance(const QStringList& arguments);
    // The message loop until the program ends, then ExitInstance; the exit status.
    int Run();
    // Ends what is still open and writes the settings back; the exit code.
    int ExitInstance();

    // The application's commands.
    void OnAppAbout();
    void OnFileNew();
    void OnFileOpen();
    void OnOpenRecentFile(int nID);
    void OnAppExit();
    std::function<void()> FindCommandHandler(int nID);

    // The framework's part.
    CKelm_TestDoc* OpenDocumentFile(const QString& pathName);
    void AddToRecentFileList(const QString& pathName);
    // The open or save dialog; fileName is the proposal and receives the choice.
    bool DoPromptFileName(QString& fileName, int nIDSTitle, fw::UINT lFlags, bool bOpenFileDialog);
    void ParseCommandLine(CCommandLineInfo& info, const QStringList& arguments) const;
    bool ProcessShellCommand(const CCommandLineInfo& info);

    // Told by the template and the frame.
    void OnMainFrameCreated(CMainFrame& frame);
    void OnMainFrameClosing();

    const QString& GetAppName() const { return m_pszAppName; }
    CMainFrame* GetMainWnd() const;
    CKelm_TestDoc* GetDocument() const;
    CSingleDocTemplate* GetDocTemplate() const { return m_pDocTemplate.get(); }
    // nullptr before the settings have been loaded.
    const CRecentFileList* GetRecentFileList() const { return m_pRecentFileList.get(); }
    int GetPreviewPages() const { return m_nNumPreviewPages; }
    void SetPreviewPages(int pages) { m_nNumPreviewPages = pages; }

    // Loads the board's driver library at start; replaceable for tests.
    std::function<kelm::board::LoadResult()> m_loadDriver;

private:
    void SetRegistryKey(const QString& key);
    void LoadStdProfileSettings(int nMaxMRU);
    void SaveStdProfileSettings();
    std::unique_ptr<QSettings> profile() const;
    // Closes the document and its frame from the message loop once no dialog is open.
    void CloseAllDocumentsOutsideDialogs();

    QString m_pszAppName;
    QString m_pszRegistryKey;
    std::unique_ptr<CRecentFileList> m_pRecentFileList;
    int m_nNumPreviewPages = 0;
    std::unique_ptr<CSingleDocTemplate> m_pDocTemplate;
    QString m_strDriverError; // shown once the main window exists
    bool m_bExited = false;
};
