// The single-document template: one document, one frame and one panel, created
// once and reused for the whole run.
#pragma once

#include <QString>

#include <memory>

class CKelm_TestApp;
class CKelm_TestDoc;
class CMainFrame;

class CSingleDocTemplate
{
public:
    // The fields of the template's string, in order.
    enum DocStringIndex
    {
        windowTitle,
        docName,
        fileNewName,
        filterName,
        filterExt,
        regFileTypeId,
        regFileTypeName,
    };

    CSingleDocTemplate(int nIDResource, CKelm_TestApp& app);
    ~CSingleDocTemplate();
    CSingleDocTemplate(const CSingleDocTemplate&) = delete;
    CSingleDocTemplate& operator=(const CSingleDocTemplate&) = delete;

    QString GetDocString(DocStringIndex index) const;

    // An empty path: a new document. Creates the document, frame and panel the
    // first time and reuses them afterwards; nullptr when it failed (reported).
    CKelm_TestDoc* OpenDocumentFile(const QString& pathName, bool bMakeVisible = true);
    // True when the path names the document's own file.
    bool IsDocumentFile(const QString& pathName) const;

    void SetDefaultTitle(CKelm_TestDoc& document);
    void InitialUpdateFrame(CMainFrame& frame, CKelm_TestDoc& document, bool bMakeVisible = true);

    // Destroys the frame (and with it the panel), then the document.
    void CloseAllDocuments();

    CKelm_TestDoc* document() const { return m_pOnlyDoc.get(); }
    CMainFrame* frame() const { return m_pFrame.get(); }

private:
    bool CreateNewFrame();

    const int m_nIDResource;
    CKelm_TestApp& m_app;
    std::unique_ptr<CKelm_TestDoc> m_pOnlyDoc;
    std::unique_ptr<CMainFrame> m_pFrame;
};
