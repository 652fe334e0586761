// The frame's accelerator table: key combinations that become commands before
// any control of the frame sees them.
#pragma once

#include "res/app_resources.h"

#include <QObject>

#include <functional>
#include <span>

class QKeyEvent;
class QWidget;

class CAcceleratorTable : public QObject
{
    Q_OBJECT
public:
    // Watches key presses meant for frame's window (and its floating tool bars);
    // a matching one is eaten and its command handed to onCommand.
    CAcceleratorTable(QWidget* frame, std::span<const kelm::res::Accelerator> table,
                      std::function<void(int)> onCommand);
    ~CAcceleratorTable() override;

    // The command bound to the key press, 0 when none is.
    int TranslateAccelerator(const QKeyEvent& event) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool isInFrame(QObject* receiver) const;

    QWidget* const m_frame;
    const std::span<const kelm::res::Accelerator> m_table;
    const std::function<void(int)> m_onCommand;
};
