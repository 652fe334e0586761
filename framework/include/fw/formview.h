// A form: a window built from a dialog template, its controls reached by number,
// data exchange between controls and members, timers and posted messages.
#pragma once

#include "fw/messagemap.h"
#include "fw/types.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace fw {

class CFormView;

// A child control, reached by number.
class CWnd
{
public:
    virtual ~CWnd() = default;
    virtual int GetDlgCtrlID() const = 0;
    virtual bool EnableWindow(bool enable = true) = 0; // returns whether it was disabled before
    virtual bool IsWindowEnabled() const = 0;
    virtual void ShowWindow(bool show) = 0;
    virtual bool IsWindowVisible() const = 0;
    virtual void SetWindowText(const std::string& text) = 0; // UTF-8
    virtual std::string GetWindowText() const = 0;
    virtual void SetFocus() = 0;
    // Edits: select characters start..end (end -1: to the end).
    virtual void SetSel(int start, int end) = 0;
    // Check boxes (BM_GETCHECK / BM_SETCHECK).
    virtual int GetCheck() const = 0;
    virtual void SetCheck(int state) = 0;
    // Combo boxes (CB_GETCURSEL / CB_SETCURSEL): -1 (CB_ERR) for no selection.
    virtual int GetCurSel() const = 0;
    virtual int SetCurSel(int index) = 0;
    // List views: rows (items) of texts, one for each column (sub-item 0 is the
    // first column). A control that is no list view has no rows.
    virtual int GetItemCount() const = 0;
    // Inserts a row at index (clamped to the rows there are) with its first
    // column's text; the row's index, or -1.
    virtual int InsertItem(int index, const std::string& text) = 0;
    virtual bool SetItemText(int item, int subItem, const std::string& text) = 0;
    virtual std::string GetItemText(int item, int subItem) const = 0;
    virtual bool DeleteAllItems() = 0;
    // Scrolls the list so that the row shows.
    virtual void EnsureVisible(int item) = 0;
    // The colour of a static's text, or of a list row's texts; CLR_DEFAULT: the
    // system's own.
    virtual void SetTextColor(COLORREF color) = 0;
    virtual void SetItemTextColor(int item, COLORREF color) = 0;
};

// The frame that holds a view.
class CFrameWnd
{
public:
    virtual ~CFrameWnd() = default;
    virtual void RecalcLayout() = 0;
    // The status bar's message pane; an empty text shows the idle prompt. A frame
    // without a status bar ignores it.
    virtual void SetMessageText(const std::string& text) { (void)text; }
};

// The direction and state of one data exchange.
class CDataExchange
{
public:
    CDataExchange(CFormView* pDlgWnd, bool bSaveAndValidate) : m_pDlgWnd(pDlgWnd), m_bSaveAndValidate(bSaveAndValidate)
    {
    }
    CFormView* const m_pDlgWnd;
    const bool m_bSaveAndValidate; // true: controls to members
    bool m_bFailed = false;        // set by a binding that failed; the later ones do nothing
};

void DDX_Check(CDataExchange* pDX, int nIDC, std::int32_t& value);
void DDX_Text(CDataExchange* pDX, int nIDC, std::string& value);
void DDX_Text(CDataExchange* pDX, int nIDC, std::uint64_t& value);
void DDX_Text(CDataExchange* pDX, int nIDC, std::atomic<std::uint64_t>& value);
void DDX_CBIndex(CDataExchange* pDX, int nIDC, std::int32_t& index);

struct CREATESTRUCT
{
    std::uint32_t style = 0;
    std::uint32_t exStyle = 0;
};

class CFormView
{
public:
    explicit CFormView(int nIDTemplate);
    virtual ~CFormView();
    CFormView(const CFormView&) = delete;
    CFormView& operator=(const CFormView&) = delete;

    int GetTemplateId() const { return m_nIDTemplate; }

    // Null until the window exists (and after it is gone).
    HWND GetSafeHwnd() const;
    CWnd* GetDlgItem(int nID) const;

    // true: controls to members; false: members to controls. false when a
    // binding failed (the engineer has been told).
    bool UpdateData(bool bSaveAndValidate = true);

    // The view's own message box: caption the application title, owned by the view.
    int MessageBox(const std::string& text, const std::string& caption = {}, UINT nType = MB_OK);

    // Starts or replaces timer nIDEvent; each tick reaches the message map as WM_TIMER.
    UINT_PTR SetTimer(UINT_PTR nIDEvent, UINT nElapse);
    bool KillTimer(UINT_PTR nIDEvent);

    // Never null: a view outside any frame gets a frame that does nothing.
    CFrameWnd* GetParentFrame() const;
    // Shrinks (bShrinkOnly) or fits the parent frame so that the view's area equals the form.
    void ResizeParentToFit(bool bShrinkOnly = true);

    // Framework entry points, called on the user-interface thread.
    virtual void OnInitialUpdate(); // members to controls, then the default update
    virtual bool PreCreateWindow(CREATESTRUCT& cs);
    virtual void OnTimer(UINT_PTR nIDEvent); // default processing: nothing

    // Routes a message through the message map; false when no entry takes it.
    virtual bool OnWndMsg(UINT message, UINT code, int id, WPARAM wParam, LPARAM lParam, LRESULT& result);

    struct Impl; // the toolkit side of the window
    Impl* impl() const { return m_impl.get(); }

    virtual const MessageMapBase* GetMessageMap() const;

protected:
    virtual void DoDataExchange(CDataExchange* pDX);

private:
    const int m_nIDTemplate;
    std::unique_ptr<Impl> m_impl;
};

} // namespace fw
