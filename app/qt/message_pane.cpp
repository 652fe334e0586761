/*
 * Paints a label's text cut to the width at hand, while text() keeps the whole. shownText() leaves
 * the cutting to elideMessageText and lends it the label's own font to measure with; paintEvent
 * draws the result and updateToolTip compares it with text(). Resizing and font changes recompute
 * the tool tip, since both change what fits.
 */
#include "app/qt/message_pane.h"

#include "app/common/shell_rules.h"

#include <QEvent>
#include <QPainter>
#include <QStyle>

namespace {

// The width the pane asks for: a few characters, whatever its text.
constexpr int kAskedCharacters = 8;

} // namespace

CMessagePane::CMessagePane(QWidget* parent) : QLabel(parent)
{
    // Ignored lets the layout set the width without regard to the text's length.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setTextFormat(Qt::PlainText);
}

QString CMessagePane::shownText() const
{
    const QFontMetrics metrics = fontMetrics();
    // The same width as paintEvent's area: 200 pixels with a margin of 2 leave 196.
    const int width = contentsRect().width() - 2 * margin();
    const std::u16string shown =
        kelm::shell::elideMessageText(text().toStdU16String(), width, [&](std::u16string_view part) {
            return metrics.horizontalAdvance(QString::fromUtf16(part.data(), qsizetype(part.size())));
        });
    return QString::fromStdU16String(shown);
}

QSize CMessagePane::sizeHint() const
{
    QSize size = QLabel::sizeHint();
    size.setWidth(fontMetrics().averageCharWidth() * kAskedCharacters);
    return size;
}

QSize CMessagePane::minimumSizeHint() const
{
    QSize size = QLabel::minimumSizeHint();
    // Zero lets the layout squeeze the pane below QLabel's own minimum, which depends on the text.
    size.setWidth(0);
    return size;
}

void CMessagePane::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    drawFrame(&painter);
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    style()->drawItemText(&painter, area, int(QStyle::visualAlignment(layoutDirection(), alignment())),
                          palette(), isEnabled(), shownText(), foregroundRole());
}

void CMessagePane::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    updateToolTip();
}

void CMessagePane::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        updateToolTip();
}

void CMessagePane::updateToolTip()
{
    const QString shown = shownText();
    setToolTip(shown == text() ? QString() : text());
}
