// The toolkit side of a form view: the view's window, its form and controls.
#pragma once

#include "framework/src/common/policy.h"
#include "fw/dialog_template.h"
#include "fw/formview.h"
#include "fw/hooks.h"

#include <QPointer>
#include <QScrollArea>
#include <QSize>
#include <QString>

#include <map>
#include <memory>
#include <string>
#include <vector>

class QTimer;

namespace fw {

class ViewWindow;

// The framework's UTF-8 text as the toolkit's.
inline QString toQString(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A control reached by number. Owned by the view for the view's whole life, so
// a pointer handed out never dangles; it does nothing once its widget is gone.
class ControlWnd final : public CWnd
{
public:
    ControlWnd(int id, ControlKind kind) : m_id(id), m_kind(kind) {}

    int GetDlgCtrlID() const override { return m_id; }
    bool EnableWindow(bool enable = true) override;
    bool IsWindowEnabled() const override;
    void ShowWindow(bool show) override;
    bool IsWindowVisible() const override;
    void SetWindowText(const std::string& text) override;
    std::string GetWindowText() const override;
    void SetFocus() override;
    void SetSel(int start, int end) override;
    int GetCheck() const override;
    void SetCheck(int state) override;
    int GetCurSel() const override;
    int SetCurSel(int index) override;
    int GetItemCount() const override;
    int InsertItem(int index, const std::string& text) override;
    bool SetItemText(int item, int subItem, const std::string& text) override;
    std::string GetItemText(int item, int subItem) const override;
    bool DeleteAllItems() override;
    void EnsureVisible(int item) override;
    void SetTextColor(COLORREF color) override;
    void SetItemTextColor(int item, COLORREF color) override;

    ControlKind kind() const { return m_kind; }
    QWidget* widget() const { return m_widget.data(); }
    void setWidget(QWidget* widget) { m_widget = widget; }

private:
    const int m_id;
    const ControlKind m_kind;
    QPointer<QWidget> m_widget;
};

struct CFormView::Impl
{
    explicit Impl(CFormView& view) : view(view) {}

    CFormView& view;
    const DialogTemplate* dialogTemplate = nullptr;
    ViewWindow* window = nullptr; // cleared when the window goes
    QWidget* form = nullptr;      // the template's controls live here
    HWND hwnd = nullptr;
    QSize formSize; // the template's size in pixels
    std::map<int, std::unique_ptr<ControlWnd>> controls;
    std::vector<QPointer<QWidget>> widgets; // template order
    std::map<UINT_PTR, QTimer*> timers;

    // The window is going (or the view is): forget it, stop the timers.
    void releaseWindow();
};

// The view's window: a scroll area with a sunken edge around the form, as a
// form view is a scroll view of the template's size.
class ViewWindow final : public QScrollArea
{
public:
    explicit ViewWindow(CFormView& view, QWidget* parent);
    ~ViewWindow() override;

    CFormView* view() const { return m_view; }
    void detachView() { m_view = nullptr; }

    // false when the view's message map did not take the message.
    bool dispatch(UINT message, UINT code, int id, WPARAM wParam, LPARAM lParam);

    // A window of its own (createDialogWindow): titled, fixed at the form's size.
    void makeDialog(const QString& title, const QSize& size);
    bool isDialog() const { return m_dialog; }
    // The close box or Esc of a dialog window: IDCANCEL to the view, else hidden.
    void cancel();

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    CFormView* m_view;
    bool m_dialog = false;
};

// The event that carries a posted message to its window.
int postedMessageEventType();
// The message an event carries; false for any other event.
bool postedMessage(const QEvent* event, UINT& message, WPARAM& wParam, LPARAM& lParam);

// The live windows by handle, for posting from any thread.
HWND registerWindow(QObject* receiver);
void unregisterWindow(HWND hwnd);

// The message boxes of the view and of the application, through the test hook
// when one is set.
int showMessageBox(QWidget* parent, const std::string& text, const std::string& caption, UINT type,
                   bool fromApplication);

} // namespace fw
