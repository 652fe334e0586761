// The Win32 backend: the in-memory dialog template, the form the system builds
// from it (its controls, font, combo boxes and scrolling), what the dialog
// procedure does with messages, and files opened without sharing. What every
// backend does alike (data exchange, clicks, timers, posted messages, message
// boxes) is in the framework's contract.
#include "tests/framework/test_view.h"

#include "fw/app.h"
#include "fw/file.h"
#include "fw/win32/form_host.h"
#include "res/app_resources.h"

// After the framework's headers: from here on WM_COMMAND and the like are the
// system's macros, with the same values; the macros that would rename the
// framework's functions are undone.
#include <windows.h>
#undef LoadString
#undef MessageBox
#undef PostMessage

#include "harness/win32_test_host.h"

#include <cstring>
#include <filesystem>
#include <fstream>

namespace kelm::test {
namespace {

// The form is checked at three levels: the bytes of the dialog template, the windows that the
// system builds from them, and their answers to messages. The resource's table, returned here, is
// the yardstick for the first two. Win32Form makes a new view and dialog for each test, and
// Win32FormScrolling adds sizing and measuring to it. The Win32File tests stand apart and compare
// fw::CFile with the system's own CreateFileW on which openers a file admits.
const fw::DialogTemplate& form()
{
    return kelm::res::formTemplate();
}

// The low byte comes first: 0x96 0x01 gives 0x0196, which is 406. at() throws beyond the end, so a
// template that is too short fails the test and is not read past its end.
std::uint16_t wordAt(const std::vector<std::uint8_t>& bytes, std::size_t at)
{
    return static_cast<std::uint16_t>(bytes.at(at) | bytes.at(at + 1) << 8);
}

// The low word comes first as well: the bytes 48 00 00 40 give 0x40000048. The high word is
// widened before the shift, so that its top bit does not land in the sign of an int.
std::uint32_t dwordAt(const std::vector<std::uint8_t>& bytes, std::size_t at)
{
    return wordAt(bytes, at) | static_cast<std::uint32_t>(wordAt(bytes, at + 2)) << 16;
}

// A zero-terminated UTF-16 string at at; at moves past it.
std::wstring textAt(const std::vector<std::uint8_t>& bytes, std::size_t& at)
{
    std::wstring text;
    for (std::uint16_t c; (c = wordAt(bytes, at)) != 0; at += 2)
        text.push_back(static_cast<wchar_t>(c));
    // The loop stops on the zero without passing it. An empty text therefore still takes two
    // bytes, as the missing title does from 30 to 32.
    at += 2;
    return text;
}

std::wstring windowText(HWND window)
{
    // A longer text is cut to 255 characters, and a failed call leaves the zeroed buffer, which
    // reads as empty.
    wchar_t text[256] = {};
    ::GetWindowTextW(window, text, 256);
    return text;
}

std::wstring className(HWND window)
{
    wchar_t name[64] = {};
    ::GetClassNameW(window, name, 64);
    return name;
}

TEST(DialogTemplateBytes, HeaderFontAndItemsAsTheSystemReadsThem)
{
    const std::vector<std::uint8_t> bytes = fw::win32::buildDialogTemplate(form());
    EXPECT_EQ(wordAt(bytes, 0), 1u);      // dlgVer
    EXPECT_EQ(wordAt(bytes, 2), 0xFFFFu); // extended
    EXPECT_EQ(dwordAt(bytes, 4), 0u);     // helpID
    EXPECT_EQ(dwordAt(bytes, 8), 0u);     // exStyle
    EXPECT_EQ(dwordAt(bytes, 12), 0x40000048u);
    EXPECT_EQ(wordAt(bytes, 16), 50u); // cDlgItems
    EXPECT_EQ(wordAt(bytes, 18), 0u);  // x
    EXPECT_EQ(wordAt(bytes, 20), 0u);  // y
    EXPECT_EQ(wordAt(bytes, 22), 406u);
    EXPECT_EQ(wordAt(bytes, 24), 270u);
    EXPECT_EQ(wordAt(bytes, 26), 0u); // no menu
    EXPECT_EQ(wordAt(bytes, 28), 0u); // the dialog class
    // The fields up to here have fixed offsets. The texts that follow vary in length, so from now
    // on at walks along the bytes.
    std::size_t at = 30;
    EXPECT_EQ(textAt(bytes, at), L"");    // no title
    EXPECT_EQ(wordAt(bytes, at), 9u);     // point size
    EXPECT_EQ(wordAt(bytes, at + 2), 0u); // weight
    EXPECT_EQ(bytes.at(at + 4), 0u);      // not italic
    EXPECT_EQ(bytes.at(at + 5), DEFAULT_CHARSET);
    // Two bytes each for size and weight, one each for italic and character set.
    at += 6;
    EXPECT_EQ(textAt(bytes, at), L"MS Shell Dlg");

    for (const fw::ControlTemplate& control : form().controls) {
        SCOPED_TRACE(control.caption ? control.caption : "(no caption)");
        // Rounds up to a multiple of four and leaves a multiple as it is. The first item needs no
        // padding: 38 plus 26 bytes of font name is 64. From 66 it would go to 68.
        at = (at + 3) & ~std::size_t{3};       // every item on a DWORD boundary
        EXPECT_EQ(dwordAt(bytes, at), 0u);     // helpID
        EXPECT_EQ(dwordAt(bytes, at + 4), 0u); // exStyle
        EXPECT_EQ(dwordAt(bytes, at + 8), control.style);
        EXPECT_EQ(wordAt(bytes, at + 12), control.x);
        EXPECT_EQ(wordAt(bytes, at + 14), control.y);
        EXPECT_EQ(wordAt(bytes, at + 16), control.cx);
        EXPECT_EQ(wordAt(bytes, at + 18), control.cy);
        EXPECT_EQ(dwordAt(bytes, at + 20), static_cast<std::uint32_t>(control.id));
        // This word says that a class number follows in place of a class name.
        EXPECT_EQ(wordAt(bytes, at + 24), 0xFFFFu);
        const std::uint16_t atom = wordAt(bytes, at + 26);
        switch (control.kind) {
        case fw::ControlKind::Static:
            EXPECT_EQ(atom, 0x0082u);
            break;
        case fw::ControlKind::Edit:
            EXPECT_EQ(atom, 0x0081u);
            break;
        case fw::ControlKind::ComboBox:
            EXPECT_EQ(atom, 0x0085u);
            break;
        // Every other kind of control is a variety of the system's Button class, told apart by its
        // style.
        default:
            EXPECT_EQ(atom, 0x0080u);
        }
        // 24 bytes up to and including the id, then 4 for the class.
        at += 28;
        // A control without a caption is written as an empty text, so the terminator is there in
        // either case.
        EXPECT_EQ(fw::win32::narrow(textAt(bytes, at)), control.caption ? control.caption : "");
        EXPECT_EQ(wordAt(bytes, at), 0u); // no creation data
        at += 2;
    }
    // The last item ends the template: no padding and no leftover bytes after it.
    EXPECT_EQ(at, bytes.size());
}

// The view's form as a child dialog of a plain top-level window, every message
// box recorded and answered OK.
class Win32Form : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Set before the view exists, since a real box would wait for a user and stop the run.
        fw::setMessageBoxHook([this](const fw::MessageBoxRequest& request) {
            messageBoxes.push_back(request);
            return IDOK;
        });
        host = testHostWindow();
        ASSERT_NE(host, nullptr);
        view = std::make_unique<TestView>();
        dialog = fw::win32::createViewWindow(*view, host);
        ASSERT_NE(dialog, nullptr);
        fitTestHostTo(dialog);
    }

