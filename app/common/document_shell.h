// The single-document shell, one copy for both window systems: how a document is
// opened (new, a file, the document's own file again, and the failure path), the
// order in which a new document ends the stream, ends endless mode and runs the
// panel's initial update, Save and Save As, the command line's document, the
// recent files and the application's and the document's command tables. A shell
// derives its application and its document from these and supplies only what
// the systems do differently: windows, paths, files and settings. Paths are
// UTF-16, as both systems' toolkits count them.
#pragma once

#include "app/common/shell_rules.h"

#include "fw/types.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

class CKelm_TestView;
namespace fw {
class CFile;
}

namespace kelm::shell {

class ShellDocument;

class ShellApp
{
public:
    virtual ~ShellApp() = default;

    // An empty path: a new document. The document's own file only brings the frame
    // to the front. The first document creates the frame and the panel, later ones
    // reuse them. false when it failed: the engineer has been told why, and an
    // existing document, its title and the panel stay as they were.
    bool OpenDocumentFile(const std::u16string& pathName);
    // Ends what is still open and writes the settings back, once; the exit code.
    int ExitInstance();
    // The command line's document, or a new one when it names none. false: the
    // application ends.
    bool ProcessShellCommand(const std::optional<std::u16string>& documentName);

    // The application's commands.
    void OnFileNew();
    void OnFileOpen();
    void OnOpenRecentFile(int nID); // a file that does not open leaves the list
    virtual void OnAppAbout() = 0;
    virtual void OnAppExit() = 0;
    // The handler of an application command, or an empty one (disabled).
    std::function<void()> FindCommandHandler(int nID);

    // The open or save dialog; fileName is the proposal and receives the choice.
    bool DoPromptFileName(std::u16string& fileName, int nIDSTitle, fw::UINT lFlags, bool bOpenFileDialog);
    virtual void AddToRecentFileList(const std::u16string& pathName) = 0;

    // The resource of the frame: its menu, accelerators, icon and template string.
    static const int kMainFrameResource;

    // Shown in a box once the main window exists (the driver library's failure).
    void SetStartupError(std::string text) { m_strStartupError = std::move(text); }

protected:
    // The system's part of the single document.
    virtual ShellDocument* GetShellDocument() const = 0;
    // Creates the document and the frame with the panel, and makes the frame the
    // main window; false when the frame could not be made (nothing is left), and
    // `failure` then says why when the frame knows.
    virtual bool CreateDocumentAndFrame(std::string& failure) = 0;
    // Destroys the frame (and with it the panel), then the document.
    virtual void CloseAllDocuments() = 0;
    virtual CKelm_TestView* GetActiveView() const = 0;
    virtual void ActivateMainFrame() = 0;
    // After the panel's initial update: the frame's title and bars, and showing
    // it (bFirst: the document and frame were made just now).
    virtual void OnFrameUpdated(bool bFirst) = 0;
    // Whether two names stand for the same file, as the file system compares them.
    virtual bool IsSameFile(const std::u16string& a, const std::u16string& b) const = 0;
    virtual int GetRecentFileCount() const = 0;
    virtual std::u16string GetRecentFile(int index) const = 0;
    virtual void RemoveRecentFile(int index) = 0;
    // The recent files and the other settings, back where they are kept.
    virtual void SaveStdProfileSettings() = 0;

private:
    bool IsDocumentFile(const std::u16string& pathName) const;
    void SetDefaultTitle(ShellDocument& document);
    // Ends a running stream and endless mode, then runs the panel's initial
    // update: the panel refills its buffer and resets the board only after both.
    void InitialUpdateFrame(bool bFirst);

    std::string m_strStartupError;
    bool m_bExited = false;
};

// The document: holds nothing. Opening a file reads none of it, saving writes an
// empty file; File New and File Open serve only to start the panel afresh.
class ShellDocument
{
public:
    explicit ShellDocument(ShellApp& app) : m_app(app) {}
    virtual ~ShellDocument() = default;
    ShellDocument(const ShellDocument&) = delete;
    ShellDocument& operator=(const ShellDocument&) = delete;

