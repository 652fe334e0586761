// The panel harness on the Qt backend.
#include "harness/panel_harness.h"

#include "fw/qt/form_host.h"
#include "res/app_resources.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QVBoxLayout>

namespace kelm::test {

namespace {

// Gives a combo box's own field, which is null when the box is not editable. qobject_cast turns a
// null widget into null, so callers pass control(id) unchecked and test only the result.
QLineEdit* editOf(QWidget* widget)
{
    if (auto* combo = qobject_cast<QComboBox*>(widget))
        return combo->lineEdit();
    return qobject_cast<QLineEdit*>(widget);
}

} // namespace

// The hooks go in before the panel exists, so a dialog or beep that reaches them while the window
// is built or during the initial update is already answered and recorded.
PanelHarness::PanelHarness(bool initialUpdate)
{
    kelm::res::registerResources();
    installHooks();

    m_window = std::make_unique<QWidget>();
    m_window->setWindowTitle(QStringLiteral("Kelm_Test"));
    auto* layout = new QVBoxLayout(m_window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    m_view = new CKelm_TestView;
    QWidget* viewWindow = fw::createViewWindow(*m_view, m_window.get());
    if (viewWindow != nullptr)
        layout->addWidget(viewWindow);
    fw::setMainWindow(m_window.get());
    // The result of the wait for exposure is dropped: a window that is not exposed in time does
    // not stop the constructor.
    m_window->show();
    (void)QTest::qWaitForWindowExposed(m_window.get());

    if (initialUpdate)
        m_view->OnInitialUpdate();
}

PanelHarness::~PanelHarness()
{
    // Runs while the hooks are still in place, so that what the panel's destructor raises is still
    // recorded. The hooks hold this object's address and must be gone before its members are.
    destroy();
    fw::setMainWindow(nullptr);
    removeHooks();
}

// May be called again, as the destructor does after a test's own call: both steps do nothing on
// null. From then on control() gives null and the queries return their fallback values.
void PanelHarness::destroy()
{
    // The window goes first, as when the frame closes; the panel's destructor
    // then talks to the board only.
    m_window.reset();
    delete m_view;
    m_view = nullptr;
}

bool PanelHarness::hasWindow() const
{
    return m_window != nullptr;
}

PanelHarness::Control PanelHarness::control(int id) const
{
    return m_view != nullptr ? fw::controlWidget(*m_view, id) : nullptr;
}

void PanelHarness::click(int id)
{
    QWidget* widget = control(id);
    if (widget == nullptr)
        return;
    QPoint pos = widget->rect().center();
    if (auto* box = qobject_cast<QCheckBox*>(widget)) {
        // The middle of a wide check box can lie beyond its text: aim at the box itself.
        QStyleOptionButton option;
        // The style works out the indicator's place from the widget's rectangle and layout
        // direction; initFrom copies both into the option, whose rectangle would otherwise be
        // empty.
        option.initFrom(box);
        pos = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box).center();
    }
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, pos);
}

void PanelHarness::setText(int id, const std::string& text)
{
    QLineEdit* edit = editOf(control(id));
    if (edit == nullptr)
        return;
    // As typing over the whole text: the control's own rules (upper case) apply.
    edit->selectAll();
    if (text.empty())
        edit->del();
    else
        edit->insert(QString::fromStdString(text));
}

// Choosing the row that is already current changes nothing, so Qt sends no currentIndexChanged for
// it. Row -1 leaves no row chosen.
void PanelHarness::select(int id, int row)
{
    if (auto* combo = qobject_cast<QComboBox*>(control(id)))
        combo->setCurrentIndex(row);
}

void PanelHarness::typeKeys(int id, const std::string& keys)
{
    QLineEdit* edit = editOf(control(id));
    if (edit == nullptr)
        return;
    edit->setFocus();
    // Each byte becomes the character with the same code, so 0xB5 arrives as U+00B5. setText, by
    // contrast, reads its string as UTF-8.
    QTest::keyClicks(edit, QString::fromLatin1(keys.data(), static_cast<qsizetype>(keys.size())));
}