    void TearDown() override
    {
        view.reset(); // takes its window along
        // The hook captured this fixture, so it has to be gone before the fixture is. The view is
        // destroyed first, and any box that it shows on its way out is still recorded.
        fw::setMessageBoxHook({});
    }

    HWND control(int id) const { return fw::win32::controlWindow(*view, id); }
    std::wstring text(int id) const { return windowText(control(id)); }
    void setText(int id, const wchar_t* text) { ::SetWindowTextW(control(id), text); }

    HWND host = nullptr;
    HWND dialog = nullptr;
    std::unique_ptr<TestView> view;
    std::vector<fw::MessageBoxRequest> messageBoxes;
};

TEST_F(Win32Form, TheSystemBuildsEveryControlFromTheTemplateInOrder)
{
    EXPECT_EQ(className(dialog), L"#32770");
    EXPECT_EQ(::GetParent(dialog), host);
    EXPECT_TRUE(::GetWindowLongW(dialog, GWL_EXSTYLE) & WS_EX_CLIENTEDGE);

    const std::vector<HWND> windows = fw::win32::templateWindows(*view);
    ASSERT_EQ(windows.size(), form().controls.size());
    for (std::size_t i = 0; i < windows.size(); ++i) {
        const fw::ControlTemplate& c = form().controls[i];
        SCOPED_TRACE(i);
        HWND w = windows[i];
        // Compared in 16 bits, so that -1 and 0xFFFF count as the same number.
        EXPECT_EQ(::GetDlgCtrlID(w) & 0xFFFF, c.id & 0xFFFF); // -1: no number of its own
        const std::wstring expectedClass = c.kind == fw::ControlKind::Static     ? L"Static"
                                           : c.kind == fw::ControlKind::Edit     ? L"Edit"
                                           : c.kind == fw::ControlKind::ComboBox ? L"ComboBox"
                                                                                 : L"Button";
        EXPECT_EQ(::lstrcmpiW(className(w).c_str(), expectedClass.c_str()), 0);
        // The system turns an edit's border into a sunken edge, and a combo
        // box's scroll bar is its list's.
        const std::uint32_t moved = c.kind == fw::ControlKind::Edit       ? WS_BORDER
                                    : c.kind == fw::ControlKind::ComboBox ? WS_VSCROLL
                                                                          : 0;
        const auto style = static_cast<std::uint32_t>(::GetWindowLongW(w, GWL_STYLE));
        // Bits that the system added are masked out. Each bit that the template asks for must be
        // present, except the moved ones, which must be absent for the two sides to be equal.
        EXPECT_EQ(style & c.style, c.style & ~moved) << std::hex << style << " " << c.style;
        if (c.kind == fw::ControlKind::Edit) {
            EXPECT_TRUE(::GetWindowLongW(w, GWL_EXSTYLE) & WS_EX_CLIENTEDGE);
        }
        // A window counts as visible only if its parents are too, so this also needs the host and
        // the dialog to be showing.
        EXPECT_EQ(::IsWindowVisible(w) != 0, (c.style & WS_VISIBLE) != 0);
        EXPECT_EQ(::IsWindowEnabled(w) != 0, (c.style & WS_DISABLED) == 0);
        if (c.caption && c.kind != fw::ControlKind::ComboBox) {
            EXPECT_EQ(fw::win32::narrow(windowText(w)), c.caption);
        }

        // Where the template puts it, in the dialog's own units.
        // The system maps position and size apart, as MulDiv rounds each.
        RECT expected{c.x, c.y, c.cx, c.cy};
        ::MapDialogRect(dialog, &expected);
        // The mapped rectangle held a width and a height, not a far corner. At 1.5 pixels a unit,
        // x = 1 and cx = 1 give 2 + 2 = 4, while mapping the corner 2 would give 3.
        expected.right += expected.left;
        expected.bottom += expected.top;
        // GetWindowRect answers in screen coordinates; they are turned into the dialog's client
        // coordinates, in which the expected place is given.
        RECT actual{};
        ::GetWindowRect(w, &actual);
        ::MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&actual), 2);
        EXPECT_EQ(actual.left, expected.left);
        EXPECT_EQ(actual.top, expected.top);
        EXPECT_EQ(actual.right, expected.right);
        if (c.kind != fw::ControlKind::ComboBox) { // its template height includes the list
            EXPECT_EQ(actual.bottom, expected.bottom);
        }
    }

    RECT size{0, 0, 406, 270};
    ::MapDialogRect(dialog, &size);
    EXPECT_EQ(fw::win32::formSizePixels(*view).cx, size.right);
    EXPECT_EQ(fw::win32::formSizePixels(*view).cy, size.bottom);
}

