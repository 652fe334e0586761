#include "app/qt/accelerators.h"

#include <QApplication>
#include <QKeyEvent>
#include <QToolBar>
#include <QWidget>
#include <QWindow>

#include "app/qt/lock_state.h"

namespace {

int qtKeyOf(std::uint16_t virtualKey)
{
    using namespace kelm::res;
    if (virtualKey >= 'A' && virtualKey <= 'Z')
        return Qt::Key_A + (virtualKey - 'A');
    if (virtualKey >= '0' && virtualKey <= '9')
        return Qt::Key_0 + (virtualKey - '0');
    switch (virtualKey) {
    case VK_BACK:
        return Qt::Key_Backspace;
    case VK_INSERT:
        return Qt::Key_Insert;
    case VK_DELETE:
        return Qt::Key_Delete;
    default:
        break;
    }
    if (virtualKey >= VK_F6 - 5 && virtualKey <= VK_F6 + 18) // F1..F24
        return Qt::Key_F1 + (virtualKey - (VK_F6 - 5));
    return 0;
}

Qt::KeyboardModifiers modifiersOf(std::uint8_t flags)
{
    using namespace kelm::res;
    Qt::KeyboardModifiers modifiers;
    if (flags & FSHIFT)
        modifiers |= Qt::ShiftModifier;
    if (flags & FCONTROL)
        modifiers |= Qt::ControlModifier;
    if (flags & FALT)
        modifiers |= Qt::AltModifier;
    return modifiers;
}

} // namespace

CAcceleratorTable::CAcceleratorTable(QWidget* frame, std::span<const kelm::res::Accelerator> table,
                                     std::function<void(int)> onCommand)
    : QObject(frame), m_frame(frame), m_table(table), m_onCommand(std::move(onCommand))
{
    // On the application: the controls' own handling of these keys (a line
    // edit's copy and paste) must not come first.
    qApp->installEventFilter(this);
}

CAcceleratorTable::~CAcceleratorTable()
{
    qApp->removeEventFilter(this);
}

int CAcceleratorTable::TranslateAccelerator(const QKeyEvent& event) const
{
    const Qt::KeyboardModifiers wanted =
        Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    const Qt::KeyboardModifiers modifiers = event.modifiers() & wanted;
    for (const auto& entry : m_table) {
        if (event.key() == qtKeyOf(entry.key) && modifiers == modifiersOf(entry.flags))
            return entry.command;
    }
    return 0;
}

bool CAcceleratorTable::isInFrame(QObject* receiver) const
{
    auto* widget = qobject_cast<QWidget*>(receiver);
    if (!widget || QApplication::activeModalWidget())
        return false;
    QWidget* window = widget->window();
    if (window == m_frame)
        return true;
    // A floating tool bar is a window of its own but still part of the frame.
    return qobject_cast<QToolBar*>(window) && window->parentWidget() == m_frame;
}

bool CAcceleratorTable::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride)
        return QObject::eventFilter(watched, event);
    // The frame's native window sees each key press once, before the control
    // that gets it: the place to follow the lock keys.
    if (type == QEvent::KeyPress && watched == m_frame->windowHandle())
        noteLockKeyPress(static_cast<QKeyEvent*>(event)->key());
    if (!isInFrame(watched))
        return QObject::eventFilter(watched, event);

    auto* keyEvent = static_cast<QKeyEvent*>(event);
    const int command = TranslateAccelerator(*keyEvent);
    if (command == 0)
        return QObject::eventFilter(watched, event);
    if (type == QEvent::ShortcutOverride) {
        // Claimed, so that no shortcut of a control takes it; the key press that
        // follows comes here and ends the key's way.
        event->accept();
        return true;
    }
    m_onCommand(command);
    return true;
}
