// The document on Win32: what both shells do with it is
// kelm::shell::ShellDocument's; here the paths and files of this system.
#pragma once

#include "app/common/document_shell.h"

#include <string>

class CKelm_TestApp;

class CKelm_TestDoc : public kelm::shell::ShellDocument
{
public:
    explicit CKelm_TestDoc(CKelm_TestApp& app);

    // The document holds no data: nothing is stored and nothing is loaded.
    virtual void Serialize(bool bStoring) { (void)bStoring; }

    std::wstring GetPathName() const;
    std::wstring GetTitle() const;

protected:
    std::string FileSystemName(const std::u16string& pathName) const override;
    std::u16string FullPathName(const std::u16string& pathName) const override;
    kelm::shell::SaveTarget SaveTargetOf(const std::u16string& pathName) const override;
    bool WriteDocument(const std::u16string& pathName) override;
    void LoadDocument(fw::CFile& file) override;
};
