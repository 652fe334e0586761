// Form views on Win32: the form is a real dialog, created as a child window from
// an in-memory extended dialog template built from the form's template table.
// Dialog units, the font, styles and tab order are then Windows' own. Commands,
// timer ticks and private messages reach the message map from the dialog
// procedure.
#include "framework/src/win32/win32.h"

#include <commctrl.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>

namespace fw {

namespace {

// One list view is enough to settle the answer, which registerListViews uses to decide whether the
// list view's window class has to be registered.
bool hasListView(const DialogTemplate& dialogTemplate)
{
    for (const ControlTemplate& control : dialogTemplate.controls) {
        if (control.kind == ControlKind::ListView)
            return true;
    }
    return false;
}

// The live view windows, for the message loop's dialog keys. User-interface
// thread only.
std::set<::HWND>& viewWindows()
{
    // Built on first use. adoptDialogWindow inserts a window once it is made and releaseWindow
    // erases it, so preTranslateMessage finds live view windows here.
    static std::set<::HWND> windows;
    return windows;
}

// The frame that GetParentFrame hands out for a view without one, so that callers can ask for a
// new layout without testing for null.
class NullFrame final : public CFrameWnd
{
public:
    void RecalcLayout() override {}
};

} // namespace

// A control reached by number. Owned by the view for the view's whole life, so a
// pointer handed out never dangles; it does nothing once its window is gone.
class ControlWnd final : public CWnd
{
public:
    // No window handle is taken here: window() looks it up by number at each call, so the object
    // can outlive its window and serve the next one.
    ControlWnd(const CFormView& view, int id, ControlKind kind) : m_view(view), m_id(id), m_kind(kind) {}

    int GetDlgCtrlID() const override { return m_id; }

    // The result is the system's: true means that the control was disabled before the call, not
    // that the call succeeded.
    bool EnableWindow(bool enable) override
    {
        ::HWND h = window();
        return h && ::EnableWindow(h, enable ? TRUE : FALSE) != 0;
    }
    bool IsWindowEnabled() const override
    {
        ::HWND h = window();
        return h && ::IsWindowEnabled(h);
    }
    void ShowWindow(bool show) override
    {
        if (::HWND h = window())
            ::ShowWindow(h, show ? SW_SHOW : SW_HIDE);
    }
    bool IsWindowVisible() const override
    {
        ::HWND h = window();
        return h && ::IsWindowVisible(h);
    }
    void SetWindowText(const std::string& text) override
    {
        if (::HWND h = window())
            ::SetWindowTextW(h, win32::widen(text).c_str());
    }
    std::string GetWindowText() const override
    {
        ::HWND h = window();
        if (!h)
            return {};
        // One character more than the text for the terminating zero, which GetWindowTextW writes
        // but does not count. For "Hello" the buffer holds 6, the call returns 5, and the resize
        // drops the terminator.
        std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(h)) + 1, L'\0');
        text.resize(
            static_cast<std::size_t>(::GetWindowTextW(h, text.data(), static_cast<int>(text.size()))));
        return win32::narrow(text);
    }
    void SetFocus() override
    {
        if (::HWND h = window())
            ::SetFocus(h);
    }
    void SetSel(int start, int end) override
    {
        ::HWND h = window();
        if (!h)
            return;
        // The two controls pack the range differently: an edit takes start and end in separate
        // parameters, a combo box takes both as 16-bit halves of lParam.
        if (m_kind == ControlKind::Edit)
            ::SendMessageW(h, EM_SETSEL, static_cast<WPARAM>(start), static_cast<LPARAM>(end));
        else if (m_kind == ControlKind::ComboBox)
            ::SendMessageW(h, CB_SETEDITSEL, 0, MAKELPARAM(start, end));
    }
    int GetCheck() const override
    {
        ::HWND h = window();
        // A control of another kind, or one whose window is gone, reads as unchecked instead of
        // being sent a button message.
        if (!h || m_kind != ControlKind::AutoCheckBox)
            return BST_UNCHECKED;
        return static_cast<int>(::SendMessageW(h, BM_GETCHECK, 0, 0));
    }
    void SetCheck(int state) override
    {
        ::HWND h = window();
        if (h && m_kind == ControlKind::AutoCheckBox)
            ::SendMessageW(h, BM_SETCHECK, static_cast<WPARAM>(state), 0);
    }
    int GetCurSel() const override
    {
        ::HWND h = window();
        if (!h || m_kind != ControlKind::ComboBox)
            return CB_ERR;
        return static_cast<int>(::SendMessageW(h, CB_GETCURSEL, 0, 0));
    }
    int SetCurSel(int index) override
    {
        ::HWND h = window();
        // CB_ERR, which is -1, also stands for "no selection". Passed in as the index, -1 clears
        // the selection, and the combo box then answers CB_ERR too.
        if (!h || m_kind != ControlKind::ComboBox)
            return CB_ERR;
        return static_cast<int>(::SendMessageW(h, CB_SETCURSEL, static_cast<WPARAM>(index), 0));
    }
    int GetItemCount() const override
    {
        ::HWND h = list();
        return h ? static_cast<int>(::SendMessageW(h, LVM_GETITEMCOUNT, 0, 0)) : 0;
    }
    int InsertItem(int index, const std::string& text) override
    {
        ::HWND h = list();
        if (!h)
            return -1;
        // LVITEMW wants a pointer to writable text, hence a named string that lives until the
        // message has been answered.
        std::wstring wide = win32::widen(text);
        ::LVITEMW item{};
        item.mask = LVIF_TEXT;
        // An index out of range is moved to the nearest end: with 3 rows, 10 becomes 3 and
        // appends, and -1 becomes 0 and inserts at the top.
        item.iItem = std::clamp(index, 0, GetItemCount());
        item.pszText = wide.data();
        const int at =
            static_cast<int>(::SendMessageW(h, LVM_INSERTITEMW, 0, reinterpret_cast<::LPARAM>(&item)));
        // The row number the list answers with is used, not the one asked for. Colours are kept by
        // row number, so those at this row and below must move down one; a failed insertion (-1)
        // leaves them alone.
        if (at >= 0)
            shiftColors(at, +1);
        return at;
    }
    bool SetItemText(int item, int subItem, const std::string& text) override
    {
        ::HWND h = list();
        // The bounds are checked against the live list, so a row or column that does not exist
        // gives false.
        if (!h || item < 0 || item >= GetItemCount() || subItem < 0 || subItem >= columnCount())
            return false;
        std::wstring wide = win32::widen(text);
        if (GetItemText(item, subItem) == text)
            return true; // unchanged: no repaint, no flicker
        ::LVITEMW lv{};
        lv.iSubItem = subItem;
        lv.pszText = wide.data();
        return ::SendMessageW(h, LVM_SETITEMTEXTW, static_cast<WPARAM>(item),
                              reinterpret_cast<::LPARAM>(&lv)) != 0;
    }
    std::string GetItemText(int item, int subItem) const override
    {
        ::HWND h = list();
        if (!h || item < 0 || item >= GetItemCount() || subItem < 0 || subItem >= columnCount())
            return {};
        // The list copies at most the buffer's size: grow it until the text fits.
        for (std::size_t size = 256;; size *= 4) {
            std::wstring text(size, L'\0');
            ::LVITEMW lv{};
            lv.iSubItem = subItem;
            lv.pszText = text.data();
            lv.cchTextMax = static_cast<int>(size);
            const auto length = static_cast<std::size_t>(::SendMessageW(
                h, LVM_GETITEMTEXTW, static_cast<WPARAM>(item), reinterpret_cast<::LPARAM>(&lv)));
            // A result that leaves at least one character spare cannot have been cut short. With
            // 256, a length of 254 is accepted, while 255 may be a truncated text and is read
            // again with 1024. The size grows fourfold up to 1048576 characters, where whatever
            // was read is taken, so the loop ends.
            if (length + 1 < size || size >= (std::size_t{1} << 20)) {
                text.resize(std::min(length, size));
                return win32::narrow(text);
            }
        }
    }
    bool DeleteAllItems() override
    {
        ::HWND h = list();
        if (!h)
            return false;
        // The colours are keyed by row number, so without this the rows inserted later would take
        // on the colours of the rows deleted here.
        clearColors();
        return ::SendMessageW(h, LVM_DELETEALLITEMS, 0, 0) != 0;
    }
    void EnsureVisible(int item) override
    {
        if (::HWND h = list())
            ::SendMessageW(h, LVM_ENSUREVISIBLE, static_cast<WPARAM>(item), FALSE);
    }
    void SetTextColor(COLORREF color) override;
    void SetItemTextColor(int item, COLORREF color) override;

    ::HWND window() const;

