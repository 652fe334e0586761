#include "kelm_test.h"

#include "aboutdlg.h"
#include "app_resources.h"
#include "kelm_testdoc.h"
#include "kelm_testview.h"
#include "mainfrm.h"
#include "profile.h"
#include "resource.h"

#include "fw/app.h"
#include "fw/strings.h"
#include "fw/win32/form_host.h"

#include <windows.h>
#undef LoadString

#include <commctrl.h>

#include <cstdio>
#include <utility>

namespace {

std::wstring wide(const char16_t* text)
{
    return fromU16(text);
}

} // namespace

std::u16string toU16(const std::wstring& text)
{
    return std::u16string(text.begin(), text.end());
}

std::wstring fromU16(const std::u16string& text)
{
    return std::wstring(text.begin(), text.end());
}

std::wstring fullPathName(const std::wstring& pathName)
{
    const DWORD needed = ::GetFullPathNameW(pathName.c_str(), 0, nullptr, nullptr);
    if (needed == 0)
        return pathName;
    std::wstring full(needed, L'\0');
    const DWORD length = ::GetFullPathNameW(pathName.c_str(), needed, full.data(), nullptr);
    full.resize(length < needed ? length : 0);
    return full.empty() ? pathName : full;
}

bool isSameFile(const std::wstring& a, const std::wstring& b)
{
    const std::wstring fullA = fullPathName(a);
    const std::wstring fullB = fullPathName(b);
    return ::CompareStringOrdinal(fullA.c_str(), int(fullA.size()), fullB.c_str(), int(fullB.size()), TRUE) ==
           CSTR_EQUAL;
}

CKelm_TestApp::CKelm_TestApp()
    : m_loadDriver([] { return kelm::board::loadDriver(); }), m_nCmdShow(SW_SHOW),
      m_strAppName(fw::win32::widen(fw::LoadString(fw::AFX_IDS_APP_TITLE)))
{}

CKelm_TestApp::~CKelm_TestApp()
{
    ExitInstance();
}

bool CKelm_TestApp::InitInstance(const std::vector<std::wstring>& parameters)
{
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_WIN95_CLASSES};
    ::InitCommonControlsEx(&controls);
    // And the rebar that holds the tool bar and its gripper.
    INITCOMMONCONTROLSEX rebar{sizeof rebar, ICC_COOL_CLASSES};
    ::InitCommonControlsEx(&rebar);
    // The resources before the first string: the title above came from the
    // table only if it was registered already.
    kelm::res::registerResources();
    m_strAppName = fw::win32::widen(fw::LoadString(fw::AFX_IDS_APP_TITLE));

    // OLE and the control container: the program embeds no objects or controls.

    // The board's driver library, before the panel first opens the board. Without
    // it the panel talks to an absent board; the engineer is told at once on the
    // console and in a message box as soon as the main window exists.
    const kelm::board::LoadResult driver = m_loadDriver();
    if (!driver.ok) {
        std::fprintf(stderr, "Kelm_Test: %s\n", driver.error.c_str());
        m_strDriverError = driver.error;
    }

    // A path of any length in a box, the panel's included, keeps the box on the screen.
    fw::setMessageTextRule([](const std::string& text) {
        return fw::win32::narrow(fromU16(kelm::shell::boxText(toU16(fw::win32::widen(text)))));
    });

    m_strRegistryKey = fw::win32::widen(kelm::shell::kRegistryKey);
    LoadStdProfileSettings(kelm::shell::kMaxRecentFiles);

    CCommandLineInfo cmdInfo;
    if (const auto document = kelm::shell::documentArgument(
            [&] {
                std::vector<std::u16string> converted;
                for (const std::wstring& parameter : parameters)
                    converted.push_back(toU16(parameter));
                return converted;
            }(),
            true)) {
        cmdInfo.m_nShellCommand = CCommandLineInfo::FileOpen;
        cmdInfo.m_strFileName = fromU16(*document);
    }
    if (!ProcessShellCommand(cmdInfo))
        return false;

    CMainFrame* frame = GetMainWnd();
    ::ShowWindow(frame->GetSafeHwnd(), m_nCmdShow);
    ::UpdateWindow(frame->GetSafeHwnd());
    return true;
}

int CKelm_TestApp::Run()
{
    MSG msg{};
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (!PreTranslateMessage(&msg)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
    }
    ExitInstance();
    return static_cast<int>(msg.wParam);
}

