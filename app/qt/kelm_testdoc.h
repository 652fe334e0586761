// The document on Qt: what both shells do with it is kelm::shell::ShellDocument's;
// here the paths, the files and the archive of this system.
#pragma once

#include "app/common/document_shell.h"

#include <QString>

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
    QFile* GetStoreFile() const { return m_pStoreFile; }   // null when loading
    fw::CFile* GetLoadFile() const { return m_pLoadFile; } // null when storing

private:
    QFile* m_pStoreFile = nullptr;
    fw::CFile* m_pLoadFile = nullptr;
    const Mode m_mode;
};

class CKelm_TestApp;

class CKelm_TestDoc : public kelm::shell::ShellDocument
{
public:
    explicit CKelm_TestDoc(CKelm_TestApp& app);

    virtual void Serialize(CArchive& ar);

    QString GetPathName() const { return QString::fromStdU16String(GetPathNameU16()); }
    QString GetTitle() const { return QString::fromStdU16String(GetTitleU16()); }

protected:
    std::string FileSystemName(const std::u16string& pathName) const override;
    std::u16string FullPathName(const std::u16string& pathName) const override;
    kelm::shell::SaveTarget SaveTargetOf(const std::u16string& pathName) const override;
    bool WriteDocument(const std::u16string& pathName) override;
    void LoadDocument(fw::CFile& file) override;
};
