// The tests' form host on Qt: the view's window top-level and shown.
#include "tests/support/form_host.h"

#include "fw/qt/form_host.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QWidget>

namespace kelm::test {

// Shows a form view in a top-level Qt widget and lets tests drive its controls by id. The host
// owns the widget through this struct but only refers to the view, which must stay alive while the
// host is used. Controls are looked up anew on each call, so no widget pointer is kept when the
// window is destroyed and made again.
struct FormHost::Window
{
    std::unique_ptr<QWidget> widget;
};

FormHost::FormHost(fw::CFormView& view) : m_view(view), m_window(std::make_unique<Window>())
{
    createWindow();
}

// Defined here, where Window is complete: unique_ptr cannot delete an incomplete type.
FormHost::~FormHost() = default;

bool FormHost::hasWindow() const
{
    return m_window->widget != nullptr;
}

void FormHost::destroyWindow()
{
    m_window->widget.reset();
}

bool FormHost::createWindow()
{
    // The new window is made before reset deletes an old one, so both exist briefly unless
    // destroyWindow ran first.
    m_window->widget.reset(fw::createViewWindow(m_view, nullptr));
    if (!m_window->widget)
        return false;
    m_window->widget->show();
    return true;
}

std::string FormHost::text(int id) const
{
    QWidget* control = fw::controlWidget(m_view, id);
    if (auto* edit = qobject_cast<QLineEdit*>(control))
        return edit->text().toStdString();
    if (auto* combo = qobject_cast<QComboBox*>(control))
        return combo->currentText().toStdString();
    if (auto* button = qobject_cast<QAbstractButton*>(control))
        return button->text().toStdString();
    return {};
}

void FormHost::setText(int id, const std::string& text)
{
    if (auto* edit = qobject_cast<QLineEdit*>(fw::controlWidget(m_view, id)))
        edit->setText(QString::fromStdString(text));
}

void FormHost::click(int id)
{
    QTest::mouseClick(fw::controlWidget(m_view, id), Qt::LeftButton);
}

bool FormHost::activate()
{
    QApplication::setActiveWindow(m_window->widget.get());
    return QTest::qWaitForWindowActive(m_window->widget.get());
}

bool FormHost::hasFocus(int id) const
{
    return QApplication::focusWidget() == fw::controlWidget(m_view, id);
}

std::pair<int, int> FormHost::selection(int id) const
{
    auto* edit = qobject_cast<QLineEdit*>(fw::controlWidget(m_view, id));
    // Without a selection selectionStart would give -1; with "bc" selected in "abcd" the result is
    // {1, 3}.
    if (!edit || !edit->hasSelectedText())
        return {0, 0};
    return {edit->selectionStart(), edit->selectionEnd()};
}

bool pumpUntil(const std::function<bool()>& condition)
{
    // Returns early once condition holds; 60000 ms is only the limit.
    return QTest::qWaitFor(condition, 60000);
}

void pumpFor(int ms)
{
    QTest::qWait(ms);
}

} // namespace kelm::test
