#include "app/win32/kelm_test.h"

#include "app/win32/aboutdlg.h"
#include "app/win32/kelm_testdoc.h"
#include "app/win32/mainfrm.h"
#include "app/win32/profile.h"
#include "panel/kelm_testview.h"
#include "res/app_resources.h"
#include "res/resource.h"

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
        SetStartupError(driver.error);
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
    // Only the first initial update takes the start's show state: File New and
    // File Open must not minimise or maximise the frame again.
    m_nCmdShow = -1;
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
    if (info.m_nShellCommand == CCommandLineInfo::FileOpen)
        return ShellApp::ProcessShellCommand(toU16(info.m_strFileName));
    return ShellApp::ProcessShellCommand(std::nullopt);
}

void CKelm_TestApp::OnMainFrameCreated(CMainFrame& frame)
{
    fw::win32::setMainWindow(frame.GetSafeHwnd());
}

void CKelm_TestApp::ActivateMainFrame()
{
    m_pFrame->ActivateFrame(SW_SHOW);
}

void CKelm_TestApp::OnFrameUpdated(bool bFirst)
{
    m_pFrame->OnUpdateFrameTitle();
    m_pFrame->UpdateToolBar();
    // At start the frame is shown once InitInstance is through; later updates
    // keep the state the engineer gave it (m_nCmdShow is -1 by then).
    if (!bFirst)
        m_pFrame->ActivateFrame(m_nCmdShow);
}

bool CKelm_TestApp::IsSameFile(const std::u16string& a, const std::u16string& b) const
{
    return isSameFile(fromU16(a), fromU16(b));
}

int CKelm_TestApp::GetRecentFileCount() const
{
    return m_pRecentFileList ? int(m_pRecentFileList->names().size()) : 0;
}

std::u16string CKelm_TestApp::GetRecentFile(int index) const
{
    return m_pRecentFileList->names()[std::size_t(index)];
}

void CKelm_TestApp::RemoveRecentFile(int index)
{
    m_pRecentFileList->remove(index);
}

void CKelm_TestApp::CloseAllDocuments()
{
    if (fw::win32::mainWindow() && m_pFrame && fw::win32::mainWindow() == m_pFrame->GetSafeHwnd())
        fw::win32::setMainWindow(nullptr);
    SingleDocApp::CloseAllDocuments();
}

void CKelm_TestApp::OnMainFrameDestroyed()
{
    // The frame's objects go once the loop has ended (ExitInstance).
    if (fw::win32::mainWindow() == (m_pFrame ? m_pFrame->GetSafeHwnd() : nullptr))
        fw::win32::setMainWindow(nullptr);
    ::PostQuitMessage(0);
}

void CKelm_TestApp::OnAppAbout()
{
    CAboutDlg aboutDlg;
    aboutDlg.DoModal();
}

void CKelm_TestApp::OnAppExit()
{
    if (CMainFrame* frame = GetMainWnd())
        ::SendMessageW(frame->GetSafeHwnd(), WM_CLOSE, 0, 0);
}

CKelm_TestDoc* CKelm_TestApp::OpenDocumentFile(const std::wstring& pathName)
{
    return ShellApp::OpenDocumentFile(toU16(pathName)) ? GetDocument() : nullptr;
}

void CKelm_TestApp::AddToRecentFileList(const std::u16string& pathName)
{
    if (m_pRecentFileList)
        m_pRecentFileList->add(toU16(fullPathName(fromU16(pathName))));
}
