// Form views: the window built from a template, message routing, timers, data
// exchange and the frame around the view.
#include "framework/src/qt/form_window.h"

#include "fw/app.h"
#include "fw/qt/form_host.h"
#include "fw/strings.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QEvent>
#include <QKeyEvent>
#include <QLayout>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace fw {

namespace {

// The form: fixed at the template's size. Tab and Shift+Tab cycle through its
// tab stops in template order, as in a dialog. Enter presses the template's
// default button (or, on a form that has one, the push button that has the
// focus); on a form without one it does nothing. Esc closes a dialog window as
// its close box does, and does nothing on a form in a frame.
class FormWidget final : public QWidget
{
public:
    // The form starts without a parent and is handed to the window by setWidget. The reference
    // stays valid because ViewWindow's destructor deletes the form itself.
    FormWidget(ViewWindow& window) : QWidget(nullptr), m_window(window) {}

    std::vector<QWidget*> tabStops; // in template order
    QPushButton* defaultButton = nullptr;

protected:
    // Searches the tab stops in a circle from the focused one and gives the focus to the first
    // that can take it now. The checks run at each key press because controls can be disabled or
    // hidden at any time.
    bool focusNextPrevChild(bool next) override
    {
        if (tabStops.empty())
            return QWidget::focusNextPrevChild(next);
        QWidget* current = focusWidget();
        // Focus on a child inside a tab stop counts as focus on the stop itself.
        auto isCurrent = [current](QWidget* w) {
            return current && (w == current || w->isAncestorOf(current));
        };
        const auto count = static_cast<std::ptrdiff_t>(tabStops.size());
        auto at = std::find_if(tabStops.begin(), tabStops.end(), isCurrent);
        // Without a current stop the search starts just outside the list, so the first step lands
        // on the first stop going forward or on the last going backward.
        std::ptrdiff_t index = at == tabStops.end() ? (next ? -1 : count) : at - tabStops.begin();
        for (std::ptrdiff_t step = 0; step < count; ++step) {
            // The added count keeps the remainder from being negative: with 3 stops, going back
            // from 0 gives (-1 + 3) % 3 = 2, and going forward from 2 gives 0.
            index = ((next ? index + 1 : index - 1) % count + count) % count;
            QWidget* candidate = tabStops[static_cast<std::size_t>(index)];
            if (candidate->isEnabled() && candidate->isVisible() &&
                (candidate->focusPolicy() & Qt::TabFocus)) {
                candidate->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
                return true;
            }
        }
        return false;
    }

    void keyPressEvent(QKeyEvent* event) override
    {
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Accepting the key keeps it from travelling on to the parent widgets, even when no
            // button is pressed.
            event->accept();
            // click() emits the same signal as the mouse, so Enter reaches the view as the
            // button's WM_COMMAND.
            if (QPushButton* button = buttonForEnter())
                button->click();
            return;
        case Qt::Key_Escape:
            event->accept();
            if (m_window.isDialog())
                m_window.cancel();
            return;
        default:
            QWidget::keyPressEvent(event);
        }
    }

private:
    // The focused push button goes before the default one. If the chosen button is disabled or
    // hidden the result is null; a disabled focused button does not fall back to the default.
    QPushButton* buttonForEnter() const
    {
        if (!defaultButton)
            return nullptr;
        auto* focused = qobject_cast<QPushButton*>(focusWidget());
        QPushButton* button = focused && isAncestorOf(focused) ? focused : defaultButton;
        return button->isEnabled() && button->isVisible() ? button : nullptr;
    }

    ViewWindow& m_window;
};

// Stands in when no frame surrounds a view, so callers of GetParentFrame get an object they can
// call without a null test.
class NullFrame final : public CFrameWnd
{
public:
    void RecalcLayout() override {}
};

} // namespace

// ---------------------------------------------------------------------------
// The view's window

ViewWindow::ViewWindow(CFormView& view, QWidget* parent) : QScrollArea(parent), m_view(&view)
{
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setFocusPolicy(Qt::NoFocus);
    // The form keeps its template size; a smaller window scrolls it instead of squeezing it.
    setWidgetResizable(false);
}