// The form scrolls at the template's size in a window smaller than the form.
class Win32FormScrolling : public Win32Form
{
protected:
    // The form's client area made width x height (its edge around it), as a
    // frame would size it; the bars then take their room from that area.
    void sizeClient(int width, int height)
    {
        RECT rect{0, 0, width, height};
        // Which bars show depends on the size before, so their bits are cleared and the outer size
        // follows from width and height alone.
        const auto style = static_cast<DWORD>(::GetWindowLongW(dialog, GWL_STYLE));
        ::AdjustWindowRectEx(&rect, style & ~(WS_HSCROLL | WS_VSCROLL), FALSE,
                             static_cast<DWORD>(::GetWindowLongW(dialog, GWL_EXSTYLE)));
        ::SetWindowPos(dialog, nullptr, 0, 0, rect.right - rect.left, rect.bottom - rect.top,
                       SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    bool hasBar(DWORD bar) const { return (::GetWindowLongW(dialog, GWL_STYLE) & bar) != 0; }
    RECT clientRect() const
    {
        RECT client{};
        ::GetClientRect(dialog, &client);
        return client;
    }
    SCROLLINFO scrollInfo(int bar) const
    {
        SCROLLINFO info{};
        // GetScrollInfo fails unless the structure states its own size.
        info.cbSize = sizeof info;
        info.fMask = SIF_ALL;
        ::GetScrollInfo(dialog, bar, &info);
        return info;
    }
    // Where a control stands in the form's client area, and where the template puts it.
    RECT placeOf(int id) const
    {
        RECT rect{};
        ::GetWindowRect(control(id), &rect);
        ::MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
        return rect;
    }
    // This place comes from the template alone and does not follow scrolling, so its distance from
    // placeOf is the amount scrolled. An id that the template lacks gives (-1, -1).
    POINT templatePlaceOf(int id) const
    {
        for (const fw::ControlTemplate& c : form().controls) {
            if (c.id == id) {
                RECT rect{c.x, c.y, 0, 0};
                ::MapDialogRect(dialog, &rect);
                return {rect.left, rect.top};
            }
        }
        return {-1, -1};
    }
    void scroll(UINT message, int code, int thumb = 0)
    {
        ::SendMessageW(dialog, message, MAKEWPARAM(code, thumb), 0);
    }

    void SetUp() override
    {
        // The base creates the view, which the size is then taken from.
        Win32Form::SetUp();
        size = fw::win32::formSizePixels(*view);
    }

    fw::win32::Size size{0, 0};
    const int barWidth = ::GetSystemMetrics(SM_CXVSCROLL);
    const int barHeight = ::GetSystemMetrics(SM_CYHSCROLL);
};

TEST_F(Win32FormScrolling, ABarShowsForEachDirectionInWhichTheFormDoesNotFit)
{
    // A bar takes room from the other direction. At cx + barWidth the vertical bar still leaves
    // the full cx, so no horizontal one is needed. At cx - 1 the horizontal bar leaves only cy -
    // barHeight of the height, so the vertical one appears too. The cases run on one dialog in
    // turn, so bars must also vanish again.
    const struct
    {
        const char* name;
        int width, height;
        bool horizontal, vertical;
    } cases[] = {
        {"the form's size", size.cx, size.cy, false, false},
        {"larger than the form", size.cx + 50, size.cy + 50, false, false},
        {"lower than the form", size.cx + barWidth, size.cy / 2, false, true},
        {"narrower than the form", size.cx / 2, size.cy + barHeight, true, false},
        {"a pixel narrower: the horizontal bar then takes height", size.cx - 1, size.cy, true, true},
        {"a pixel lower: the vertical bar then takes width", size.cx, size.cy - 1, true, true},
        {"smaller both ways", size.cx / 2, size.cy / 2, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sizeClient(c.width, c.height);
        EXPECT_EQ(hasBar(WS_HSCROLL), c.horizontal);
        EXPECT_EQ(hasBar(WS_VSCROLL), c.vertical);
        const RECT client = clientRect();
        EXPECT_EQ(client.right, c.width - (c.vertical ? barWidth : 0));
        EXPECT_EQ(client.bottom, c.height - (c.horizontal ? barHeight : 0));
        const struct
        {
            int bar;
            bool shown;
            int formExtent;
            LONG page;
        } bars[] = {{SB_HORZ, c.horizontal, size.cx, client.right},
                    {SB_VERT, c.vertical, size.cy, client.bottom}};
        for (const auto& b : bars) {
            if (!b.shown)
                continue;
            const SCROLLINFO info = scrollInfo(b.bar);
            EXPECT_EQ(info.nMin, 0);
            // The range includes its last value, and the farthest position is nMax - nPage + 1. A
            // form of 600 pixels with a page of 300 has nMax 599 and scrolls to 300, where its end
            // meets the window's.
            EXPECT_EQ(info.nMax, b.formExtent - 1);
            EXPECT_EQ(info.nPage, UINT(b.page));
            EXPECT_EQ(info.nPos, 0);
        }
        EXPECT_EQ(placeOf(IDC_RUN).left, templatePlaceOf(IDC_RUN).x);
        EXPECT_EQ(placeOf(IDC_RUN).top, templatePlaceOf(IDC_RUN).y);
    }
}

TEST_F(Win32FormScrolling, ScrollingMovesTheControlsAndReachesTheFormsFarCorner)
{
    sizeClient(size.cx / 2, size.cy / 2);
    const POINT run = templatePlaceOf(IDC_RUN);
    const RECT client = clientRect();
    // The bar's position and the control's place must agree, as either could change without the
    // other.
    auto expectRunScrolledBy = [&](int x, int y) {
        EXPECT_EQ(scrollInfo(SB_HORZ).nPos, x);
        EXPECT_EQ(scrollInfo(SB_VERT).nPos, y);
        EXPECT_EQ(placeOf(IDC_RUN).left, run.x - x);
        EXPECT_EQ(placeOf(IDC_RUN).top, run.y - y);
    };

    scroll(WM_VSCROLL, SB_LINEDOWN);
    // The step of a line is the backend's choice, so it is measured here and not assumed.
    const int line = scrollInfo(SB_VERT).nPos;
    EXPECT_GT(line, 0);
    expectRunScrolledBy(0, line);
    scroll(WM_VSCROLL, SB_PAGEDOWN);
    // A page is the visible height. Half the form less a bar is seen and half plus a bar is
    // hidden, so line and page together stay in range while a line is at most two bar heights.
    expectRunScrolledBy(0, line + client.bottom);
    // The thumb codes carry a position and not a distance, so 37 replaces what was scrolled
    // before.
    scroll(WM_VSCROLL, SB_THUMBPOSITION, 37);
    scroll(WM_HSCROLL, SB_THUMBTRACK, 21);
    expectRunScrolledBy(21, 37);
    ::SendMessageW(dialog, WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), 0); // up, as far as it goes
    expectRunScrolledBy(21, 0);

    // At the far corner the last control is whole, and nothing lies beyond the form.
    scroll(WM_VSCROLL, SB_BOTTOM);
    // SB_BOTTOM has the same value as SB_RIGHT, so it means the far end here too.
    scroll(WM_HSCROLL, SB_BOTTOM);
    expectRunScrolledBy(size.cx - client.right, size.cy - client.bottom);
    const RECT stop = placeOf(IDC_STOP);
    EXPECT_GE(stop.top, 0);
    EXPECT_LE(stop.bottom, client.bottom);
    EXPECT_LE(stop.right, client.right);
    scroll(WM_VSCROLL, SB_LINEDOWN); // beyond the end: no further
    expectRunScrolledBy(size.cx - client.right, size.cy - client.bottom);

    // Made large enough again, the form is back at its place without bars.
    sizeClient(size.cx, size.cy);
    EXPECT_FALSE(hasBar(WS_HSCROLL));
    EXPECT_FALSE(hasBar(WS_VSCROLL));
    EXPECT_EQ(placeOf(IDC_RUN).left, run.x);
    EXPECT_EQ(placeOf(IDC_RUN).top, run.y);
}

TEST_F(Win32FormScrolling, TabToAControlOutOfSightScrollsItIntoView)
{
    ::SetForegroundWindow(host);
    sizeClient(size.cx, size.cy / 3);
    // "Select File" is out of sight below; Tab goes from it to "Run".
    ::SetFocus(control(IDC_SELECT_FILE));
    // Tab moves on from the control that has the focus, so the rest means nothing unless this
    // holds.
    ASSERT_EQ(::GetFocus(), control(IDC_SELECT_FILE));
    MSG tab{control(IDC_SELECT_FILE), WM_KEYDOWN, VK_TAB, 0x000F0001, 0, {0, 0}};
    // The key is handed over as a message loop would do before dispatching it; true means that it
    // was used up.
    EXPECT_TRUE(fw::win32::preTranslateMessage(&tab));
    ASSERT_EQ(::GetFocus(), control(IDC_RUN));
    const RECT run = placeOf(IDC_RUN);
    EXPECT_GE(run.top, 0);
    EXPECT_LE(run.bottom, clientRect().bottom);
    // The control moved because the form scrolled, and the bar shows the same distance.
    EXPECT_EQ(run.top, templatePlaceOf(IDC_RUN).y - scrollInfo(SB_VERT).nPos);
}

TEST_F(Win32Form, TheFontIsMsShellDlgAtNinePoints)
{
    auto font = reinterpret_cast<HFONT>(::SendMessageW(dialog, WM_GETFONT, 0, 0));
    ASSERT_NE(font, nullptr);
    LOGFONTW logFont{};
    ASSERT_NE(::GetObjectW(font, sizeof logFont, &logFont), 0);
    EXPECT_STREQ(logFont.lfFaceName, L"MS Shell Dlg");
    HDC dc = ::GetDC(dialog);
    const int dpi = ::GetDeviceCaps(dc, LOGPIXELSY);
    ::ReleaseDC(dialog, dc);
    // A negative height asks for the height of the characters without the leading above them. Nine
    // points at 96 dots an inch give 9 * 96 / 72 = 12, hence -12.
    EXPECT_EQ(logFont.lfHeight, -::MulDiv(9, dpi, 72));
    // Every control got the dialog's font.
    EXPECT_EQ(reinterpret_cast<HFONT>(::SendMessageW(control(IDC_INIT_BOARD), WM_GETFONT, 0, 0)), font);
}

TEST_F(Win32Form, ComboBoxesHoldTheirItemsInOrderWithNothingSelected)
{
    for (const fw::ComboItems& list : form().comboItems) {
        HWND combo = control(list.id);
        ASSERT_EQ(static_cast<std::size_t>(::SendMessageW(combo, CB_GETCOUNT, 0, 0)), list.items.size());
        for (std::size_t i = 0; i < list.items.size(); ++i) {
            // CB_GETLBTEXT is not told the size of the buffer, so an item must stay below 64
            // characters.
            wchar_t item[64] = {};
            ::SendMessageW(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(item));
            EXPECT_EQ(fw::win32::narrow(item), list.items[i]);
        }
        // CB_ERR is the answer when no item is selected, not only when a call fails.
        EXPECT_EQ(::SendMessageW(combo, CB_GETCURSEL, 0, 0), CB_ERR);
    }
}

// The clicks themselves are in the framework's contract.
TEST_F(Win32Form, ACommandNothingTakesGoesToTheDialogManagerWhichDropsIt)
{
    ::SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    // TestView's map has no entry for IDOK, so no handler may have run.
    EXPECT_TRUE(view->events.empty());
}

TEST_F(Win32Form, PrivateMessagesReturnTheirResultThroughTheDialog)
{
    EXPECT_EQ(reinterpret_cast<HWND>(view->GetSafeHwnd()), dialog);
    // A dialog procedure's own return value mostly tells just whether it took the message. The 7
    // from OnPrivate has to reach the sender as the message's result.
    EXPECT_EQ(::SendMessageW(dialog, WM_TEST_PRIVATE, 3, 4), 7);
    EXPECT_EQ(view->events, std::vector<std::string>{"message 3 4"});
}

class Win32File : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The process number keeps runs at the same time apart, and the Korean letters test the
        // way from UTF-8 to the system's wide names.
        path = std::filesystem::temp_directory_path() /
               ("kelm_file_" + std::to_string(::GetCurrentProcessId()) + "_파일.bin");
        std::ofstream(path, std::ios::binary) << std::string("0123456789");
    }
    void TearDown() override
    {
        std::error_code ignored;
        // With an error code given, a failed removal does not throw out of TearDown.
        std::filesystem::remove(path, ignored);
    }
    std::string utf8Path() const { return fw::win32::narrow(path.wstring()); }