    virtual bool OnNewDocument();
    // The framework's file: regular files only, never waited on. false: reported
    // to the engineer (which file, and why).
    virtual bool OnOpenDocument(const std::u16string& pathName);
    virtual bool OnSaveDocument(const std::u16string& pathName);
    virtual void DeleteContents() {}

    const std::u16string& GetPathNameU16() const { return m_strPathName; }
    // Sets the path (made absolute), the title (the file's name) and, if asked,
    // the recent-file list.
    void SetPathName(const std::u16string& pathName, bool bAddToMRU = true);
    const std::u16string& GetTitleU16() const { return m_strTitle; }
    void SetTitle(const std::u16string& title);
    bool IsModified() const { return m_bModified; }
    void SetModifiedFlag(bool bModified = true) { m_bModified = bModified; }
    // "<title> - <window title of the template's string>", the frame's title.
    std::u16string GetFrameTitle() const;

    // File Save and File Save As (the document's commands).
    void OnFileSave();
    void OnFileSaveAs();
    // Asks for a name when pathName is empty; bReplace: the file becomes the document's.
    bool DoSave(const std::u16string& pathName, bool bReplace = true);
    // The document's part of command routing: Save and Save As.
    std::function<void()> FindCommandHandler(int nID);

    // Told whenever the title changes (the frame shows it).
    std::function<void()> onTitleChanged;

protected:
    // The system's part: a path as the system's file calls take it, made absolute,
    // what is known of it for Save, and writing the (empty) document to it.
    virtual std::string FileSystemName(const std::u16string& pathName) const = 0;
    virtual std::u16string FullPathName(const std::u16string& pathName) const = 0;
    virtual SaveTarget SaveTargetOf(const std::u16string& pathName) const = 0;
    virtual bool WriteDocument(const std::u16string& pathName) = 0;
    // Reads the document from its opened file (the document holds no data).
    virtual void LoadDocument(fw::CFile& file) = 0;

private:
    ShellApp& m_app;
    std::u16string m_strPathName;
    std::u16string m_strTitle;
    bool m_bModified = false;
};

// The one document and its frame, made at the first document and kept for the
// whole run, as the Windows framework's single-document template keeps them. A
// shell's application derives from it, naming itself, its document and its frame.
template <class App, class Document, class Frame> class SingleDocApp : public ShellApp
{
public:
    Frame* GetMainWnd() const { return m_pFrame.get(); }
    Document* GetDocument() const { return m_pDocument.get(); }

protected:
    ShellDocument* GetShellDocument() const override { return m_pDocument.get(); }
    bool CreateDocumentAndFrame(std::string& failure) override
    {
        App& app = static_cast<App&>(*this);
        m_pDocument = std::make_unique<Document>(app);
        m_pFrame = std::make_unique<Frame>(app, *m_pDocument);
        if (!m_pFrame->LoadFrame(kMainFrameResource)) {
            failure = m_pFrame->GetCreateFailure();
            m_pFrame.reset();
            m_pDocument.reset();
            return false;
        }
        OnMainFrameCreated(*m_pFrame);
        return true;
    }
    // The new frame becomes the application's main window.
    virtual void OnMainFrameCreated(Frame& frame) = 0;
    void CloseAllDocuments() override
    {
        m_pFrame.reset();
        m_pDocument.reset();
    }
    CKelm_TestView* GetActiveView() const override { return m_pFrame ? m_pFrame->GetActiveView() : nullptr; }

    std::unique_ptr<Document> m_pDocument;
    std::unique_ptr<Frame> m_pFrame;
};

// A frame's command routing: the panel's buttons first (its message map binds
// control numbers only), then the document's commands, the frame's own
// (frameHandler, the frame's handler of nID or an empty one), the application's.
// An empty function: nobody handles the command, which is then disabled.
std::function<void()> routeCommand(int nID, CKelm_TestView* view, ShellDocument& document,
                                   std::function<void()> frameHandler, ShellApp& app);

} // namespace kelm::shell