// Runs when the window goes before its view. The link is cut first, so a message sent during the
// teardown is not dispatched, and the view then forgets its widgets, timers and handle.
ViewWindow::~ViewWindow()
{
    if (m_view) {
        CFormView::Impl* impl = m_view->impl();
        m_view = nullptr;
        impl->releaseWindow();
    }
    // The controls go first, while this window is still whole.
    delete takeWidget();
}

// The result tells whether the view handled the message; the handler's LRESULT is dropped. After
// detachView nothing is handled any more.
bool ViewWindow::dispatch(UINT message, UINT code, int id, WPARAM wParam, LPARAM lParam)
{
    if (!m_view)
        return false;
    LRESULT result = 0;
    return m_view->OnWndMsg(message, code, id, wParam, lParam, result);
}

void ViewWindow::makeDialog(const QString& title, const QSize& size)
{
    m_dialog = true;
    // Changing the window flags hides the window, so the caller has to show it afterwards.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setWindowTitle(title);
    setFrameStyle(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Without a frame or scroll bars the viewport equals the window, so the form's size fits
    // exactly.
    setFixedSize(size);
}

void ViewWindow::cancel()
{
    // As a dialog's Cancel: the view's own handler, else the window hides.
    if (!dispatch(WM_COMMAND, BN_CLICKED, IDCANCEL, (static_cast<WPARAM>(BN_CLICKED) << 16) | IDCANCEL, 0))
        hide();
}

void ViewWindow::closeEvent(QCloseEvent* event)
{
    if (!m_dialog) {
        QScrollArea::closeEvent(event);
        return;
    }
    // The event is refused so that Qt does not close the window itself; cancel lets the view
    // decide first.
    event->ignore();
    cancel();
}

bool ViewWindow::event(QEvent* event)
{
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    if (postedMessage(event, message, wParam, lParam)) {
        // A posted command carries its code in the high word and its control number in the low
        // word: 0x000103E9 is code 1 from control 1001. Other messages have neither.
        if (message == WM_COMMAND)
            dispatch(message, static_cast<UINT>((wParam >> 16) & 0xFFFF), static_cast<int>(wParam & 0xFFFF),
                     wParam, lParam);
        else
            dispatch(message, 0, 0, wParam, lParam);
        // A posted message ends here even if the view has no handler for it.
        return true;
    }
    return QScrollArea::event(event);
}

// Called by whichever destructor runs first, the window's or the view's. The ControlWnd objects
// stay in the map and lose only their widgets, so pointers from GetDlgItem remain valid and their
// calls do nothing.
void CFormView::Impl::releaseWindow()
{
    for (auto& [id, timer] : timers) {
        timer->stop();
        // Deletion is put off because this may run inside the timer's own tick.
        timer->deleteLater();
    }
    timers.clear();
    if (hwnd)
        unregisterWindow(hwnd);
    hwnd = nullptr;
    for (auto& [id, control] : controls)
        control->setWidget(nullptr);
    widgets.clear();
    window = nullptr;
    form = nullptr;
}

// ---------------------------------------------------------------------------
// CFormView

CFormView::CFormView(int nIDTemplate) : m_nIDTemplate(nIDTemplate), m_impl(std::make_unique<Impl>(*this)) {}

// The window is not deleted here and may outlive the view. It must be detached, or its destructor
// would later use the view's freed data.
CFormView::~CFormView()
{
    if (ViewWindow* window = m_impl->window) {
        window->detachView();
        m_impl->releaseWindow();
    }
}

HWND CFormView::GetSafeHwnd() const
{
    return m_impl->hwnd;
}

// Null before the window is created, after it is gone, and for controls with number -1, which are
// not entered in the map.
CWnd* CFormView::GetDlgItem(int nID) const
{
    auto it = m_impl->controls.find(nID);
    if (it == m_impl->controls.end() || !it->second->widget())
        return nullptr;
    return it->second.get();
}

int CFormView::MessageBox(const std::string& text, const std::string& caption, UINT nType)
{
    return showMessageBox(m_impl->window, text, caption.empty() ? LoadString(AFX_IDS_APP_TITLE) : caption,
                          nType, false);
}

// Returns 0 when there is no window to own the timer, otherwise the caller's own number. A tick
// reaches the view as WM_TIMER with that number in wParam.
UINT_PTR CFormView::SetTimer(UINT_PTR nIDEvent, UINT nElapse)
{
    ViewWindow* window = m_impl->window;
    if (!window)
        return 0;
    constexpr UINT kMinimumPeriod = 10; // as Windows clamps it
    // The upper bound is the largest int, which is what QTimer takes; a period of 0 becomes 10
    // milliseconds.
    const int period = static_cast<int>(std::clamp<UINT>(nElapse, kMinimumPeriod, 0x7FFFFFFF));
    // A new number gets a null entry here, filled in below. A known number keeps its timer and its
    // connection, so a tick is not delivered twice.
    QTimer*& timer = m_impl->timers[nIDEvent];
    if (!timer) {
        timer = new QTimer(window);
        QObject::connect(timer, &QTimer::timeout, window,
                         [window, nIDEvent] { window->dispatch(WM_TIMER, 0, 0, nIDEvent, 0); });
    }
    timer->start(period); // the same number restarts the timer with the new period
    return nIDEvent;
}

bool CFormView::KillTimer(UINT_PTR nIDEvent)
{
    auto it = m_impl->timers.find(nIDEvent);
    if (it == m_impl->timers.end())
        return false;
    it->second->stop();
    it->second->deleteLater(); // may be inside its own tick
    // With the entry gone, a later SetTimer with this number makes a new timer instead of reusing
    // the one about to be deleted.
    m_impl->timers.erase(it);
    return true;
}

// Climbs the parents to the nearest widget that is also a CFrameWnd, starting above the view's own
// window. The result is never null.
CFrameWnd* CFormView::GetParentFrame() const
{
    static NullFrame nullFrame;
    for (QWidget* w = m_impl->window ? m_impl->window->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (auto* frame = dynamic_cast<CFrameWnd*>(w))
            return frame;
    }
    return &nullFrame;
}

void CFormView::ResizeParentToFit(bool bShrinkOnly)
{
    ViewWindow* window = m_impl->window;
    if (!window)
        return;
    QWidget* top = window->window();
    // Applies pending layout changes first; otherwise the measurement below could see an outdated
    // size.
    if (top->layout())
        top->layout()->activate();
    // This is the viewport's size without scroll bars, so bars that are showing now do not distort
    // the difference. An area of 500 by 400 around a form of 420 by 300 makes the top window 80
    // narrower and 100 lower.
    const QSize area = window->maximumViewportSize();
    int dx = area.width() - m_impl->formSize.width();
    int dy = area.height() - m_impl->formSize.height();
    if (bShrinkOnly) {
        // A negative difference would enlarge the window, which shrinking only must not do.
        dx = std::max(dx, 0);
        dy = std::max(dy, 0);
    }
    if (dx != 0 || dy != 0)
        top->resize(top->width() - dx, top->height() - dy);
}

// ---------------------------------------------------------------------------
// Hosting

QWidget* createViewWindow(CFormView& view, QWidget* parent)
{
    // A view has at most one window: a second call returns the existing one and ignores the parent
    // given.
    CFormView::Impl* impl = view.impl();
    if (impl->window)
        return impl->window;
    const DialogTemplate* dialogTemplate = findDialogTemplate(view.GetTemplateId());
    if (!dialogTemplate)
        return nullptr;
    CREATESTRUCT cs;
    cs.style = WS_CHILD | WS_VISIBLE | WS_BORDER;
    // The view can refuse here, before any widget exists, so there is nothing to undo.
    if (!view.PreCreateWindow(cs))
        return nullptr;

    auto* window = new ViewWindow(view, parent);
    auto* form = new FormWidget(*window);
    form->setAutoFillBackground(true);
    const std::vector<TemplateControl> controls = createTemplateControls(*dialogTemplate, form);
    // createTemplateControls has set the form's font, so the units must be taken after it. With
    // base units of 6 by 13, a template of 200 by 100 becomes 300 by 163 pixels.
    const QSize units = dialogBaseUnits(form->font());
    const QSize size = mapDialogRect(units, QRect(0, 0, dialogTemplate->cx, dialogTemplate->cy)).size();
    form->setFixedSize(size);
    window->setWidget(form);

    impl->dialogTemplate = dialogTemplate;
    impl->window = window;
    impl->form = form;
    impl->formSize = size;
    impl->widgets.clear();
    for (const TemplateControl& c : controls) {
        impl->widgets.emplace_back(c.widget);
        // Controls with WS_TABSTOP have this policy bit; those that take focus by click only are
        // left out of the Tab cycle.
        if (c.widget->focusPolicy() & Qt::TabFocus)
            form->tabStops.push_back(c.widget);
        if (auto* button = qobject_cast<QPushButton*>(c.widget); button && button->isDefault())
            form->defaultButton = button;
        // Number -1 marks controls that are not addressed by number. They are already in the
        // widget list but get no ControlWnd.
        if (c.control->id == -1)
            continue;
        // An entry left from an earlier window is reused, so pointers handed out then work again
        // with the new widget.
        auto& control = impl->controls[c.control->id];
        if (!control)
            control = std::make_unique<ControlWnd>(c.control->id, c.control->kind);
        control->setWidget(c.widget);
        // Covers push buttons and check boxes alike. The number is copied into the lambda because
        // the list of controls ends with this function.
        if (auto* button = qobject_cast<QAbstractButton*>(c.widget)) {
            const int id = c.control->id;
            QObject::connect(button, &QAbstractButton::clicked, window, [window, id] {
                window->dispatch(WM_COMMAND, BN_CLICKED, id,
                                 (static_cast<WPARAM>(BN_CLICKED) << 16) | (id & 0xFFFF), 0);
            });
        }
    }
    // Registered last, so a posted message can find the window only once its controls are in
    // place.
    impl->hwnd = registerWindow(window);
    return window;
}

QWidget* createDialogWindow(CFormView& view, QWidget* owner)
{
    // An existing window is returned as it is, even if it was not created as a dialog.
    if (view.impl()->window)
        return view.impl()->window;
    QWidget* window = createViewWindow(view, owner);
    if (!window)
        return nullptr;
    const DialogTemplate* dialogTemplate = view.impl()->dialogTemplate;
    static_cast<ViewWindow*>(window)->makeDialog(
        QString::fromUtf8(dialogTemplate->caption ? dialogTemplate->caption : ""), view.impl()->formSize);
    return window;
}

QWidget* viewWindow(const CFormView& view)
{
    return view.impl()->window;
}

QWidget* formWidget(const CFormView& view)
{
    return view.impl()->form;
}

// Null both for an unknown number and for a control whose widget is gone.
QWidget* controlWidget(const CFormView& view, int id)
{
    auto& controls = view.impl()->controls;
    auto it = controls.find(id);
    return it == controls.end() ? nullptr : it->second->widget();
}

// Keeps the template's order but leaves out destroyed widgets, so a position in the result need
// not match the one in the template.
std::vector<QWidget*> templateWidgets(const CFormView& view)
{
    std::vector<QWidget*> widgets;
    for (const QPointer<QWidget>& w : view.impl()->widgets) {
        if (w)
            widgets.push_back(w);
    }
    return widgets;
}

// Without a form the size is worked out from the template and its font, by the same steps as in
// createViewWindow, so it can be asked for before the window exists. An unknown template gives an
// invalid QSize.
QSize formSizePixels(const CFormView& view)
{
    if (view.impl()->form)
        return view.impl()->formSize;
    const DialogTemplate* dialogTemplate = findDialogTemplate(view.GetTemplateId());
    if (!dialogTemplate)
        return {};
    const QSize units = dialogBaseUnits(dialogFont(*dialogTemplate));
    return mapDialogRect(units, QRect(0, 0, dialogTemplate->cx, dialogTemplate->cy)).size();
}

} // namespace fw