private:
    ::HWND list() const { return m_kind == ControlKind::ListView ? window() : nullptr; }
    // Counts the columns through the list's header control. Without a header the answer is 0, and
    // SetItemText and GetItemText then reject every column.
    int columnCount() const
    {
        ::HWND header = reinterpret_cast<::HWND>(::SendMessageW(list(), LVM_GETHEADER, 0, 0));
        return header ? static_cast<int>(::SendMessageW(header, HDM_GETITEMCOUNT, 0, 0)) : 0;
    }
    // The rows' colours follow their rows.
    void shiftColors(int from, int by);
    void clearColors();

    const CFormView& m_view;
    const int m_id;
    const ControlKind m_kind;
};

// The view's state and its dialog procedure. The window keeps this object's address in its
// DWLP_USER slot, so the object must stay where it is until releaseWindow has cleared that slot.
struct CFormView::Impl
{
    explicit Impl(CFormView& view) : view(view) {}

    CFormView& view;
    // Set before the window is created, because WM_INITDIALOG arrives inside the creation call and
    // reads it.
    const DialogTemplate* dialogTemplate = nullptr;
    ::HWND hwnd = nullptr; // cleared when the window goes
    CFrameWnd* frame = nullptr;
    // The form's full size, which the scroll bars and ResizeParentToFit measure against. It is
    // filled in by adoptDialogWindow, after the creation call; until the first time it is 0 by 0,
    // and a WM_SIZE that comes earlier asks for no bars.
    win32::Size formSize{0, 0};
    // By control number. The entries stay when the window goes and are used again if another is
    // made.
    std::map<int, std::unique_ptr<ControlWnd>> controls;
    std::vector<::HWND> windows; // template order
    bool dialog = false;         // a window of its own (createDialogWindow)
    std::map<int, COLORREF> textColors;                // statics' own colours
    std::map<std::pair<int, int>, COLORREF> rowColors; // list rows' own colours, by list and row
    std::vector<::HFONT> fonts;                        // the controls' own faces, deleted with the window

    // The form scrolls at the template's size, as a form view does: a scroll bar
    // shows where the window is smaller than the form, and the controls move by
    // the scroll position. Called on every change of the window's size.
    void updateScrollBars();
    // Scrolls to pos (clamped to the bars' ranges), moving the controls.
    void scrollTo(int x, int y);
    // Handles WM_HSCROLL or WM_VSCROLL from the window's own bar.
    void onScroll(int bar, int code, int thumb);
    void onMouseWheel(int delta);
    // Scrolls as little as needed to show the control whole (as much as fits).
    void scrollIntoView(::HWND control);
    // The step of one line, in pixels: one dialog unit's height or width times 8.
    int lineStep(int bar) const;