bool CKelm_TestApp::PreTranslateMessage(MSG* message)
{
    if (m_pFrame && m_pFrame->PreTranslateMessage(message))
        return true;
    return fw::win32::preTranslateMessage(message);
}

int CKelm_TestApp::ExitInstance()
{
    if (m_bExited)
        return 0;
    m_bExited = true;
    CloseAllDocuments();
    SaveStdProfileSettings();
    return 0;
}

std::wstring CKelm_TestApp::GetProfileKey() const
{
    return L"Software\\" + m_strRegistryKey + L"\\" + m_strAppName;
}

void CKelm_TestApp::LoadStdProfileSettings(int nMaxMRU)
{
    const std::wstring key = GetProfileKey();
    if (nMaxMRU > 0) {
        m_pRecentFileList = std::make_unique<kelm::shell::RecentNames>(
            nMaxMRU, [](const std::u16string& a, const std::u16string& b) {
                return isSameFile(fromU16(a), fromU16(b));
            });
        std::vector<std::u16string> stored;
        for (int i = 0; i < nMaxMRU; ++i) {
            const std::wstring entry =
                fromU16(kelm::shell::recentEntryName(kelm::shell::kRecentEntryFormat, i));
            stored.push_back(toU16(
                kelm::win32::readProfileString(key, wide(kelm::shell::kRecentSection), entry).value_or(L"")));
        }
        m_pRecentFileList->load(stored);
    }
    m_nNumPreviewPages = int(kelm::win32::readProfileInt(key, wide(kelm::shell::kSettingsSection),
                                                         wide(kelm::shell::kPreviewPagesEntry))
                                 .value_or(0));
    m_bProfileLoaded = true;
}

void CKelm_TestApp::SaveStdProfileSettings()
{
    if (!m_bProfileLoaded)
        return;
    const std::wstring key = GetProfileKey();
    if (m_pRecentFileList) {
        // Entries taken off the list must not come back at the next start.
        const std::wstring section = wide(kelm::shell::kRecentSection);
        kelm::win32::removeProfileSection(key, section);
        const auto& names = m_pRecentFileList->names();
        for (std::size_t i = 0; i < names.size(); ++i)
            kelm::win32::writeProfileString(
                key, section, fromU16(kelm::shell::recentEntryName(kelm::shell::kRecentEntryFormat, int(i))),
                fromU16(names[i]));
    }
    if (m_nNumPreviewPages != 0)
        kelm::win32::writeProfileInt(key, wide(kelm::shell::kSettingsSection),
                                     wide(kelm::shell::kPreviewPagesEntry),
                                     static_cast<unsigned long>(m_nNumPreviewPages));
}

std::vector<std::wstring> CKelm_TestApp::GetRecentFiles() const
{
    std::vector<std::wstring> files;
    if (m_pRecentFileList) {
        for (const std::u16string& name : m_pRecentFileList->names())
            files.push_back(fromU16(name));
    }
    return files;
}

bool CKelm_TestApp::ProcessShellCommand(const CCommandLineInfo& info)
{
    switch (info.m_nShellCommand) {
    case CCommandLineInfo::FileNew:
        OnFileNew();
        return GetMainWnd() != nullptr;
    case CCommandLineInfo::FileOpen:
        return OpenDocumentFile(info.m_strFileName) != nullptr;
    }
    return false;
}

bool CKelm_TestApp::CreateDocumentAndFrame()
{
    m_pDocument = std::make_unique<CKelm_TestDoc>(*this);
    m_pFrame = std::make_unique<CMainFrame>(*this, *m_pDocument);
    if (!m_pFrame->LoadFrame(IDR_MAINFRAME)) {
        m_pFrame.reset();
        m_pDocument.reset();
        fw::AfxMessageBox(fw::LoadString(AFX_IDP_FAILED_TO_CREATE_DOC));
        return false;
    }
    fw::win32::setMainWindow(m_pFrame->GetSafeHwnd());
    if (!m_strDriverError.empty())
        fw::AfxMessageBox(std::exchange(m_strDriverError, std::string()));
    return true;
}

void CKelm_TestApp::SetDefaultTitle(CKelm_TestDoc& document)
{
    std::wstring title = fw::win32::widen(kelm::shell::docStringField(fw::LoadString(IDR_MAINFRAME), 1));
    if (title.empty())
        title = fw::win32::widen(fw::LoadString(AFX_IDS_UNTITLED));
    document.SetTitle(title);
}

bool CKelm_TestApp::IsDocumentFile(const std::wstring& pathName) const
{
    return m_pDocument && !m_pDocument->GetPathName().empty() &&
           isSameFile(m_pDocument->GetPathName(), pathName);
}

