// The parts of a form view that every backend shares: message-map routing, the
// default overrides and data exchange, which reaches the controls only through
// CWnd.
#include "fw/app.h"
#include "fw/formview.h"
#include "fw/strings.h"

#include <string>

namespace fw {

bool CFormView::UpdateData(bool bSaveAndValidate)
{
    CDataExchange dx(this, bSaveAndValidate);
    DoDataExchange(&dx);
    return !dx.m_bFailed;
}

void CFormView::DoDataExchange(CDataExchange*) {}

void CFormView::OnInitialUpdate()
{
    UpdateData(false);
    // The scroll view's own initial update has nothing to do here.
}

bool CFormView::PreCreateWindow(CREATESTRUCT&)
{
    return true;
}

void CFormView::OnTimer(UINT_PTR) {}

bool CFormView::OnWndMsg(UINT message, UINT code, int id, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    const MessageMapBase* map = GetMessageMap();
    return map && map->dispatch(*this, message, code, id, wParam, lParam, result);
}

const MessageMapBase* CFormView::GetMessageMap() const
{
    static const MessageMap<CFormView> emptyMap{};
    return &emptyMap;
}

// ---------------------------------------------------------------------------
// Data exchange

namespace {

CWnd* prepareControl(CDataExchange* pDX, int nIDC)
{
    if (pDX->m_bFailed)
        return nullptr; // an earlier binding failed: the later ones do nothing
    return pDX->m_pDlgWnd->GetDlgItem(nIDC);
}

void setTextIfChanged(CWnd* control, const std::string& text)
{
    if (control->GetWindowText() != text)
        control->SetWindowText(text);
}

// "%I64u" as the C library's formatted input reads it: leading white space,
// an optional sign (a minus negates modulo 2^64), then decimal digits up to the
// first other character; wraps past 64 bits. false when no digit can be read.
bool scanUnsigned64(const std::string& text, std::uint64_t& value)
{
    // The "C" locale's classes, whatever locale the process runs in.
    auto isBlank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    const std::string head = text.substr(0, 63);
    std::size_t i = 0;
    while (i < head.size() && isBlank(head[i]))
        ++i;
    bool negative = false;
    if (i < head.size() && (head[i] == '+' || head[i] == '-')) {
        negative = head[i] == '-';
        ++i;
    }
    if (i >= head.size() || !isDigit(head[i]))
        return false;
    std::uint64_t result = 0;
    for (; i < head.size() && isDigit(head[i]); ++i)
        result = result * 10 + static_cast<std::uint64_t>(head[i] - '0');
    value = negative ? 0 - result : result;
    return true;
}

void failUnsigned(CDataExchange* pDX, CWnd* control)
{
    AfxMessageBox(LoadString(AFX_IDP_PARSE_UINT), MB_OK);
    control->SetFocus();
    control->SetSel(0, -1);
    pDX->m_bFailed = true;
}

std::string formatUnsigned64(std::uint64_t value)
{
    return std::to_string(value);
}

} // namespace

void DDX_Check(CDataExchange* pDX, int nIDC, std::int32_t& value)
{
    CWnd* control = prepareControl(pDX, nIDC);
    if (!control)
        return;
    if (pDX->m_bSaveAndValidate) {
        value = control->GetCheck();
    } else {
        if (value < 0 || value > 2)
            value = 0;
        control->SetCheck(value);
    }
}

void DDX_Text(CDataExchange* pDX, int nIDC, std::string& value)
{
    CWnd* control = prepareControl(pDX, nIDC);
    if (!control)
        return;
    if (pDX->m_bSaveAndValidate)
        value = control->GetWindowText();
    else
        setTextIfChanged(control, value);
}

namespace {

// Both unsigned 64-bit exchanges: the member is read and written only through
// load and store, so that a member shared with another thread stays atomic.
template <class Load, class Store>
void exchangeUnsigned64(CDataExchange* pDX, int nIDC, Load load, Store store)
{
    CWnd* control = prepareControl(pDX, nIDC);
    if (!control)
        return;
    if (pDX->m_bSaveAndValidate) {
        std::uint64_t scanned = 0;
        if (scanUnsigned64(control->GetWindowText(), scanned))
            store(scanned);
        else
            failUnsigned(pDX, control);
    } else {
        setTextIfChanged(control, formatUnsigned64(load()));
    }
}

} // namespace

void DDX_Text(CDataExchange* pDX, int nIDC, std::uint64_t& value)
{
    exchangeUnsigned64(
        pDX, nIDC, [&] { return value; }, [&](std::uint64_t v) { value = v; });
}

void DDX_Text(CDataExchange* pDX, int nIDC, std::atomic<std::uint64_t>& value)
{
    exchangeUnsigned64(
        pDX, nIDC, [&] { return value.load(); }, [&](std::uint64_t v) { value.store(v); });
}

void DDX_CBIndex(CDataExchange* pDX, int nIDC, std::int32_t& index)
{
    CWnd* control = prepareControl(pDX, nIDC);
    if (!control)
        return;
    if (pDX->m_bSaveAndValidate)
        index = control->GetCurSel();
    else
        control->SetCurSel(index);
}

} // namespace fw