    ::POINT scroll{0, 0};
    // Set while updateScrollBars changes the bars, so that the WM_SIZE messages this causes do not
    // run it again from within.
    bool updatingBars = false;
    int wheelRest = 0; // the part of a wheel turn not yet scrolled

    // Cuts the tie between the window and this object. It is reached from WM_NCDESTROY and from
    // the view's destructor. Clearing DWLP_USER makes dialogProc ignore whatever the window is
    // still sent. A second call finds no window and empty lists, and does nothing.
    void releaseWindow()
    {
        if (hwnd) {
            ::SetWindowLongPtrW(hwnd, DWLP_USER, 0);
            viewWindows().erase(hwnd);
        }
        hwnd = nullptr;
        windows.clear();
        for (::HFONT font : fonts)
            ::DeleteObject(font);
        fonts.clear();
    }

    // At WM_INITDIALOG: the list views' columns and the controls' own faces.
    void initControls();
    // WM_CTLCOLORSTATIC and a list's custom draw: the colours set; 0 when none.
    ::INT_PTR staticColor(::HDC dc, ::HWND control);
    bool customDraw(::NMLVCUSTOMDRAW* draw, ::LRESULT& result);

    static ::INT_PTR CALLBACK dialogProc(::HWND hwnd, ::UINT message, ::WPARAM wParam, ::LPARAM lParam);
};

::HWND ControlWnd::window() const
{
    ::HWND dialog = m_view.impl()->hwnd;
    // Asked of the dialog each time rather than remembered, so a control or dialog that has gone
    // gives nullptr instead of a stale handle.
    return dialog ? ::GetDlgItem(dialog, m_id) : nullptr;
}

// Nothing is drawn here: the colour is stored by control number and the control invalidated, and
// staticColor supplies it when the repaint sends WM_CTLCOLORSTATIC. CLR_DEFAULT drops the entry,
// which gives the system's colours back.
void ControlWnd::SetTextColor(COLORREF color)
{
    ::HWND h = window();
    if (!h || m_kind != ControlKind::Static)
        return;
    if (color == CLR_DEFAULT)
        m_view.impl()->textColors.erase(m_id);
    else
        m_view.impl()->textColors[m_id] = color;
    ::InvalidateRect(h, nullptr, TRUE);
}

// Stores the colour for customDraw to find, then has the list redraw this one row, given as both
// first and last. The row must exist already, so a new row is inserted before it is coloured.
void ControlWnd::SetItemTextColor(int item, COLORREF color)
{
    ::HWND h = list();
    if (!h || item < 0 || item >= GetItemCount())
        return;
    if (color == CLR_DEFAULT)
        m_view.impl()->rowColors.erase({m_id, item});
    else
        m_view.impl()->rowColors[{m_id, item}] = color;
    ::SendMessageW(h, LVM_REDRAWITEMS, static_cast<WPARAM>(item), static_cast<::LPARAM>(item));
}

// Renumbers this list's colours from row "from" on. With rows 2 and 3 coloured, an insertion at 2
// moves the colours to 3 and 4 and leaves the new row 2 plain.
void ControlWnd::shiftColors(int from, int by)
{
    auto& colors = m_view.impl()->rowColors;
    // The moved entries are gathered apart and put back after the loop. Renumbered in place, row
    // 2's colour would overwrite row 3's before that one had moved, and the loop would meet its
    // own new entries.
    std::map<std::pair<int, int>, COLORREF> moved;
    for (auto it = colors.begin(); it != colors.end();) {
        if (it->first.first == m_id && it->first.second >= from) {
            moved[{m_id, it->first.second + by}] = it->second;
            it = colors.erase(it);
        } else {
            ++it;
        }
    }
    colors.insert(moved.begin(), moved.end());
}

void ControlWnd::clearColors()
{
    // The map is shared by all list views of the form, so only the entries with this control's
    // number go.
    std::erase_if(m_view.impl()->rowColors, [this](const auto& entry) { return entry.first.first == m_id; });
}

