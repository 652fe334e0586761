// The application object on Qt: start-up, the recent-file list and settings, the
// single document and its frame, and the message loop. What both shells do with
// the document and the commands is kelm::shell::ShellApp's.
#pragma once

#include "app/qt/kelm_testdoc.h"
#include "app/qt/mainfrm.h"
#include "app/qt/recent_file_list.h"

#include "app/common/document_shell.h"
#include "app/common/shell_rules.h"

#include "board/pci_kelm.h"

#include "fw/types.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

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

class CKelm_TestApp : public QObject,
                      public kelm::shell::SingleDocApp<CKelm_TestApp, CKelm_TestDoc, CMainFrame>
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

    // The application's commands that are the system's.
    void OnAppAbout() override;
    void OnAppExit() override;

    // The framework's part.
    CKelm_TestDoc* OpenDocumentFile(const QString& pathName);
    void AddToRecentFileList(const std::u16string& pathName) override;
    void ParseCommandLine(CCommandLineInfo& info, const QStringList& arguments) const;
    bool ProcessShellCommand(const CCommandLineInfo& info);

    // Told by the frame.
    void OnMainFrameClosing();

    const QString& GetAppName() const { return m_pszAppName; }
    // nullptr before the settings have been loaded.
    const CRecentFileList* GetRecentFileList() const { return m_pRecentFileList.get(); }
    int GetPreviewPages() const { return m_nNumPreviewPages; }
    void SetPreviewPages(int pages) { m_nNumPreviewPages = pages; }

    // Loads the board's driver library at start; replaceable for tests.
    std::function<kelm::board::LoadResult()> m_loadDriver;

protected:
    void OnMainFrameCreated(CMainFrame& frame) override;
    void ActivateMainFrame() override;
    void OnFrameUpdated(bool bFirst) override;
    bool IsSameFile(const std::u16string& a, const std::u16string& b) const override;
    int GetRecentFileCount() const override;
    std::u16string GetRecentFile(int index) const override;
    void RemoveRecentFile(int index) override;
    void SaveStdProfileSettings() override;

private:
    void SetRegistryKey(const QString& key);
    void LoadStdProfileSettings(int nMaxMRU);
    std::unique_ptr<QSettings> profile() const;
    // Closes the document and its frame from the message loop once no dialog is open.
    void CloseAllDocumentsOutsideDialogs();

    QString m_pszAppName;
    QString m_pszRegistryKey;
    std::unique_ptr<CRecentFileList> m_pRecentFileList;
    int m_nNumPreviewPages = 0;
};
