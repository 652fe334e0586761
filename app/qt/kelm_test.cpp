#include "app/qt/kelm_test.h"

#include "app/common/shell_rules.h"
#include "app/qt/aboutdlg.h"
#include "app/qt/kelm_testdoc.h"
#include "app/qt/mainfrm.h"
#include "panel/kelm_testview.h"
#include "res/app_resources.h"
#include "res/resource.h"

#include "fw/app.h"
#include "fw/qt/form_host.h"
#include "fw/strings.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProxyStyle>
#include <QSettings>
#include <QStyleFactory>

#include <iostream>
#include <utility>

// The pictures are compiled into a static library: they are registered by hand.
static void initShellResources()
{
    Q_INIT_RESOURCE(icons);
}

namespace {

using kelm::shell::kMaxRecentDisplayLength;
using kelm::shell::kMaxRecentFiles;

QString loadString(int nID)
{
    return QString::fromStdString(fw::LoadString(fw::UINT(nID)));
}

QString comparablePath(const QString& path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

// Menus highlight disabled items as well, as Windows does, so that a disabled
// command's prompt reaches the status bar too. Disabled items still do nothing.
class MenuPromptStyle final : public QProxyStyle
{
public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        if (hint == SH_Menu_AllowActiveAndDisabled)
            return 1;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

void highlightDisabledMenuItems()
{
    QStyle* current = QApplication::style();
    if (current->styleHint(QStyle::SH_Menu_AllowActiveAndDisabled))
        return;
    QApplication::setStyle(new MenuPromptStyle(QStyleFactory::create(current->name())));
}

} // namespace

void CCommandLineInfo::ParseParam(const QString& param, bool bFlag, bool)
{
    // The framework's switches (printing, DDE, automation, registration) have
    // nothing to act on here and are passed over; the application adds none.
    if (bFlag)
        return;
    if (m_strFileName.isEmpty()) {
        m_strFileName = param;
        m_nShellCommand = FileOpen;
    }
}

CKelm_TestApp::CKelm_TestApp()
    : m_loadDriver([] { return kelm::board::loadDriver(); }), m_pszAppName(loadString(fw::AFX_IDS_APP_TITLE))
{
    initShellResources();
}

CKelm_TestApp::~CKelm_TestApp()
{
    ExitInstance();
}

bool CKelm_TestApp::InitInstance(const QStringList& arguments)
{
    // The common controls, the base's start-up, OLE and the control container
    // need no setting up with this toolkit: the widgets are always there, and the
    // program uses neither OLE nor embedded controls.

    highlightDisabledMenuItems();
    // A path of any length in a box, the panel's included, keeps the box on the screen.
    fw::setMessageTextRule([](const std::string& text) {
        return QString::fromStdU16String(kelm::shell::boxText(QString::fromStdString(text).toStdU16String()))
            .toStdString();
    });

    // The board's driver library, before the panel first opens the board. Without
    // it the panel talks to an absent board; the engineer is told at once on the
    // console and in a message box as soon as the main window exists.
    const kelm::board::LoadResult driver = m_loadDriver();
    if (!driver.ok) {
        std::cerr << "Kelm_Test: " << driver.error << std::endl;
        SetStartupError(driver.error);
    }
    kelm::res::registerResources();

    if (const char* version = kelm::res::versionString("FileVersion"))
        QCoreApplication::setApplicationVersion(QString::fromUtf8(version));

    SetRegistryKey(QString::fromUtf8(kRegistryKey));
    LoadStdProfileSettings(kMaxRecentFiles);

    CCommandLineInfo cmdInfo;
    ParseCommandLine(cmdInfo, arguments);
    if (!ProcessShellCommand(cmdInfo))
        return false;

    CMainFrame* frame = GetMainWnd();
    frame->show();
    frame->repaint();
    return true;
}

int CKelm_TestApp::Run()
{
    const int status = QApplication::exec();
    ExitInstance();
    return status;
}

void CKelm_TestApp::SetRegistryKey(const QString& key)
{
    // QSettings keeps organisation/application: on Windows that is the registry
    // key HKEY_CURRENT_USER\Software\<key>\Kelm_Test, elsewhere a file of the same names.
    m_pszRegistryKey = key;
    QCoreApplication::setOrganizationName(key);
    QCoreApplication::setApplicationName(m_pszAppName);
}

std::unique_ptr<QSettings> CKelm_TestApp::profile() const
{
    return std::make_unique<QSettings>(m_pszRegistryKey, m_pszAppName);
}

void CKelm_TestApp::LoadStdProfileSettings(int nMaxMRU)
{
    const auto settings = profile();
    if (nMaxMRU > 0) {
        m_pRecentFileList = std::make_unique<CRecentFileList>(
            QString::fromUtf16(kelm::shell::kRecentSection),
            QString::fromUtf16(kelm::shell::kRecentEntryFormat), nMaxMRU, kMaxRecentDisplayLength);
        m_pRecentFileList->ReadList(*settings);
    }
    m_nNumPreviewPages = settings->value(QStringLiteral("Settings/PreviewPages"), 0).toInt();
}

void CKelm_TestApp::SaveStdProfileSettings()
{
    if (m_pszRegistryKey.isEmpty())
        return;
    const auto settings = profile();
    if (m_pRecentFileList)
        m_pRecentFileList->WriteList(*settings);
    if (m_nNumPreviewPages != 0)
        settings->setValue(QStringLiteral("Settings/PreviewPages"), m_nNumPreviewPages);
}

void CKelm_TestApp::ParseCommandLine(CCommandLineInfo& info, const QStringList& arguments) const
{
    // The framework's switches have nothing to act on here; the first other
    // parameter names the document.
    std::vector<std::u16string> parameters;
    for (int i = 1; i < arguments.size(); ++i)
        parameters.push_back(arguments.at(i).toStdU16String());
#if defined(_WIN32)
    constexpr bool slashIsSwitch = true; // a path cannot begin with it there
#else
    constexpr bool slashIsSwitch = false;
#endif
    if (const auto document = kelm::shell::documentArgument(parameters, slashIsSwitch))
        info.ParseParam(QString::fromStdU16String(*document), false, true);
}

bool CKelm_TestApp::ProcessShellCommand(const CCommandLineInfo& info)
{
    if (info.m_nShellCommand == CCommandLineInfo::FileOpen)
        return ShellApp::ProcessShellCommand(info.m_strFileName.toStdU16String());
    return ShellApp::ProcessShellCommand(std::nullopt);
}

void CKelm_TestApp::OnMainFrameClosing()
{
    // The frame is still inside its close handling: it goes right after.
    CloseAllDocumentsOutsideDialogs();
}

void CKelm_TestApp::CloseAllDocumentsOutsideDialogs()
{
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Never from inside a dialog's own message loop: a box open as the
            // window closes, or one that opens meanwhile (a stream's end report),
            // may be the frame's, and so may the handler that waits for it.
            if (QWidget* dialog = QApplication::activeModalWidget()) {
                connect(dialog, &QObject::destroyed, this, &CKelm_TestApp::CloseAllDocumentsOutsideDialogs);
                return;
            }
            CloseAllDocuments();
            // The program ends with its frame. Qt would end it once the last window
            // closed, but a box shown since then has called that off.
            QCoreApplication::quit();
        },
        Qt::QueuedConnection);
}

