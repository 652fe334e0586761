// The status bar's message pane on Qt: a label that shows as much of its text as
// its width holds, by the shell's rule (elideMessageText: a path shortened in
// its middle), and that never asks for more width than a few characters, so
// that no text widens the frame. text() is the whole text; the tool tip shows it
// while the pane shows less.
#pragma once

#include <QLabel>

class CMessagePane : public QLabel
{
    Q_OBJECT
public:
    explicit CMessagePane(QWidget* parent);

    // What the pane shows of its text at its present width.
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void updateToolTip();
};
