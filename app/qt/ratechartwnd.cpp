/*
 * Feeds message texts into a rate history and paints it as a chart at a limited pace.
 * TakeMessageText hands a report to m_history and, unless the window is hidden, goes on to
 * refresh(), which either asks for a repaint or starts m_refreshTimer to try again later.
 * paintEvent builds the picture from the history as it stands at that moment. Showing, loading and
 * saving share m_bWanted, the wish to see the chart, and m_bPlaced, which keeps a restored or
 * earlier position from being replaced by the default one.
 */
#include "app/qt/ratechartwnd.h"

#include "res/resource.h"

#include "fw/strings.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QSettings>
#include <QStyle>
#include <QTimer>

#include <algorithm>
#include <chrono>

namespace {

QColor colour(std::uint32_t rgb)
{
    // Sets the alpha byte: 0x123456 becomes 0xFF123456, fully opaque.
    return QColor(QRgb(0xFF000000u | rgb));
}

QString entry(const char16_t* name)
{
    return QString::fromUtf16(kelm::shell::kRateChartSection) + u'/' + QString::fromUtf16(name);
}

} // namespace

CRateChartWnd::CRateChartWnd(QWidget* frame) : QWidget(frame, Qt::Tool)
{
    setObjectName(QStringLiteral("RateChart"));
    setWindowTitle(QString::fromStdString(fw::LoadString(IDS_RATE_CHART_TITLE)));
    // Qt does not erase the background then, so paintEvent has to fill the whole window itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(160, 100);
    resize(kelm::shell::kRateChartWidth, kelm::shell::kRateChartHeight);
    // The rest of a quarter second, when a report came too soon after a drawing.
    m_refreshTimer = new QTimer(this);
    m_refreshTimer->setSingleShot(true);
    connect(m_refreshTimer, &QTimer::timeout, this, &CRateChartWnd::refresh);
}

void CRateChartWnd::TakeMessageText(const std::string& text, std::optional<double> completedAt)
{
    // Followed also while hidden: shown later, the chart has the run so far.
    if (!m_history.take(text, m_clock(), completedAt) || isHidden())
        return;
    // A running timer covers this report too, because the picture is taken from m_history only
    // when painting.
    if (!m_refreshTimer->isActive())
        refresh();
}

void CRateChartWnd::refresh()
{
    const auto now = m_clock();
    if (!m_pace.due(now)) {
        // Rounded up so that the timer is not set short of the due time: 12.3 ms left becomes 13.
        // The floor of 1 keeps a zero wait from making the timer fire at once.
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(m_pace.wait(now));
        m_refreshTimer->start(int(std::max<std::int64_t>(wait.count(), 1)));
        return;
    }
    ++m_nRefreshes;
    update();
}

void CRateChartWnd::ShowChart(bool show)
{
    m_bWanted = show;
    if (!show) {
        hide();
        return;
    }
    if (!m_bPlaced)
        placeBesideFrame();
    m_bPlaced = true;
    QWidget::show();
}

void CRateChartWnd::placeBesideFrame()
{
    // At the frame's right edge, its top level with the frame's.
    const QWidget* frame = parentWidget();
    if (!frame)
        return;
    const QRect outer = frame->frameGeometry();
    // right() is the last column inside the frame: at x 100 and 800 wide it is 899, so the chart
    // starts at 900.
    move(outer.right() + 1, outer.top());
}