CKelm_TestDoc* CKelm_TestApp::OpenDocumentFile(const std::wstring& pathName)
{
    // The document's own file: only the frame comes to the front.
    if (!pathName.empty() && IsDocumentFile(pathName)) {
        m_pFrame->ActivateFrame(SW_SHOW);
        return m_pDocument.get();
    }
    const bool bCreated = !m_pDocument;
    if (bCreated && !CreateDocumentAndFrame())
        return nullptr;
    CKelm_TestDoc& document = *m_pDocument;
    if (pathName.empty()) {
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
        document.SetPathName(pathName);
    }
    InitialUpdateFrame(!bCreated);
    return &document;
}

void CKelm_TestApp::InitialUpdateFrame(bool bMakeVisible)
{
    if (CKelm_TestView* view = m_pFrame->GetActiveView()) {
        // A running stream and endless mode end before the panel refills its buffer
        // and resets the board.
        view->EndStream();
        view->EndEndless();
        view->OnInitialUpdate();
    }
    m_pFrame->OnUpdateFrameTitle();
    m_pFrame->UpdateToolBar();
    // At start the frame is shown once InitInstance is through.
    if (bMakeVisible)
        m_pFrame->ActivateFrame(m_nCmdShow);
}

void CKelm_TestApp::CloseAllDocuments()
{
    if (fw::win32::mainWindow() && m_pFrame && fw::win32::mainWindow() == m_pFrame->GetSafeHwnd())
        fw::win32::setMainWindow(nullptr);
    m_pFrame.reset();
    m_pDocument.reset();
}

void CKelm_TestApp::OnMainFrameDestroyed()
{
    // The frame's objects go once the loop has ended (ExitInstance).
    if (fw::win32::mainWindow() == (m_pFrame ? m_pFrame->GetSafeHwnd() : nullptr))
        fw::win32::setMainWindow(nullptr);
    ::PostQuitMessage(0);
}

std::function<void()> CKelm_TestApp::FindCommandHandler(int nID)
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
    const int index = nID - ID_FILE_MRU_FILE1;
    if (m_pRecentFileList && index >= 0 && std::size_t(index) < m_pRecentFileList->names().size())
        return [this, nID] { OnOpenRecentFile(nID); };
    return {};
}

void CKelm_TestApp::OnAppAbout()
{
    CAboutDlg aboutDlg;
    aboutDlg.DoModal();
}

void CKelm_TestApp::OnFileNew()
{
    OpenDocumentFile(std::wstring());
}

void CKelm_TestApp::OnFileOpen()
{
    std::wstring newName;
    if (!DoPromptFileName(newName, AFX_IDS_OPENFILE, OFN_HIDEREADONLY | OFN_FILEMUSTEXIST, true))
        return;
    OpenDocumentFile(newName);
}

void CKelm_TestApp::OnOpenRecentFile(int nID)
{
    const int index = nID - ID_FILE_MRU_FILE1;
    if (!m_pRecentFileList || index < 0 || std::size_t(index) >= m_pRecentFileList->names().size())
        return;
    // The engineer has been told why it failed; the entry goes.
    if (!OpenDocumentFile(fromU16(m_pRecentFileList->names()[std::size_t(index)])))
        m_pRecentFileList->remove(index);
}

void CKelm_TestApp::OnAppExit()
{
    if (CMainFrame* frame = GetMainWnd())
        ::SendMessageW(frame->GetSafeHwnd(), WM_CLOSE, 0, 0);
}

void CKelm_TestApp::AddToRecentFileList(const std::wstring& pathName)
{
    if (m_pRecentFileList)
        m_pRecentFileList->add(toU16(fullPathName(pathName)));
}

bool CKelm_TestApp::DoPromptFileName(std::wstring& fileName, int nIDSTitle, fw::UINT lFlags,
                                     bool bOpenFileDialog)
{
    const std::string filter = fw::LoadString(AFX_IDS_ALLFILTER) + "|*.*|";
    const std::string proposal = fw::win32::narrow(fileName);
    fw::CFileDialog dlgFile(bOpenFileDialog, nullptr, proposal.empty() ? nullptr : proposal.c_str(),
                            OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT | lFlags, filter.c_str());
    dlgFile.m_title = fw::LoadString(fw::UINT(nIDSTitle));
    if (dlgFile.DoModal() != IDOK)
        return false;
    fileName = fw::win32::widen(dlgFile.GetPathName());
    return true;
}
