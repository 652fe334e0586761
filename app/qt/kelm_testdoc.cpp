#include "kelm_testdoc.h"

#include "app_resources.h"
#include "common/shell_rules.h"
#include "kelm_test.h"

#include "fw/app.h"
#include "fw/file.h"
#include "fw/strings.h"

#include <QFile>
#include <QFileInfo>

CKelm_TestDoc::CKelm_TestDoc(CKelm_TestApp& app) : m_app(app) {}

bool CKelm_TestDoc::OnNewDocument()
{
    DeleteContents();
    m_strPathName.clear();
    SetModifiedFlag(false);
    return true;
}

void CKelm_TestDoc::Serialize(CArchive& ar)
{
    // The document holds no data: nothing is stored and nothing is loaded.
    (void)ar;
}

bool CKelm_TestDoc::OnOpenDocument(const QString& pathName)
{
    // A FIFO or a device is refused rather than waited on, like any file that
    // does not open.
    fw::CFile file;
    fw::CFileException error;
    if (!file.Open(QFile::encodeName(pathName).toStdString(), fw::CFile::modeRead, &error)) {
        // Which file, and why.
        fw::AfxMessageBox(
            QString::fromStdU16String(
                kelm::shell::openFailedText(
                    QString::fromStdString(fw::LoadString(AFX_IDP_FAILED_TO_OPEN_DOC)).toStdU16String(),
                    pathName.toStdU16String(), QString::fromStdString(error.m_strReason).toStdU16String()))
                .toStdString());
        return false;
    }
    DeleteContents();
    SetModifiedFlag(false);
    CArchive ar(file);
    Serialize(ar);
    return true;
}

bool CKelm_TestDoc::OnSaveDocument(const QString& pathName)
{
    QFile file(pathName);
    bool ok = file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    if (ok) {
        CArchive ar(file);
        Serialize(ar);
        ok = file.flush() && file.error() == QFileDevice::NoError;
        file.close();
    }
    if (!ok) {
        fw::AfxMessageBox(fw::LoadString(AFX_IDP_FAILED_TO_SAVE_DOC));
        return false;
    }
    SetModifiedFlag(false);
    return true;
}

void CKelm_TestDoc::SetPathName(const QString& pathName, bool bAddToMRU)
{
    m_strPathName = QFileInfo(pathName).absoluteFilePath();
    SetTitle(QFileInfo(m_strPathName).fileName());
    if (bAddToMRU)
        m_app.AddToRecentFileList(m_strPathName);
}

void CKelm_TestDoc::SetTitle(const QString& title)
{
    m_strTitle = title;
    if (onTitleChanged)
        onTitleChanged();
}

std::function<void()> CKelm_TestDoc::FindCommandHandler(int nID)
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

void CKelm_TestDoc::OnFileSave()
{
    const QFileInfo info(m_strPathName);
    kelm::shell::SaveTarget target;
    target.hasPath = !m_strPathName.isEmpty();
    target.exists = target.hasPath && info.exists();
    target.writable = target.exists && info.isWritable();
    target.size = target.exists ? std::uint64_t(info.size()) : 0;
    if (kelm::shell::saveNeedsDialog(target)) {
        DoSave(QString());
        return;
    }
    DoSave(m_strPathName);
}

void CKelm_TestDoc::OnFileSaveAs()
{
    DoSave(QString());
}

bool CKelm_TestDoc::DoSave(const QString& pathName, bool bReplace)
{
    QString newName = pathName;
    if (newName.isEmpty()) {
        newName = m_strPathName;
        if (bReplace && newName.isEmpty())
            newName = m_strTitle; // proposes "제목 없음"; no extension is added
        if (!m_app.DoPromptFileName(newName, AFX_IDS_SAVEFILE,
                                    fw::OFN_HIDEREADONLY | fw::OFN_OVERWRITEPROMPT | fw::OFN_PATHMUSTEXIST,
                                    false))
            return false;
    }
    if (!OnSaveDocument(newName))
        return false;
    if (bReplace)
        SetPathName(newName);
    return true;
}