void CRateChartWnd::LoadSettings(QSettings& settings)
{
    // Records the wish without showing anything; the window appears through ShowChart(true).
    m_bWanted = settings.value(entry(kelm::shell::kRateChartShownEntry), 0).toInt() != 0;
    const auto number = [&](const char16_t* name) -> std::optional<std::int64_t> {
        bool ok = false;
        const int value = settings.value(entry(name)).toInt(&ok);
        // A missing or non-numeric entry becomes nullopt, which keeps it distinct from a stored 0.
        return ok ? std::optional<std::int64_t>(value) : std::nullopt;
    };
    const auto kept = kelm::shell::keptRateChartPlace(
        number(kelm::shell::kRateChartLeftEntry), number(kelm::shell::kRateChartTopEntry),
        number(kelm::shell::kRateChartWidthEntry), number(kelm::shell::kRateChartHeightEntry));
    if (!kept)
        return;
    const QRect place(kept->left, kept->top, kept->width, kept->height);
    // A place whose title bar is on no screen (one since taken away, or above the
    // screen's top) is not taken: the chart could be neither moved nor closed
    // there, and may cover the frame's menu. Beside the frame then. The title bar
    // stands above the kept place, which is the window's inside.
    const int titleHeight = std::max(style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this), 1);
    // With a title bar of 24 the probe lies 12 pixels above the inside's top, at its horizontal
    // centre, so a place at top 0 with no screen above it is refused. Rounding up keeps the probe
    // above the inside even for a height of 1.
    if (!QGuiApplication::screenAt(QPoint(place.center().x(), place.top() - (titleHeight + 1) / 2)))
        return;
    setGeometry(place);
    m_bPlaced = true;
}

void CRateChartWnd::SaveSettings(QSettings& settings) const
{
    settings.setValue(entry(kelm::shell::kRateChartShownEntry), m_bWanted ? 1 : 0);
    if (!m_bPlaced)
        return;
    // geometry() leaves out the title bar and borders, as setGeometry in LoadSettings does; saving
    // the outer position instead would shift the window at each restart.
    const QRect place = geometry();
    settings.setValue(entry(kelm::shell::kRateChartLeftEntry), place.x());
    settings.setValue(entry(kelm::shell::kRateChartTopEntry), place.y());
    settings.setValue(entry(kelm::shell::kRateChartWidthEntry), place.width());
    settings.setValue(entry(kelm::shell::kRateChartHeightEntry), place.height());
}

void CRateChartWnd::closeEvent(QCloseEvent* event)
{
    // The close box hides it, as the View menu does.
    event->ignore();
    ShowChart(false);
    // ShowChart itself emits nothing, so code that hides the chart through it gets no signal back.
    emit closedByUser();
}

void CRateChartWnd::paintEvent(QPaintEvent*)
{
    using namespace kelm::shell;
    QPainter painter(this);
    painter.fillRect(rect(), colour(kChartBackground));
    const QFontMetrics metrics(font());
    m_lastPicture = rateChartPicture(m_history, width(), height(), metrics.height());
    const RateChartPicture& picture = m_lastPicture;

    const QPoint topLeft(picture.plotTopLeft.x, picture.plotTopLeft.y);
    const QPoint bottomRight(picture.plotBottomRight.x, picture.plotBottomRight.y);
    painter.setPen(QPen(colour(kChartGrid), 1));
    painter.drawRect(QRect(topLeft, bottomRight));
    const int middle = (topLeft.y() + bottomRight.y()) / 2;
    painter.drawLine(topLeft.x(), middle, bottomRight.x(), middle);

    // A negative meanY means there is no mean line to draw.
    if (picture.meanY >= 0) {
        painter.setPen(QPen(colour(kChartMean), 1, Qt::DashLine));
        painter.drawLine(topLeft.x(), picture.meanY, bottomRight.x(), picture.meanY);
    }
    if (!picture.line.empty()) {
        QPolygon line;
        for (const ChartPoint& point : picture.line)
            line << QPoint(point.x, point.y);
        painter.setPen(
            QPen(colour(kChartLine), kChartLineWidth, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        painter.drawPolyline(line);
    }

    painter.setPen(colour(kChartText));
    for (const ChartText& text : picture.texts) {
        const QString shown = QString::fromStdString(text.text);
        const int textWidth = metrics.horizontalAdvance(shown);
        // For right-aligned text x is the right edge: x 100 and a width of 30 start at 70.
        const int left = text.alignRight ? text.x - textWidth : text.x;
        painter.drawText(QRect(left, text.y, textWidth + 1, metrics.height()), Qt::AlignLeft | Qt::AlignTop,
                         shown);
    }
}
