// The document on Win32: holds nothing. Opening a file reads none of it, saving
// writes an empty file; File New and File Open serve only to start the panel afresh.
#pragma once

#include <functional>
#include <string>

class CKelm_TestApp;

class CKelm_TestDoc
{
public:
    explicit CKelm_TestDoc(CKelm_TestApp& app);
    virtual ~CKelm_TestDoc() = default;
    CKelm_TestDoc(const CKelm_TestDoc&) = delete;
    CKelm_TestDoc& operator=(const CKelm_TestDoc&) = delete;

    virtual bool OnNewDocument();
    // The document holds no data: nothing is stored and nothing is loaded.
    virtual void Serialize(bool bStoring) { (void)bStoring; }

    // The framework's part. false: reported to the engineer.
    virtual bool OnOpenDocument(const std::wstring& pathName);
    virtual bool OnSaveDocument(const std::wstring& pathName);
    virtual void DeleteContents() {}

    const std::wstring& GetPathName() const { return m_strPathName; }
    // Sets the path (made absolute), the title (the file's name) and, if asked,
    // the recent-file list.
    void SetPathName(const std::wstring& pathName, bool bAddToMRU = true);
    const std::wstring& GetTitle() const { return m_strTitle; }
    void SetTitle(const std::wstring& title);
    bool IsModified() const { return m_bModified; }
    void SetModifiedFlag(bool bModified = true) { m_bModified = bModified; }

    // File Save and File Save As (the document's commands).
    void OnFileSave();
    void OnFileSaveAs();
    // Asks for a name when pathName is empty; bReplace: the file becomes the document's.
    bool DoSave(const std::wstring& pathName, bool bReplace = true);

    // The document's part of command routing: Save and Save As.
    std::function<void()> FindCommandHandler(int nID);

    // Told whenever the title changes (the frame shows it).
    std::function<void()> onTitleChanged;

private:
    CKelm_TestApp& m_app;
    std::wstring m_strPathName;
    std::wstring m_strTitle;
    bool m_bModified = false;
};