void CFormView::Impl::initControls()
{
    // A list's columns are given in the template table by the list's number; an entry whose
    // control is not in the window is passed over.
    for (const ListColumns& list : dialogTemplate->listColumns) {
        ::HWND control = ::GetDlgItem(hwnd, list.id);
        if (!control)
            continue;
        ::SendMessageW(control, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
        int index = 0;
        // Column widths are in dialog units. MapDialogRect converts a whole rectangle, so the
        // width travels in its right edge and is read back from there in pixels.
        for (const ListColumn& column : list.columns) {
            ::RECT width{0, 0, column.width, 0};
            ::MapDialogRect(hwnd, &width);
            std::wstring heading = win32::widen(column.heading);
            ::LVCOLUMNW lv{};
            lv.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
            lv.cx = width.right;
            lv.pszText = heading.data();
            lv.iSubItem = index;
            ::SendMessageW(control, LVM_INSERTCOLUMNW, static_cast<WPARAM>(index),
                           reinterpret_cast<::LPARAM>(&lv));
            ++index;
        }
    }
    if (dialogTemplate->controlFonts.empty())
        return;
    // The controls' own fonts are variations of the dialog's font: the same face, with another
    // size and weight. If the dialog has no font to start from, the controls keep what they have.
    auto* base = reinterpret_cast<::HFONT>(::SendMessageW(hwnd, WM_GETFONT, 0, 0));
    ::LOGFONTW face{};
    if (!base || !::GetObjectW(base, sizeof face, &face))
        return;
    ::HDC dc = ::GetDC(hwnd);
    const int pixelsPerInch = ::GetDeviceCaps(dc, LOGPIXELSY);
    ::ReleaseDC(hwnd, dc);
    for (const ControlFont& own : dialogTemplate->controlFonts) {
        ::HWND control = ::GetDlgItem(hwnd, own.id);
        if (!control)
            continue;
        ::LOGFONTW sized = face;
        // A negative height asks for the character height without the internal leading, which is
        // how point sizes are meant. 12 points at 96 pixels per inch is 12 * 96 / 72 = 16, so
        // lfHeight becomes -16.
        sized.lfHeight = -::MulDiv(own.pointSize, pixelsPerInch, 72);
        // Zero lets the system pick the width that suits the new height; the base font's width
        // would distort the characters.
        sized.lfWidth = 0;
        sized.lfWeight = own.bold ? FW_BOLD : FW_NORMAL;
        if (::HFONT font = ::CreateFontIndirectW(&sized)) {
            // WM_SETFONT does not give the font to the control, so it is kept here for
            // releaseWindow to delete.
            fonts.push_back(font);
            ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        }
    }
}

::INT_PTR CFormView::Impl::staticColor(::HDC dc, ::HWND control)
{
    const auto it = textColors.find(::GetDlgCtrlID(control));
    // 0 goes back through dialogProc as "not handled", and the dialog manager uses its usual
    // colours.
    if (it == textColors.end())
        return 0;
    ::SetTextColor(dc, it->second);
    ::SetBkColor(dc, ::GetSysColor(COLOR_BTNFACE));
    // The brush paints the background behind the text and so has to match the background colour
    // set above. It belongs to the system and must not be deleted.
    return reinterpret_cast<::INT_PTR>(::GetSysColorBrush(COLOR_BTNFACE));
}

// Answers a list's drawing notifications in two stages: before the whole list is drawn it asks to
// be told of each row, then for each row it sets the stored colour, if there is one. The answer
// for the list goes into result; false means that the stage is not handled.
bool CFormView::Impl::customDraw(::NMLVCUSTOMDRAW* draw, ::LRESULT& result)
{
    const int id = static_cast<int>(draw->nmcd.hdr.idFrom);
    switch (draw->nmcd.dwDrawStage) {
    case CDDS_PREPAINT:
        // Without this answer the list sends no notification for the single rows, and no row would
        // be coloured.
        result = CDRF_NOTIFYITEMDRAW;
        return true;
    case CDDS_ITEMPREPAINT: {
        // For a list view dwItemSpec is the row's number, the same number SetItemTextColor stored
        // the colour under.
        const auto it = rowColors.find({id, static_cast<int>(draw->nmcd.dwItemSpec)});
        if (it != rowColors.end())
            draw->clrText = it->second;
        result = CDRF_NEWFONT;
        return true;
    }
    default:
        return false;
    }
}

// Decides from the window's size which bars are needed, sets their ranges and pages, and leaves
// the moving of the controls to scrollTo.
void CFormView::Impl::updateScrollBars()
{
    if (!hwnd || updatingBars)
        return;
    updatingBars = true; // showing or hiding a bar sizes the client area again
    // The client area without the bars that stand now.
    ::RECT client{};
    ::GetClientRect(hwnd, &client);
    const LONG style = ::GetWindowLongW(hwnd, GWL_STYLE);
    const int barWidth = ::GetSystemMetrics(SM_CXVSCROLL);
    const int barHeight = ::GetSystemMetrics(SM_CYHSCROLL);
    // The room of a bar now showing is added back, so the decision does not depend on the bars of
    // the moment. A client width of 300 beside a 17 pixel bar counts as 317.
    const int width = client.right + ((style & WS_VSCROLL) ? barWidth : 0);
    const int height = client.bottom + ((style & WS_HSCROLL) ? barHeight : 0);
    // A bar takes room from the other direction, which may then need one too.
    bool horizontal = formSize.cx > width;
    bool vertical = formSize.cy > height;
    if (horizontal && !vertical)
        vertical = formSize.cy > height - barHeight;
    // Take a form of 400 by 300, a window of 410 by 290 and bars of 17. The height is short, so
    // the vertical bar comes; it leaves a width of 393, less than 400, so the horizontal bar comes
    // too.
    if (vertical && !horizontal)
        horizontal = formSize.cx > width - barWidth;
    const int pageX = width - (vertical ? barWidth : 0);
    const int pageY = height - (horizontal ? barHeight : 0);
    // The position is held to what the new pages allow. In that example the pages are 393 and 273,
    // so x ends at 7 and y at 27. Where the form fits, the limit is 0 and the form returns to its
    // origin.
    const ::POINT pos{std::clamp(int(scroll.x), 0, std::max(formSize.cx - pageX, 0)),
                      std::clamp(int(scroll.y), 0, std::max(formSize.cy - pageY, 0))};
    // Without SIF_DISABLENOSCROLL the system hides a bar whose page holds its range.
    ::SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    // The range includes its last value, hence the size less one.
    info.nMax = formSize.cx - 1;
    // In a very small window the page can come out negative, and as an unsigned number that would
    // be huge.
    info.nPage = UINT(std::max(pageX, 0));
    info.nPos = pos.x;
    ::SetScrollInfo(hwnd, SB_HORZ, &info, TRUE);
    info.nMax = formSize.cy - 1;
    info.nPage = UINT(std::max(pageY, 0));
    info.nPos = pos.y;
    ::SetScrollInfo(hwnd, SB_VERT, &info, TRUE);
    ::ShowScrollBar(hwnd, SB_HORZ, horizontal);
    ::ShowScrollBar(hwnd, SB_VERT, vertical);
    updatingBars = false;
    // scroll still holds the old position here; from the difference scrollTo knows how far the
    // controls have to move, even if the bars have already taken the new one.
    scrollTo(pos.x, pos.y);
}

// Gives the position to the bars, reads back what they accepted, and moves the contents by the
// difference from scroll. Every scrolling path ends here, which keeps scroll, the bars and the
// controls in step.
void CFormView::Impl::scrollTo(int x, int y)
{
    ::SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_POS;
    info.nPos = x;
    ::SetScrollInfo(hwnd, SB_HORZ, &info, TRUE);
    info.nPos = y;
    ::SetScrollInfo(hwnd, SB_VERT, &info, TRUE);
    // The bars clamp the position to their ranges (0 where a bar is hidden).
    info.fMask = SIF_POS;
    // A direction without a visible bar counts as position 0, whatever the bar's stored position
    // says.
    const bool horizontal = ::GetWindowLongW(hwnd, GWL_STYLE) & WS_HSCROLL;
    const bool vertical = ::GetWindowLongW(hwnd, GWL_STYLE) & WS_VSCROLL;
    ::POINT now{0, 0};
    if (horizontal && ::GetScrollInfo(hwnd, SB_HORZ, &info))
        now.x = info.nPos;
    if (vertical && ::GetScrollInfo(hwnd, SB_VERT, &info))
        now.y = info.nPos;
    // Old less new: going from 0 down to 30 gives -30, which moves the contents up by 30.
    const int dx = int(scroll.x - now.x);
    const int dy = int(scroll.y - now.y);
    scroll = now;
    // SW_SCROLLCHILDREN moves the control windows along with the picture; the strip uncovered is
    // erased and repainted.
    if (dx || dy)
        ::ScrollWindowEx(hwnd, dx, dy, nullptr, nullptr, nullptr, nullptr,
                         SW_SCROLLCHILDREN | SW_INVALIDATE | SW_ERASE);
}

int CFormView::Impl::lineStep(int bar) const
{
    ::RECT unit{0, 0, 8, 8};
    ::MapDialogRect(hwnd, &unit);
    // Eight dialog units are one character height vertically and two average character widths
    // horizontally. At least one pixel, so that a line step always moves.
    return std::max(int(bar == SB_HORZ ? unit.right : unit.bottom), 1);
}

// Works out the position a scroll bar action asks for, starting from the bar's own state, and
// passes it to scrollTo with the other direction unchanged.
void CFormView::Impl::onScroll(int bar, int code, int thumb)
{
    ::SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_ALL;
    if (!::GetScrollInfo(hwnd, bar, &info))
        return;
    int pos = info.nPos;
    switch (code) {
    case SB_LINEUP:
        pos -= lineStep(bar);
        break;
    case SB_LINEDOWN:
        pos += lineStep(bar);
        break;
    case SB_PAGEUP:
        pos -= int(info.nPage);
        break;
    case SB_PAGEDOWN:
        pos += int(info.nPage);
        break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION:
        pos = thumb; // 16 bits: more than any form's size
        break;
    case SB_TOP:
        pos = info.nMin;
        break;
    case SB_BOTTOM:
        // This lies beyond the last reachable position; the clamp below brings it back to the one
        // that shows the form's end.
        pos = info.nMax;
        break;
    // Other codes, such as the end of a scroll action, ask for no movement.
    default:
        return;
    }
    // The last position is the one whose page ends at nMax. With a range of 0 to 399 and a page of
    // 393 that is 399 - 393 + 1 = 7. The inner max keeps the upper bound from falling below the
    // lower one, which std::clamp requires.
    pos = std::clamp(pos, info.nMin, std::max(info.nMin, info.nMax - int(info.nPage) + 1));
    if (bar == SB_HORZ)
        scrollTo(pos, scroll.y);
    else
        scrollTo(scroll.x, pos);
}

void CFormView::Impl::onMouseWheel(int delta)
{
    if (!(::GetWindowLongW(hwnd, GWL_STYLE) & WS_VSCROLL))
        return;
    // Three lines stand if the system setting cannot be read.
    UINT lines = 3;
    ::SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &lines, 0);
    // Fine wheels send parts of a notch, which are saved up until they make a whole one. Three
    // turns of 50 add up to 150: one notch of 120 is scrolled and 30 is kept. The division rounds
    // towards zero, so turning the other way works alike.
    wheelRest += delta;
    const int notches = wheelRest / WHEEL_DELTA;
    wheelRest -= notches * WHEEL_DELTA;
    if (!notches)
        return;
    int step = int(lines) * lineStep(SB_VERT);
    // This setting means one page a notch and is not a number of lines, so the step reckoned above
    // is replaced by the height of the client area.
    if (lines == WHEEL_PAGESCROLL) {
        ::RECT client{};
        ::GetClientRect(hwnd, &client);
        step = client.bottom;
    }
    // A positive turn, away from the user, goes towards the top of the form, hence the minus.
    scrollTo(scroll.x, int(scroll.y) - notches * step);
}