    std::filesystem::path path;
};

TEST_F(Win32File, ReadsUpToTheCountThenZeroAtTheEnd)
{
    fw::CFile file;
    ASSERT_TRUE(file.Open(utf8Path(), fw::CFile::modeRead));
    EXPECT_EQ(file.GetLength(), 10u);
    char buffer[8] = {};
    EXPECT_EQ(file.Read(buffer, 8), 8);
    EXPECT_EQ(std::memcmp(buffer, "01234567", 8), 0);
    // Of the 10 bytes 8 are gone, so the second read is short and only the third reports the end.
    EXPECT_EQ(file.Read(buffer, 8), 2);
    EXPECT_EQ(file.Read(buffer, 8), 0);
}

TEST_F(Win32File, ShareModeZeroRefusesEveryOtherOpenerUntilClosed)
{
    fw::CFile held;
    ASSERT_TRUE(held.Open(utf8Path(), fw::CFile::modeRead | fw::CFile::shareExclusive));
    fw::CFile other;
    EXPECT_FALSE(other.Open(utf8Path(), fw::CFile::modeRead | fw::CFile::shareExclusive));
    // Asking for no exclusivity does not help: the holder shares nothing, so the system refuses
    // this one too.
    EXPECT_FALSE(other.Open(utf8Path(), fw::CFile::modeRead));
    // Not only our own openers: the system refuses the file to anyone.
    HANDLE outside = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(outside, INVALID_HANDLE_VALUE);
    // Should the open succeed against expectation, the handle must not keep the file from the
    // exclusive open below.
    if (outside != INVALID_HANDLE_VALUE)
        ::CloseHandle(outside);
    held.Close();
    EXPECT_TRUE(other.Open(utf8Path(), fw::CFile::modeRead | fw::CFile::shareExclusive));
}

TEST_F(Win32File, AFileHeldByAnotherProgramIsRefusedToAnExclusiveOpen)
{
    // This handle lets others read but is a reader itself. An exclusive open would have to shut it
    // out and fails, while a plain read can stand beside it.
    HANDLE outside =
        ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(outside, INVALID_HANDLE_VALUE);
    fw::CFile file;
    EXPECT_FALSE(file.Open(utf8Path(), fw::CFile::modeRead | fw::CFile::shareExclusive));
    EXPECT_TRUE(file.Open(utf8Path(), fw::CFile::modeRead));
    ::CloseHandle(outside);
}

TEST_F(Win32File, MissingFilesAndFoldersDoNotOpen)
{
    fw::CFile file;
    EXPECT_FALSE(file.Open(utf8Path() + ".missing", fw::CFile::modeRead));
    // The path is that of the temporary folder itself, which exists, so the refusal is due to its
    // being a folder.
    EXPECT_FALSE(file.Open(fw::win32::narrow(path.parent_path().wstring()), fw::CFile::modeRead));
    EXPECT_FALSE(file.IsOpen());
    char byte = 0;
    EXPECT_EQ(file.Read(&byte, 1), -1);
}

} // namespace
} // namespace kelm::test