// The first class that fits decides which property is read; check boxes and push buttons are both
// QAbstractButton. A missing control gives an empty string, just as an empty field does.
std::string PanelHarness::text(int id) const
{
    QWidget* widget = control(id);
    QString value;
    if (auto* edit = qobject_cast<QLineEdit*>(widget))
        value = edit->text();
    else if (auto* combo = qobject_cast<QComboBox*>(widget))
        value = combo->currentText();
    else if (auto* button = qobject_cast<QAbstractButton*>(widget))
        value = button->text();
    else if (auto* label = qobject_cast<QLabel*>(widget))
        value = label->text();
    else if (auto* group = qobject_cast<QGroupBox*>(widget))
        value = group->title();
    return value.toStdString();
}

std::string PanelHarness::selectedText(int id) const
{
    QLineEdit* edit = editOf(control(id));
    return edit != nullptr ? edit->selectedText().toStdString() : std::string();
}

bool PanelHarness::isEnabled(int id) const
{
    QWidget* widget = control(id);
    return widget != nullptr && widget->isEnabled();
}

// Qt counts a widget as visible only when its ancestors are shown too, so a control on a hidden
// parent gives false.
bool PanelHarness::isVisible(int id) const
{
    QWidget* widget = control(id);
    return widget != nullptr && widget->isVisible();
}

bool PanelHarness::isLeftAligned(int id) const
{
    QLineEdit* edit = editOf(control(id));
    // The value also carries vertical alignment bits, so it is masked and not compared.
    return edit != nullptr && (edit->alignment() & Qt::AlignLeft);
}

bool PanelHarness::isRightAligned(int id) const
{
    QLineEdit* edit = editOf(control(id));
    return edit != nullptr && (edit->alignment() & Qt::AlignRight);
}

// Maps Qt's states to the button constants that the Win32 harness gets from BM_GETCHECK, so a test
// can compare against one set. -1 keeps a missing control apart from an unchecked one.
int PanelHarness::checkState(int id) const
{
    if (auto* box = qobject_cast<QCheckBox*>(control(id))) {
        switch (box->checkState()) {
        case Qt::Checked:
            return fw::BST_CHECKED;
        case Qt::PartiallyChecked:
            return fw::BST_INDETERMINATE;
        default:
            return fw::BST_UNCHECKED;
        }
    }
    return -1;
}

int PanelHarness::currentIndex(int id) const
{
    if (auto* combo = qobject_cast<QComboBox*>(control(id)))
        return combo->currentIndex();
    return -1;
}

bool PanelHarness::focus(int id)
{
    QWidget* widget = control(id);
    if (widget == nullptr)
        return false;
    // QApplication::focusWidget() reports focus only in the active window. In an inactive one
    // setFocus would merely be remembered, and the check below would fail.
    m_window->activateWindow();
    if (!QTest::qWaitForWindowActive(m_window.get()))
        return false;
    widget->setFocus();
    // Asks where the focus really went, because a disabled control ignores setFocus.
    return focusedControl() == id;
}

int PanelHarness::focusedControl() const
{
    QWidget* focus = QApplication::focusWidget();
    // Tries the ids in rising order and skips those without a control. Were two controls nested,
    // the lower id would win; a control numbered outside this range is not found and gives -1.
    for (int id = IDC_INIT_BOARD; id <= IDC_DMA_SIZE_READ; ++id) {
        QWidget* widget = control(id);
        if (widget != nullptr && focus != nullptr && (widget == focus || widget->isAncestorOf(focus)))
            return id;
    }
    return -1;
}

void PanelHarness::pressTab()
{
    if (QWidget* focus = QApplication::focusWidget())
        QTest::keyClick(focus, Qt::Key_Tab);
}

void PanelHarness::processEvents(int milliseconds)
{
    // A positive time is spent in full, with events running meanwhile. Zero handles what is
    // pending and returns without waiting.
    if (milliseconds > 0)
        QTest::qWait(milliseconds);
    else
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

bool PanelHarness::waitFor(const std::function<bool()>& condition, int timeoutMilliseconds)
{
    return QTest::qWaitFor(condition, timeoutMilliseconds);
}

} // namespace kelm::test