void CFormView::Impl::scrollIntoView(::HWND control)
{
    ::RECT client{}, rect{};
    ::GetClientRect(hwnd, &client);
    ::GetWindowRect(control, &rect);
    ::MapWindowPoints(nullptr, hwnd, reinterpret_cast<::POINT*>(&rect), 2);
    // Its far edge into view first, then its near edge, which wins where it does not fit.
    auto shift = [](LONG nearEdge, LONG farEdge, LONG size) {
        // In a client size of 200, a control from 180 to 230 needs 30. One from -20 to 10 needs
        // -20. One from 50 to 300 would need 100, but that would push its start out of view, so it
        // gets 50 and its start lands on the edge.
        LONG by = farEdge > size ? farEdge - size : 0;
        if (nearEdge - by < 0)
            by = nearEdge;
        return int(by);
    };
    const int dx = shift(rect.left, rect.right, client.right);
    const int dy = shift(rect.top, rect.bottom, client.bottom);
    // The edges were measured in the window as scrolled now, so the shift is added to the present
    // position.
    if (dx || dy)
        scrollTo(int(scroll.x) + dx, int(scroll.y) + dy);
}

::INT_PTR CALLBACK CFormView::Impl::dialogProc(::HWND hwnd, ::UINT message, ::WPARAM wParam, ::LPARAM lParam)
{
    // lParam is the Impl given to the creation call. It is stored in the window first, since every
    // later message finds its view through that slot.
    if (message == WM_INITDIALOG) {
        auto* impl = reinterpret_cast<Impl*>(lParam);
        ::SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
        // Set here and not after the creation call returns, so that initControls and the controls'
        // own methods already have a window to work with.
        impl->hwnd = hwnd;
        // The framework's dialog initialisation: the combo boxes' items, in order.
        for (const ComboItems& list : impl->dialogTemplate->comboItems) {
            // The widened text is a temporary that lasts until the message returns.
            for (const char* item : list.items)
                ::SendDlgItemMessageW(hwnd, list.id, CB_ADDSTRING, 0,
                                      reinterpret_cast<::LPARAM>(win32::widen(item).c_str()));
        }
        impl->initControls();
        return FALSE; // the focus is set when the window is activated, not here
    }
    auto* impl = reinterpret_cast<Impl*>(::GetWindowLongPtrW(hwnd, DWLP_USER));
    if (!impl)
        return FALSE; // before WM_INITDIALOG, or the view has gone: inert
    // The last message a window gets, with its child windows already destroyed. The view itself
    // lives on, and its methods then find no window.
    if (message == WM_NCDESTROY) {
        impl->releaseWindow();
        return FALSE;
    }
    switch (message) {
    case WM_SIZE:
        impl->updateScrollBars();
        return FALSE;
    case WM_HSCROLL:
    case WM_VSCROLL:
        if (lParam)
            return FALSE; // a scroll bar control's, not the form's own
        impl->onScroll(message == WM_HSCROLL ? SB_HORZ : SB_VERT, LOWORD(wParam), HIWORD(wParam));
        return TRUE;
    case WM_MOUSEWHEEL:
        impl->onMouseWheel(GET_WHEEL_DELTA_WPARAM(wParam));
        return TRUE;
    case WM_CTLCOLORSTATIC:
        // For this message the dialog procedure returns the brush itself; it does not go through
        // DWLP_MSGRESULT.
        return impl->staticColor(reinterpret_cast<::HDC>(wParam), reinterpret_cast<::HWND>(lParam));
    case WM_NOTIFY: {
        auto* header = reinterpret_cast<::NMHDR*>(lParam);
        ::LRESULT drawn = 0;
        // A dialog procedure's return value only says whether the message was handled; the answer
        // the list is waiting for goes into DWLP_MSGRESULT.
        if (header->code == NM_CUSTOMDRAW &&
            impl->customDraw(reinterpret_cast<::NMLVCUSTOMDRAW*>(lParam), drawn)) {
            ::SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, drawn);
            return TRUE;
        }
        // Other notifications go back to the dialog manager and do not reach the view's message
        // map.
        return FALSE;
    }
    default:
        break;
    }

    UINT code = 0;
    int id = 0;
    // A command carries its notification code and control number in wParam. For a timer tick or a
    // private message both stay 0, and the view reads wParam and lParam itself.
    if (message == WM_COMMAND) {
        code = HIWORD(wParam);
        id = LOWORD(wParam);
    } else if (message != WM_TIMER && (message < WM_USER || message > 0xBFFF)) {
        return FALSE; // the dialog manager's own
    }
    LRESULT result = 0;
    // The view has the first say; false means that it has no handler for the message, and only
    // then does the default below apply.
    if (!impl->view.OnWndMsg(message, code, id, wParam, lParam, result)) {
        // A dialog window's Esc and close box (IDCANCEL) hide it unless the view takes them.
        if (impl->dialog && message == WM_COMMAND && id == IDCANCEL) {
            ::ShowWindow(hwnd, SW_HIDE);
            return TRUE;
        }
        return FALSE;
    }
    ::SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, result);
    return TRUE;
}

