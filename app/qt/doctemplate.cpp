/*
 * Keeps the program's one document and its frame. OpenDocumentFile creates the pair on the first
 * call and reuses it afterwards, loads the file or starts a new document, then has
 * InitialUpdateFrame bring the panel and title up to date. CloseAllDocuments takes the pair down,
 * frame first.
 */
#include "doctemplate.h"

#include "app_resources.h"
#include "common/shell_rules.h"
#include "kelm_test.h"
#include "kelm_testdoc.h"
#include "kelm_testview.h"
#include "mainfrm.h"

#include "fw/app.h"
#include "fw/strings.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace {

// Resolves links and ".." so that two spellings of one file compare equal. canonicalFilePath is
// empty for a file that does not exist; then only the text is cleaned, "/a/../b/x" becoming
// "/b/x".
QString comparablePath(const QString& path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

} // namespace

CSingleDocTemplate::CSingleDocTemplate(int nIDResource, CKelm_TestApp& app)
    : m_nIDResource(nIDResource), m_app(app)
{}

CSingleDocTemplate::~CSingleDocTemplate()
{
    CloseAllDocuments();
}

QString CSingleDocTemplate::GetDocString(DocStringIndex index) const
{
    return QString::fromStdString(
        kelm::shell::docStringField(fw::LoadString(fw::UINT(m_nIDResource)), index));
}

bool CSingleDocTemplate::IsDocumentFile(const QString& pathName) const
{
    // A document without a path matches nothing, not even an empty pathName.
    return m_pOnlyDoc && !m_pOnlyDoc->GetPathName().isEmpty() &&
           comparablePath(m_pOnlyDoc->GetPathName()) == comparablePath(pathName);
}

void CSingleDocTemplate::SetDefaultTitle(CKelm_TestDoc& document)
{
    QString title = GetDocString(docName);
    if (title.isEmpty())
        title = QString::fromStdString(fw::LoadString(AFX_IDS_UNTITLED));
    document.SetTitle(title);
}

bool CSingleDocTemplate::CreateNewFrame()
{
    // The frame is given a reference to the document, so m_pOnlyDoc must be set before this call.
    m_pFrame = std::make_unique<CMainFrame>(m_app, *m_pOnlyDoc);
    if (!m_pFrame->LoadFrame(m_nIDResource)) {
        m_pFrame.reset();
        fw::AfxMessageBox(fw::LoadString(AFX_IDP_FAILED_TO_CREATE_DOC));
        return false;
    }
    m_app.OnMainFrameCreated(*m_pFrame);
    return true;
}

CKelm_TestDoc* CSingleDocTemplate::OpenDocumentFile(const QString& pathName, bool bMakeVisible)
{
    // Remembers whether this call made the pair: a failure below destroys only what the same call
    // created, and a document from an earlier call survives.
    const bool bCreated = !m_pOnlyDoc;
    if (bCreated) {
        m_pOnlyDoc = std::make_unique<CKelm_TestDoc>(m_app);
        if (!CreateNewFrame()) {
            m_pOnlyDoc.reset();
            return nullptr;
        }
    }
    CKelm_TestDoc& document = *m_pOnlyDoc;

    if (pathName.isEmpty()) {
        SetDefaultTitle(document);
        if (!document.OnNewDocument()) {
            if (bCreated)
                CloseAllDocuments();
            return nullptr;
        }
    } else {
        // The engineer has been told what failed; an existing document, its title
        // and the panel stay as they were.
        if (!document.OnOpenDocument(pathName)) {
            if (bCreated)
                CloseAllDocuments();
            return nullptr;
        }
        // Set only after the load succeeded, since IsDocumentFile compares against this path.
        document.SetPathName(pathName);
    }
    InitialUpdateFrame(*m_pFrame, document, bMakeVisible);
    return &document;
}

void CSingleDocTemplate::InitialUpdateFrame(CMainFrame& frame, CKelm_TestDoc&, bool bMakeVisible)
{
    if (CKelm_TestView* view = frame.GetActiveView()) {
        // A running stream and endless mode end before the panel refills its buffer
        // and resets the board.
        view->EndStream();
        view->EndEndless();
        view->OnInitialUpdate();
    }
    frame.OnUpdateFrameTitle();
    if (bMakeVisible)
        frame.ActivateFrame();
}

void CSingleDocTemplate::CloseAllDocuments()
{
    // The frame was built with a reference to the document and must go first. Repeated calls do no
    // harm, as resetting an empty pointer does nothing.
    m_pFrame.reset();
    m_pOnlyDoc.reset();
}