void CKelm_TestApp::OnAppAbout()
{
    CAboutDlg aboutDlg;
    aboutDlg.DoModal();
}

void CKelm_TestApp::OnAppExit()
{
    if (CMainFrame* frame = GetMainWnd())
        frame->close();
}

CKelm_TestDoc* CKelm_TestApp::OpenDocumentFile(const QString& pathName)
{
    return ShellApp::OpenDocumentFile(pathName.toStdU16String()) ? GetDocument() : nullptr;
}

void CKelm_TestApp::AddToRecentFileList(const std::u16string& pathName)
{
    if (!m_pRecentFileList)
        return;
    m_pRecentFileList->Add(QString::fromStdU16String(pathName));
    if (CMainFrame* frame = GetMainWnd())
        frame->UpdateCommandUI();
}

void CKelm_TestApp::OnMainFrameCreated(CMainFrame& frame)
{
    fw::setMainWindow(&frame);
}

void CKelm_TestApp::ActivateMainFrame()
{
    if (m_pFrame)
        m_pFrame->ActivateFrame();
}

void CKelm_TestApp::OnFrameUpdated(bool)
{
    m_pFrame->OnUpdateFrameTitle();
    m_pFrame->ActivateFrame();
}

bool CKelm_TestApp::IsSameFile(const std::u16string& a, const std::u16string& b) const
{
    return comparablePath(QString::fromStdU16String(a)) == comparablePath(QString::fromStdU16String(b));
}

int CKelm_TestApp::GetRecentFileCount() const
{
    return m_pRecentFileList ? m_pRecentFileList->count() : 0;
}

std::u16string CKelm_TestApp::GetRecentFile(int index) const
{
    return (*m_pRecentFileList)[index].toStdU16String();
}

void CKelm_TestApp::RemoveRecentFile(int index)
{
    m_pRecentFileList->Remove(index);
}