// ---------------------------------------------------------------------------
// CFormView

CFormView::CFormView(int nIDTemplate) : m_nIDTemplate(nIDTemplate), m_impl(std::make_unique<Impl>(*this)) {}

// Destroys a window that is still there. The handle is copied first because releaseWindow clears
// it, and the object is detached before DestroyWindow so that the messages sent during destruction
// do not reach a half-destroyed view.
CFormView::~CFormView()
{
    if (::HWND hwnd = m_impl->hwnd) {
        m_impl->releaseWindow(); // inert from here on
        // The system lets only the thread that made a window destroy it.
        if (::GetWindowThreadProcessId(hwnd, nullptr) == ::GetCurrentThreadId())
            ::DestroyWindow(hwnd);
    }
}

HWND CFormView::GetSafeHwnd() const
{
    return reinterpret_cast<HWND>(m_impl->hwnd);
}

CWnd* CFormView::GetDlgItem(int nID) const
{
    auto it = m_impl->controls.find(nID);
    // A control that was never numbered in the template and one whose window has gone both give
    // nullptr.
    if (it == m_impl->controls.end() || !it->second->window())
        return nullptr;
    return it->second.get();
}

int CFormView::MessageBox(const std::string& text, const std::string& caption, UINT nType)
{
    return win32::showMessageBox(m_impl->hwnd, text,
                                 caption.empty() ? LoadString(AFX_IDS_APP_TITLE) : caption, nType, false);
}

