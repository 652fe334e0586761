// Controls reached by number: the window messages the program sends them,
// mapped onto the Qt widgets.
#include "framework/src/qt/form_window.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTreeWidget>

#include <algorithm>
#include <utility>

namespace fw {

namespace {

// An editable combo box is reached through its inner line edit, so text and selection calls treat
// it like a plain edit. A combo box that is not editable has no line edit and gives null, as other
// widgets do.
QLineEdit* editOf(QWidget* widget)
{
    if (auto* edit = qobject_cast<QLineEdit*>(widget))
        return edit;
    if (auto* combo = qobject_cast<QComboBox*>(widget))
        return combo->lineEdit();
    return nullptr;
}

QTreeWidget* listOf(QWidget* widget)
{
    return qobject_cast<QTreeWidget*>(widget);
}

// A COLORREF keeps red in the low byte, then green, then blue: 0x00FF8000 becomes red 0, green
// 128, blue 255.
QColor qColor(COLORREF color)
{
    return QColor(int(color & 0xFF), int((color >> 8) & 0xFF), int((color >> 16) & 0xFF));
}

} // namespace

// Returns the state before the call, not success: true means the control was disabled. A control
// without a widget also gives false.
bool ControlWnd::EnableWindow(bool enable)
{
    if (!m_widget)
        return false;
    const bool wasDisabled = !m_widget->isEnabled();
    m_widget->setEnabled(enable);
    return wasDisabled;
}

bool ControlWnd::IsWindowEnabled() const
{
    return m_widget && m_widget->isEnabled();
}

void ControlWnd::ShowWindow(bool show)
{
    if (m_widget)
        m_widget->setVisible(show);
}

// Qt counts a widget as visible only while its ancestors are shown too, so this is false on a
// hidden form even after ShowWindow(true).
bool ControlWnd::IsWindowVisible() const
{
    return m_widget && m_widget->isVisible();
}

// Setting an edit's text from code does not emit textEdited, so a combo box keeps its selected row
// here, unlike when the user types. Widgets of other kinds, such as lists, ignore the call.
void ControlWnd::SetWindowText(const std::string& text)
{
    if (!m_widget)
        return;
    const QString value = toQString(text);
    if (auto* edit = editOf(m_widget))
        edit->setText(value);
    else if (auto* button = qobject_cast<QAbstractButton*>(m_widget))
        button->setText(value);
    else if (auto* label = qobject_cast<QLabel*>(m_widget))
        label->setText(value);
    else if (auto* group = qobject_cast<QGroupBox*>(m_widget))
        group->setTitle(value);
}

// Tests the kinds in the same order as SetWindowText, so what was set is read back from the same
// place. A button's text still contains the "&" of its mnemonic.
std::string ControlWnd::GetWindowText() const
{
    if (!m_widget)
        return {};
    QString value;
    if (auto* edit = editOf(m_widget))
        value = edit->text();
    else if (auto* button = qobject_cast<QAbstractButton*>(m_widget))
        value = button->text();
    else if (auto* label = qobject_cast<QLabel*>(m_widget))
        value = label->text();
    else if (auto* group = qobject_cast<QGroupBox*>(m_widget))
        value = group->title();
    return value.toStdString();
}

void ControlWnd::SetFocus()
{
    if (m_widget)
        m_widget->setFocus(Qt::OtherFocusReason);
}

void ControlWnd::SetSel(int start, int end)
{
    QLineEdit* edit = m_widget ? editOf(m_widget) : nullptr;
    if (!edit)
        return;
    const int length = static_cast<int>(edit->text().size());
    if (start < 0) { // EM_SETSEL with -1 removes the selection
        edit->deselect();
        return;
    }
    // A negative end means the end of the text: with "hello", SetSel(0, -1) selects all five
    // characters.
    if (end < 0 || end > length)
        end = length;
    start = std::min(start, length);
    // The bounds may come in either order; setSelection wants a start and a length, so SetSel(4,
    // 1) becomes start 1, length 3.
    if (end < start)
        std::swap(start, end);
    edit->setSelection(start, end - start);
}

int ControlWnd::GetCheck() const
{
    // qobject_cast passes null through, so this one test covers both a vanished widget and a
    // widget of another kind.
    auto* box = qobject_cast<QCheckBox*>(m_widget.data());
    if (!box)
        return BST_UNCHECKED;
    switch (box->checkState()) {
    case Qt::Checked:
        return BST_CHECKED;
    case Qt::PartiallyChecked:
        return BST_INDETERMINATE;
    default:
        return BST_UNCHECKED;
    }
}

void ControlWnd::SetCheck(int state)
{
    auto* box = qobject_cast<QCheckBox*>(m_widget.data());
    if (!box)
        return;
    if (state == BST_INDETERMINATE) {
        box->setCheckState(Qt::PartiallyChecked);
        return;
    }
    // Setting the partial state switches the box to three states. This switches it back, so that
    // later clicks only alternate between checked and unchecked.
    box->setTristate(false);
    box->setCheckState(state == BST_CHECKED ? Qt::Checked : Qt::Unchecked);
}

// The index is -1 when no row is selected, which includes the time after the user has typed into
// the field.
int ControlWnd::GetCurSel() const
{
    auto* combo = qobject_cast<QComboBox*>(m_widget.data());
    return combo ? combo->currentIndex() : CB_ERR;
}

int ControlWnd::SetCurSel(int index)
{
    auto* combo = qobject_cast<QComboBox*>(m_widget.data());
    if (!combo)
        return CB_ERR;
    if (index < 0 || index >= combo->count()) {
        combo->setCurrentIndex(-1); // CB_SETCURSEL with an invalid index clears the selection
        return CB_ERR;
    }
    combo->setCurrentIndex(index);
    return index;
}

int ControlWnd::GetItemCount() const
{
    QTreeWidget* list = listOf(m_widget.data());
    return list ? list->topLevelItemCount() : 0;
}

int ControlWnd::InsertItem(int index, const std::string& text)
{
    QTreeWidget* list = listOf(m_widget.data());
    if (!list)
        return -1;
    // The row goes to the nearest valid place and the result tells where: with 3 rows, index 99
    // inserts at 3 and -5 at 0. Callers should use the returned index for SetItemText.
    index = std::clamp(index, 0, list->topLevelItemCount());
    auto* row = new QTreeWidgetItem();
    row->setText(0, toQString(text));
    // The tree owns the row from here on.
    list->insertTopLevelItem(index, row);
    return index;
}

bool ControlWnd::SetItemText(int item, int subItem, const std::string& text)
{
    QTreeWidget* list = listOf(m_widget.data());
    // topLevelItem gives null for an index out of range, so a bad row ends in false below.
    QTreeWidgetItem* row = list ? list->topLevelItem(item) : nullptr;
    if (!row || subItem < 0 || subItem >= list->columnCount())
        return false;
    const QString value = toQString(text);
    // Rewriting equal text would signal a change and repaint the cell for nothing; the result is
    // true either way.
    if (row->text(subItem) != value)
        row->setText(subItem, value);
    return true;
}

// An empty result can mean an empty cell as well as a row or column that does not exist.
std::string ControlWnd::GetItemText(int item, int subItem) const
{
    QTreeWidget* list = listOf(m_widget.data());
    QTreeWidgetItem* row = list ? list->topLevelItem(item) : nullptr;
    if (!row || subItem < 0 || subItem >= list->columnCount())
        return {};
    return row->text(subItem).toStdString();
}

bool ControlWnd::DeleteAllItems()
{
    QTreeWidget* list = listOf(m_widget.data());
    if (!list)
        return false;
    // Removes and deletes the rows but keeps the columns and their headings.
    list->clear();
    return true;
}

void ControlWnd::EnsureVisible(int item)
{
    QTreeWidget* list = listOf(m_widget.data());
    if (QTreeWidgetItem* row = list ? list->topLevelItem(item) : nullptr)
        list->scrollToItem(row);
}

void ControlWnd::SetTextColor(COLORREF color)
{
    auto* label = qobject_cast<QLabel*>(m_widget.data());
    if (!label)
        return;
    QPalette palette = label->palette();
    // The default colour is copied from the parent at the time of the call. The label must have a
    // parent; createControl gives it the form.
    palette.setColor(QPalette::WindowText, color == CLR_DEFAULT
                                               ? label->parentWidget()->palette().color(QPalette::WindowText)
                                               : qColor(color));
    label->setPalette(palette);
}

void ControlWnd::SetItemTextColor(int item, COLORREF color)
{
    QTreeWidget* list = listOf(m_widget.data());
    QTreeWidgetItem* row = list ? list->topLevelItem(item) : nullptr;
    if (!row)
        return;
    // The colour is stored per cell, so the whole row needs a pass over its columns. An empty
    // brush removes a cell's own colour and the list's palette applies again.
    for (int column = 0; column < list->columnCount(); ++column)
        row->setForeground(column, color == CLR_DEFAULT ? QBrush() : QBrush(qColor(color)));
}

} // namespace fw
