// The document: holds nothing. Opening a file reads none of it, saving writes an
// empty file; File New and File Open serve only to start the panel afresh.
#pragma once

#include <QString>

#include <functional>

class QFile;
namespace fw {
class CFile;
}

// The file a document is stored to or loaded from. A document is loaded from the
// framework's file, which opens regular files only and never waits on the open.
class CArchive
{
public:
    enum Mode
    {
        store,
        load
    };
    explicit CArchive(QFile& file) : m_pStoreFile(&file), m_mode(store) {}
    explicit CArchive(fw::CFile& file) : m_pLoadFile(&file), m_mode(load) {}
    bool IsStoring() const { return m_mode == store; }
    bool IsLoading() const { return m_mode == load; }
    QFile* GetStoreFile() const { return m_pStoreFile; }  // null when loading
    fw::CFile* GetLoadFile() const { return m_pLoadFile; } // null when storing

private:
    QFile* m_pStoreFile = nullptr;
    fw::CFile* m_pLoadFile = nullptr;
    const Mode m_mode;
};

class CKelm_TestApp;

class CKelm_TestDoc
{
public:
    explicit CKelm_TestDoc(CKelm_TestApp& app);
    virtual ~CKelm_TestDoc() = default;
    CKelm_TestDoc(const CKelm_TestDoc&) = delete;
    CKelm_TestDoc& operator=(const CKelm_TestDoc&) = delete;

    virtual bool OnNewDocument();
    virtual void Serialize(CArchive& ar);

    // The framework's part.
    virtual bool OnOpenDocument(const QString& pathName); // false: reported to the engineer
    virtual bool OnSaveDocument(const QString& pathName);
    virtual void DeleteContents() {}

    const QString& GetPathName() const { return m_strPathName; }
    // Sets the path, the title (the file's name) and, if asked, the recent-file list.
    void SetPathName(const QString& pathName, bool bAddToMRU = true);
    const QString& GetTitle() const { return m_strTitle; }
    void SetTitle(const QString& title);
    bool IsModified() const { return m_bModified; }
    void SetModifiedFlag(bool bModified = true) { m_bModified = bModified; }

    // File Save and File Save As (the document's commands).
    void OnFileSave();
    void OnFileSaveAs();
    // Asks for a name when pathName is empty; bReplace: the file becomes the document's.
    bool DoSave(const QString& pathName, bool bReplace = true);

    // The document's part of command routing: Save and Save As.
    std::function<void()> FindCommandHandler(int nID);

    // Told whenever the title changes (the frame shows it).
    std::function<void()> onTitleChanged;

private:
    CKelm_TestApp& m_app;
    QString m_strPathName;
    QString m_strTitle;
    bool m_bModified = false;
};