UINT_PTR CFormView::SetTimer(UINT_PTR nIDEvent, UINT nElapse)
{
    // Without a window the system would start a timer that belongs to the thread, with a number of
    // its own choosing, and its ticks would not come to this view.
    if (!m_impl->hwnd)
        return 0;
    // The same number replaces the running timer; Windows clamps short periods.
    return ::SetTimer(m_impl->hwnd, nIDEvent, nElapse, nullptr);
}

bool CFormView::KillTimer(UINT_PTR nIDEvent)
{
    return m_impl->hwnd && ::KillTimer(m_impl->hwnd, nIDEvent) != 0;
}

CFrameWnd* CFormView::GetParentFrame() const
{
    // One object shared by all views without a frame; it is safe to share because its RecalcLayout
    // does nothing.
    static NullFrame nullFrame;
    return m_impl->frame ? m_impl->frame : &nullFrame;
}

// Resizes the top-level window by the difference between the view's client area and the form, so
// that the form just fits.
void CFormView::ResizeParentToFit(bool bShrinkOnly)
{
    ::HWND hwnd = m_impl->hwnd;
    if (!hwnd)
        return;
    ::HWND top = ::GetAncestor(hwnd, GA_ROOT);
    // A dialog window is its own root and has no parent to resize.
    if (!top || top == hwnd)
        return;
    RECT area{};
    ::GetClientRect(hwnd, &area);
    // How much the view is too large: a client width of 500 for a form of 400 gives 100, and the
    // frame becomes 100 narrower. A width of 350 gives -50, which widens the frame, or 0 when only
    // shrinking is allowed.
    int dx = (area.right - area.left) - m_impl->formSize.cx;
    int dy = (area.bottom - area.top) - m_impl->formSize.cy;
    if (bShrinkOnly) {
        dx = std::max(dx, 0);
        dy = std::max(dy, 0);
    }
    if (dx == 0 && dy == 0)
        return;
    RECT frame{};
    ::GetWindowRect(top, &frame);
    ::SetWindowPos(top, nullptr, 0, 0, frame.right - frame.left - dx, frame.bottom - frame.top - dy,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// ---------------------------------------------------------------------------
// Hosting

namespace {

// The list view's window class, registered before a template that has one is made.
void registerListViews(const DialogTemplate& dialogTemplate)
{
    // A dialog whose template names an unregistered class cannot be created, so this has to come
    // before the creation call.
    if (hasListView(dialogTemplate)) {
        const ::INITCOMMONCONTROLSEX classes{sizeof(::INITCOMMONCONTROLSEX), ICC_LISTVIEW_CLASSES};
        ::InitCommonControlsEx(&classes);
    }
}

// A dialog window made from the view's template taken as the view's: its size in
// pixels, its child windows and an object for each numbered control.
void adoptDialogWindow(CFormView& view, ::HWND hwnd, const DialogTemplate& dialogTemplate)
{
    CFormView::Impl* impl = view.impl();
    viewWindows().insert(hwnd);
    // The template's size is in dialog units, which depend on the dialog's font, so the window
    // must exist before they can be converted.
    RECT size{0, 0, dialogTemplate.cx, dialogTemplate.cy};
    ::MapDialogRect(hwnd, &size);
    impl->formSize = {size.right, size.bottom};
    // Follows the sibling order, in which the dialog manager placed the controls as it made them
    // from the template. Controls without a number of their own are included.
    for (::HWND child = ::GetWindow(hwnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT))
        impl->windows.push_back(child);
    for (const ControlTemplate& control : dialogTemplate.controls) {
        // -1 is the number shared by controls the program does not address, so it cannot stand for
        // one of them.
        if (control.id == -1)
            continue;
        // An object left from an earlier window is kept, so that pointers handed out by GetDlgItem
        // stay valid when the view gets a new window.
        auto& wnd = impl->controls[control.id];
        if (!wnd)
            wnd = std::make_unique<ControlWnd>(view, control.id, control.kind);
    }
}

} // namespace

namespace win32 {

Window createViewWindow(CFormView& view, Window parent, CFrameWnd* frame)
{
    CFormView::Impl* impl = view.impl();
    // A view has at most one window: asking again returns the one it has.
    if (impl->hwnd)
        return impl->hwnd;
    const DialogTemplate* dialogTemplate = findDialogTemplate(view.GetTemplateId());
    if (!dialogTemplate || !parent)
        return nullptr;
    CREATESTRUCT cs;
    cs.style = WS_CHILD | WS_VISIBLE | WS_BORDER;
    // The view can refuse its window here, before anything has been set up that would need
    // undoing.
    if (!view.PreCreateWindow(cs))
        return nullptr;

    registerListViews(*dialogTemplate);
    const std::vector<std::uint8_t> bytes = buildDialogTemplate(*dialogTemplate);
    // These must be in place before the call below, which runs WM_INITDIALOG before it returns.
    impl->dialogTemplate = dialogTemplate;
    impl->frame = frame;
    ::HWND hwnd = ::CreateDialogIndirectParamW(
        ::GetModuleHandleW(nullptr), reinterpret_cast<LPCDLGTEMPLATEW>(bytes.data()), parent,
        &CFormView::Impl::dialogProc, reinterpret_cast<::LPARAM>(impl));
    if (!hwnd) {
        // WM_INITDIALOG may already have stored a handle even though the creation failed in the
        // end.
        impl->hwnd = nullptr;
        return nullptr;
    }
    adoptDialogWindow(view, hwnd, *dialogTemplate);

    // The view's border becomes a sunken client edge, as a form view's does.
    ::SetWindowLongPtrW(hwnd, GWL_EXSTYLE, ::GetWindowLongPtrW(hwnd, GWL_EXSTYLE) | WS_EX_CLIENTEDGE);
    // The form's size is that of the client area, so the window is made larger by the borders its
    // styles bring.
    RECT outer{0, 0, impl->formSize.cx, impl->formSize.cy};
    ::AdjustWindowRectEx(&outer, static_cast<DWORD>(::GetWindowLongPtrW(hwnd, GWL_STYLE)), FALSE,
                         static_cast<DWORD>(::GetWindowLongPtrW(hwnd, GWL_EXSTYLE)));
    ::SetWindowPos(hwnd, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
                   SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED | SWP_SHOWWINDOW);
    // Runs once the form's size and the window's first size are both known; the messages during
    // creation came too early for that.
    impl->updateScrollBars();
    return hwnd;
}

Window createDialogWindow(CFormView& view, Window owner, CFrameWnd* frame)
{
    CFormView::Impl* impl = view.impl();
    if (impl->hwnd)
        return impl->hwnd;
    const DialogTemplate* dialogTemplate = findDialogTemplate(view.GetTemplateId());
    if (!dialogTemplate)
        return nullptr;
    CREATESTRUCT cs;
    cs.style = dialogTemplate->style & ~WS_VISIBLE;
    if (!view.PreCreateWindow(cs))
        return nullptr;
    registerListViews(*dialogTemplate);
    // The template's own style, never shown before the shell shows it, never a child.
    DialogTemplate popup = *dialogTemplate;
    // Changed in a copy, because the template table's own entry must stay as it is.
    popup.style = (popup.style & ~(WS_VISIBLE | WS_CHILD)) | WS_POPUP;
    const std::vector<std::uint8_t> bytes = buildDialogTemplate(popup);
    // Points to the table's entry and not to popup, which ends with this function while the view
    // keeps the pointer.
    impl->dialogTemplate = dialogTemplate;
    impl->frame = frame;
    // Tells dialogProc that IDCANCEL may hide this window; a view inside a frame must not vanish
    // on Esc.
    impl->dialog = true;
    ::HWND hwnd = ::CreateDialogIndirectParamW(
        ::GetModuleHandleW(nullptr), reinterpret_cast<LPCDLGTEMPLATEW>(bytes.data()), owner,
        &CFormView::Impl::dialogProc, reinterpret_cast<::LPARAM>(impl));
    if (!hwnd) {
        impl->hwnd = nullptr;
        impl->dialog = false;
        return nullptr;
    }
    adoptDialogWindow(view, hwnd, *dialogTemplate);
    return hwnd;
}

Window viewWindow(const CFormView& view)
{
    return view.impl()->hwnd;
}

Window controlWindow(const CFormView& view, int id)
{
    auto& controls = view.impl()->controls;
    auto it = controls.find(id);
    return it == controls.end() ? nullptr : it->second->window();
}

std::vector<Window> templateWindows(const CFormView& view)
{
    std::vector<Window> windows;
    for (::HWND w : view.impl()->windows) {
        // Windows destroyed since the form was made are left out; the rest keep the template's
        // order.
        if (::IsWindow(w))
            windows.push_back(w);
    }
    return windows;
}

Size formSizePixels(const CFormView& view)
{
    return view.impl()->formSize;
}

// Called with a message before it is dispatched, to give the dialog keys of a view their effect.
// True means that the message has been dealt with and must not be dispatched again.
bool preTranslateMessage(tagMSG* message)
{
    if (message->message < WM_KEYFIRST || message->message > WM_KEYLAST)
        return false;
    // Climbs from the window the key is meant for to the nearest view window above it, since the
    // focus may be in a control or in a control's own child.
    for (::HWND w = message->hwnd; w; w = ::GetParent(w)) {
        if (!viewWindows().count(w))
            continue;
        const ::HWND before = ::GetFocus();
        const bool handled = ::IsDialogMessageW(w, message) != 0;
        // A control that Tab or an arrow key reached is scrolled into view.
        const ::HWND focus = ::GetFocus();
        // Read after the key was handled, which may have closed the view; the slot is then empty
        // and nothing is scrolled.
        auto* impl = reinterpret_cast<CFormView::Impl*>(::GetWindowLongPtrW(w, DWLP_USER));
        if (impl && focus != before && focus && ::IsChild(w, focus)) {
            ::HWND control = focus;
            // Climbs to the view's direct child, so that the whole control is shown. IsChild has
            // established that w is among the ancestors, so the loop ends.
            while (::GetParent(control) != w) // a combo box's edit: the combo box
                control = ::GetParent(control);
            impl->scrollIntoView(control);
        }
        return handled;
    }
    return false;
}

} // namespace win32

} // namespace fw
