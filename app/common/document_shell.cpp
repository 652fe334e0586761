/*
 * Carries new, open and save requests through fixed steps whose system-dependent parts are virtual
 * calls. File New, File Open, a recent file and the command line all end in OpenDocumentFile,
 * which makes the document and frame if there are none, lets the document take or refuse the file,
 * and only then restarts the panel. Save and Save As meet in DoSave, where an empty path means
 * asking for a name. An untitled document is one whose m_strPathName is empty. Commands are looked
 * up as handlers, and an empty handler means nobody takes the command.
 */
#include "app/common/document_shell.h"

#include "panel/kelm_testview.h"
#include "res/app_resources.h"
#include "res/resource.h"

#include "fw/app.h"
#include "fw/file.h"
#include "fw/strings.h"

#include <cstdio>
#include <utility>

namespace kelm::shell {

const int ShellApp::kMainFrameResource = IDR_MAINFRAME;

namespace {

std::u16string loadString(int nID)
{
    return fromUtf8(fw::LoadString(fw::UINT(nID)));
}

// The file's name: what follows the last separator of the system.
std::u16string fileTitle(const std::u16string& pathName)
{
#if defined(_WIN32)
    const std::size_t separator = pathName.find_last_of(u"\\/");
#else
    const std::size_t separator = pathName.find_last_of(u'/');
#endif
    // "/home/a/b.txt" has its last separator at 7, so the title is "b.txt"; a name without a
    // separator is its own title.
    return separator == std::u16string::npos ? pathName : pathName.substr(separator + 1);
}

} // namespace

// ---------------------------------------------------------------------------
// The application

bool ShellApp::IsDocumentFile(const std::u16string& pathName) const
{
    const ShellDocument* document = GetShellDocument();
    // An untitled document has no path and matches nothing, so the system's IsSameFile never gets
    // an empty name.
    return document && !pathName.empty() && !document->GetPathNameU16().empty() &&
           IsSameFile(document->GetPathNameU16(), pathName);
}

void ShellApp::SetDefaultTitle(ShellDocument& document)
{
    std::u16string title = fromUtf8(docStringField(fw::LoadString(kMainFrameResource), 1));
    if (title.empty())
        title = loadString(AFX_IDS_UNTITLED);
    document.SetTitle(title);
}

bool ShellApp::OpenDocumentFile(const std::u16string& pathName)
{
    // The document's own file: only the frame comes to the front.
    if (IsDocumentFile(pathName)) {
        ActivateMainFrame();
        return true;
    }
    // Taken before anything is made: when the document then refuses, only a document and frame
    // made by this very call are closed again, while older ones stay.
    const bool bCreated = !GetShellDocument();
    if (bCreated) {
        std::string failure;
        if (!CreateDocumentAndFrame(failure)) {
            // Why, below the framework's text; and on the console, as the start's
            // other failures are.
            const std::string text = fw::LoadString(AFX_IDP_FAILED_TO_CREATE_DOC);
            std::fprintf(stderr, "Kelm_Test: %s%s%s\n", text.c_str(), failure.empty() ? "" : " ",
                         failure.c_str());
            fw::AfxMessageBox(failure.empty() ? text : text + "\n" + failure);
            return false;
        }
        // What went wrong at start, now that a window can own the box.
        if (!m_strStartupError.empty())
            fw::AfxMessageBox(std::exchange(m_strStartupError, std::string()));
    }
    ShellDocument& document = *GetShellDocument();
    if (pathName.empty()) {
        SetDefaultTitle(document);
        if (!document.OnNewDocument()) {
            if (bCreated)
                CloseAllDocuments();
            return false;
        }
    } else {
        // The engineer has been told what failed; an existing document, its title
        // and the panel stay as they were.
        if (!document.OnOpenDocument(pathName)) {
            if (bCreated)
                CloseAllDocuments();
            return false;
        }
        // Only after the file opened, so a refused one reaches neither the title nor the
        // recent-file list.
        document.SetPathName(pathName);
    }
    InitialUpdateFrame(bCreated);
    return true;
}

void ShellApp::InitialUpdateFrame(bool bFirst)
{
    if (CKelm_TestView* view = GetActiveView()) {
        // A running stream, endless mode and an acceptance plan end before the
        // panel refills its buffer and resets the board.
        view->EndStream();
        view->EndEndless();
        view->EndPlan();
        view->OnInitialUpdate();
    }
    OnFrameUpdated(bFirst);
}

int ShellApp::ExitInstance()
{
    if (m_bExited)
        return 0;
    // Set before the closing starts, so a further call, even one made while the windows go down,
    // returns 0 without closing or saving twice.
    m_bExited = true;
    CloseAllDocuments();
    SaveStdProfileSettings();
    return 0;
}

bool ShellApp::ProcessShellCommand(const std::optional<std::u16string>& documentName)
{
    if (documentName)
        return OpenDocumentFile(*documentName);
    OnFileNew();
    // OnFileNew returns nothing, so success is read from what it leaves: a first document that
    // failed has been closed again and the pointer is null.
    return GetShellDocument() != nullptr;
}

void ShellApp::OnFileNew()
{
    OpenDocumentFile(std::u16string());
}

void ShellApp::OnFileOpen()
{
    std::u16string newName;
    if (!DoPromptFileName(newName, AFX_IDS_OPENFILE, fw::OFN_HIDEREADONLY | fw::OFN_FILEMUSTEXIST, true))
        return;
    OpenDocumentFile(newName);
}

void ShellApp::OnOpenRecentFile(int nID)
{
    // The list's entries have consecutive command numbers: ID_FILE_MRU_FILE1 + 2 is index 2. The
    // index still fits for the removal below, because a failed open adds nothing to the list.
    const int index = nID - ID_FILE_MRU_FILE1;
    if (index < 0 || index >= GetRecentFileCount())
        return;
    // The engineer has been told why it failed; the entry goes.
    if (!OpenDocumentFile(GetRecentFile(index)))
        RemoveRecentFile(index);
}

std::function<void()> ShellApp::FindCommandHandler(int nID)
{
    switch (nID) {
    case ID_APP_ABOUT:
        return [this] { OnAppAbout(); };
    case ID_FILE_NEW:
        return [this] { OnFileNew(); };
    case ID_FILE_OPEN:
        return [this] { OnFileOpen(); };
    case ID_APP_EXIT:
        return [this] { OnAppExit(); };
    default:
        break;
    }
    // The range depends on the list's present length, so it cannot be a case above. The handler
    // keeps the number, not the path, and OnOpenRecentFile checks it again when it runs.
    const int index = nID - ID_FILE_MRU_FILE1;
    if (index >= 0 && index < GetRecentFileCount())
        return [this, nID] { OnOpenRecentFile(nID); };
    return {};
}

bool ShellApp::DoPromptFileName(std::u16string& fileName, int nIDSTitle, fw::UINT lFlags,
                                bool bOpenFileDialog)
{
    const std::string filter = fw::LoadString(AFX_IDS_ALLFILTER) + "|*.*|";
    // Kept in a named string because the dialog is handed a pointer into it; an empty proposal is
    // passed as null.
    const std::string proposal = toUtf8(fileName);
    fw::CFileDialog dlgFile(bOpenFileDialog, nullptr, proposal.empty() ? nullptr : proposal.c_str(),
                            fw::OFN_HIDEREADONLY | fw::OFN_OVERWRITEPROMPT | lFlags, filter.c_str());
    dlgFile.m_title = fw::LoadString(fw::UINT(nIDSTitle));
    // On cancel fileName keeps the caller's proposal, so callers must go by the result and not by
    // the name.
    if (dlgFile.DoModal() != fw::IDOK)
        return false;
    fileName = fromUtf8(dlgFile.GetPathName());
    return true;
}

// ---------------------------------------------------------------------------
// The document

bool ShellDocument::OnNewDocument()
{
    DeleteContents();
    m_strPathName.clear();
    SetModifiedFlag(false);
    return true;
}

bool ShellDocument::OnOpenDocument(const std::u16string& pathName)
{
    // A FIFO or a device is refused rather than waited on, like any file that
    // does not open.
    fw::CFile file;
    fw::CFileException error;
    // The file is opened before the contents are dropped and the modified flag is cleared; a
    // failure here therefore leaves the document untouched.
    if (!file.Open(FileSystemName(pathName), fw::CFile::modeRead, &error)) {
        // Which file, and why.
        fw::AfxMessageBox(toUtf8(
            openFailedText(loadString(AFX_IDP_FAILED_TO_OPEN_DOC), pathName, fromUtf8(error.m_strReason))));
        return false;
    }
    DeleteContents();
    SetModifiedFlag(false);
    LoadDocument(file);
    return true;
}

bool ShellDocument::OnSaveDocument(const std::u16string& pathName)
{
    // A failed write keeps the modified flag as it was, and DoSave then leaves path and title
    // alone too.
    if (!WriteDocument(pathName)) {
        fw::AfxMessageBox(fw::LoadString(AFX_IDP_FAILED_TO_SAVE_DOC));
        return false;
    }
    SetModifiedFlag(false);
    return true;
}

void ShellDocument::SetPathName(const std::u16string& pathName, bool bAddToMRU)
{
    // Title and recent-file entry are both taken from the full path, so a relative name from the
    // command line is listed in a form that does not depend on the current folder.
    m_strPathName = FullPathName(pathName);
    SetTitle(fileTitle(m_strPathName));
    if (bAddToMRU)
        m_app.AddToRecentFileList(m_strPathName);
}

void ShellDocument::SetTitle(const std::u16string& title)
{
    m_strTitle = title;
    if (onTitleChanged)
        onTitleChanged();
}

std::u16string ShellDocument::GetFrameTitle() const
{
    return frameTitle(m_strTitle, fromUtf8(docStringField(fw::LoadString(ShellApp::kMainFrameResource), 0)));
}

std::function<void()> ShellDocument::FindCommandHandler(int nID)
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

void ShellDocument::OnFileSave()
{
    SaveTarget target;
    // Without a path the target keeps its defaults, and the system is not asked about an empty
    // name.
    if (!m_strPathName.empty()) {
        target = SaveTargetOf(m_strPathName);
        target.hasPath = true;
    }
    // An empty name makes DoSave open the dialog, which still proposes the present path if there
    // is one; otherwise the file is written straight back to its own path.
    DoSave(saveNeedsDialog(target) ? std::u16string() : m_strPathName);
}

void ShellDocument::OnFileSaveAs()
{
    DoSave(std::u16string());
}

bool ShellDocument::DoSave(const std::u16string& pathName, bool bReplace)
{
    std::u16string newName = pathName;
    if (newName.empty()) {
        newName = m_strPathName;
        if (bReplace && newName.empty())
            newName = m_strTitle; // proposes "제목 없음"; no extension is added
        // The dialog overwrites newName with the choice; with bReplace false and no path it opens
        // without a proposal.
        if (!m_app.DoPromptFileName(newName, AFX_IDS_SAVEFILE,
                                    fw::OFN_HIDEREADONLY | fw::OFN_OVERWRITEPROMPT | fw::OFN_PATHMUSTEXIST,
                                    false))
            return false;
    }
    if (!OnSaveDocument(newName))
        return false;
    // Last, because the document takes the new path and title only once the file is written. With
    // bReplace false it keeps its own and the file is merely a copy.
    if (bReplace)
        SetPathName(newName);
    return true;
}

// ---------------------------------------------------------------------------

std::function<void()> routeCommand(int nID, CKelm_TestView* view, ShellDocument& document,
                                   std::function<void()> frameHandler, ShellApp& app)
{
    const fw::MessageMapBase* map = view ? view->GetMessageMap() : nullptr;
    for (std::size_t i = 0; map && i < map->size(); ++i) {
        const fw::MessageMapKey key = map->keyAt(i);
        // Number, message and notification code must all match: an entry for the same control with
        // another code is no button press and does not claim the command.
        if (key.message == fw::WM_COMMAND && key.code == fw::BN_CLICKED && key.id == nID) {
            // The click is replayed through the panel's own message handling. The handler holds a
            // bare pointer to the view and must not be run after the view is gone.
            return [view, nID] {
                fw::LRESULT result = 0;
                view->OnWndMsg(fw::WM_COMMAND, fw::BN_CLICKED, nID, 0, 0, result);
            };
        }
    }
    // The first taker wins, so a number bound in the panel hides the same number in the document,
    // the frame and the application.
    if (auto handler = document.FindCommandHandler(nID))
        return handler;
    if (frameHandler)
        return frameHandler;
    return app.FindCommandHandler(nID);
}

} // namespace kelm::shell
