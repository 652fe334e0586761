/*
 * Carries the shared document's path, save and load steps out with Qt's file classes; each open
 * file is wrapped in an archive for Serialize, which moves no data, so a saved document is an
 * empty file.
 */
#include "app/qt/kelm_testdoc.h"

#include "app/qt/kelm_test.h"

#include <QFile>
#include <QFileInfo>

CKelm_TestDoc::CKelm_TestDoc(CKelm_TestApp& app) : ShellDocument(app) {}

void CKelm_TestDoc::Serialize(CArchive& ar)
{
    // The document holds no data: nothing is stored and nothing is loaded.
    (void)ar;
}

std::string CKelm_TestDoc::FileSystemName(const std::u16string& pathName) const
{
    return QFile::encodeName(QString::fromStdU16String(pathName)).toStdString();
}

std::u16string CKelm_TestDoc::FullPathName(const std::u16string& pathName) const
{
    return QFileInfo(QString::fromStdU16String(pathName)).absoluteFilePath().toStdU16String();
}

kelm::shell::SaveTarget CKelm_TestDoc::SaveTargetOf(const std::u16string& pathName) const
{
    const QFileInfo info(QString::fromStdU16String(pathName));
    kelm::shell::SaveTarget target;
    target.exists = info.exists();
    // A missing file reports not writable and size 0, so exists has to be looked at before the
    // other two.
    target.writable = target.exists && info.isWritable();
    target.size = target.exists ? std::uint64_t(info.size()) : 0;
    return target;
}

bool CKelm_TestDoc::WriteDocument(const std::u16string& pathName)
{
    QFile file(QString::fromStdU16String(pathName));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    CArchive ar(file);
    Serialize(ar);
    // Buffered bytes may fail only when flushed, so the result is taken before close(), while the
    // error can still be returned.
    const bool ok = file.flush() && file.error() == QFileDevice::NoError;
    file.close();
    return ok;
}

void CKelm_TestDoc::LoadDocument(fw::CFile& file)
{
    CArchive ar(file);
    Serialize(ar);
}
