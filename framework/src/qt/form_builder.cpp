// Building controls from a dialog template: dialog units, fonts and the Qt
// widget for each kind of control.
#include "fw/qt/form_host.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRawFont>
#include <QTreeWidget>
#include <QValidator>

#include <limits>

namespace fw {

namespace {

// Windows' MulDiv for the small positive numbers of dialog templates: rounds
// halves away from zero.
int mulDiv(int value, int numerator, int denominator)
{
    const long long product = static_cast<long long>(value) * numerator;
    const long long half = denominator / 2;
    return static_cast<int>(product >= 0 ? (product + half) / denominator : (product - half) / denominator);
}

// ES_UPPERCASE: letters become upper case as they are typed; character by
// character, so the text keeps its length and the cursor its place.
class UpperCaseValidator final : public QValidator
{
public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override
    {
        for (QChar& c : input)
            c = c.toUpper();
        return Acceptable;
    }
};

// An editable combo box must not turn Enter in its field into a selection: the
// field's text is never read as the index.
class SwallowEnter final : public QObject
{
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter)
                return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

// CBS_DROPDOWN: typing into the field clears the list's selection (index -1),
// and only a row picked from the list selects one again. The toolkit would
// otherwise keep the old row while the field shows other text, and select a row
// that matches the typed text when the field loses focus.
void clearSelectionWhenTyping(QComboBox* combo)
{
    QLineEdit* field = combo->lineEdit();
    QObject::disconnect(field, &QLineEdit::editingFinished, combo, nullptr);
    QObject::connect(field, &QLineEdit::textEdited, combo, [combo, field](const QString& text) {
        if (combo->currentIndex() < 0)
            return;
        // Clearing the selection empties the field: the typed text and the
        // cursor are put back.
        const int cursor = field->cursorPosition();
        combo->setCurrentIndex(-1);
        field->setText(text);
        field->setCursorPosition(cursor);
    });
}

QWidget* createControl(const ControlTemplate& control, QWidget* container)
{
    const QString caption = control.caption ? QString::fromUtf8(control.caption) : QString();
    const std::uint32_t style = control.style;
    QWidget* widget = nullptr;
    switch (control.kind) {
    case ControlKind::Static: {
        auto* label = new QLabel(container);
        label->setTextFormat(Qt::PlainText);
        if ((style & 0x1F) == SS_ICON) {
            label->setAlignment(Qt::AlignCenter);
        } else {
            label->setText(caption);
            label->setWordWrap(true);
            label->setAlignment(((style & 0x1F) == SS_CENTER ? Qt::AlignHCenter : Qt::AlignLeft) |
                                Qt::AlignTop);
        }
        widget = label;
        break;
    }
    case ControlKind::GroupBox: {
        // As on Windows: a plain frame whose top line runs through the middle
        // of the title.
        auto* group = new QGroupBox(caption, container);
        const int half = QFontMetrics(container->font()).height() / 2;
        group->setStyleSheet(QStringLiteral("QGroupBox { border: 1px solid palette(mid); border-radius: 0px;"
                                            " margin-top: %1px; }"
                                            " QGroupBox::title { subcontrol-origin: margin; left: %2px;"
                                            " padding: 0px 2px; }")
                                 .arg(half)
                                 .arg(half));
        widget = group;
        break;
    }
    case ControlKind::PushButton: {
        auto* button = new QPushButton(caption, container);
        button->setAutoDefault(false);
        button->setDefault((style & 0x0F) == BS_DEFPUSHBUTTON);
        widget = button;
        break;
    }
    case ControlKind::AutoCheckBox:
        widget = new QCheckBox(caption, container);
        break;
    case ControlKind::ComboBox: {
        auto* combo = new QComboBox(container);
        combo->setEditable(true);
        combo->setInsertPolicy(QComboBox::NoInsert);
        combo->setCompleter(nullptr);
        combo->setDuplicatesEnabled(true);
        combo->lineEdit()->installEventFilter(new SwallowEnter(combo));
        clearSelectionWhenTyping(combo);
        widget = combo;
        break;
    }
    case ControlKind::ListView: {
        // A report list: rows of texts under column headings, one row selected
        // at a time, never edited or sorted.
        auto* list = new QTreeWidget(container);
        list->setRootIsDecorated(false);
        list->setUniformRowHeights(true);
        list->setItemsExpandable(false);
        list->setSortingEnabled(false);
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        list->setSelectionBehavior(QAbstractItemView::SelectRows);
        list->setEditTriggers(QAbstractItemView::NoEditTriggers);
        list->setAllColumnsShowFocus(true);
        list->header()->setSectionsMovable(false);
        list->header()->setStretchLastSection(true);
        widget = list;
        break;
    }
    case ControlKind::Edit: {
        auto* edit = new QLineEdit(container);
        edit->setMaxLength(std::numeric_limits<int>::max());
        edit->setAlignment((style & ES_RIGHT) ? Qt::AlignRight | Qt::AlignVCenter
                                              : Qt::AlignLeft | Qt::AlignVCenter);
        if (style & ES_UPPERCASE)
            edit->setValidator(new UpperCaseValidator(edit));
        widget = edit;
        break;
    }
    }
    return widget;
}

// The text height that Windows gives a font (tmHeight): its Windows ascent and
// descent, each scaled to the pixel size and rounded. Qt takes a face's
// typographic metrics instead when the face asks for them (Tahoma does), which
// makes the line shorter than the height the templates were drawn for.
int windowsTextHeight(const QFont& font)
{
    const QRawFont raw = QRawFont::fromFont(font, QFontDatabase::Latin);
    const QByteArray os2 = raw.isValid() ? raw.fontTable("OS/2") : QByteArray();
    constexpr int kWinAscent = 74; // usWinAscent, then usWinDescent: offsets in the table
    if (os2.size() < kWinAscent + 4 || raw.unitsPerEm() <= 0)
        return QFontMetrics(font).height();
    const auto word = [&os2](int offset) {
        return (static_cast<unsigned char>(os2[offset]) << 8) | static_cast<unsigned char>(os2[offset + 1]);
    };
    const int ascent = word(kWinAscent);
    const int descent = word(kWinAscent + 2);
    if (ascent + descent == 0)
        return QFontMetrics(font).height();
    const qreal scale = raw.pixelSize() / raw.unitsPerEm();
    return qRound(ascent * scale) + qRound(descent * scale);
}

bool takesFocus(ControlKind kind)
{
    return kind == ControlKind::PushButton || kind == ControlKind::AutoCheckBox ||
           kind == ControlKind::ComboBox || kind == ControlKind::Edit || kind == ControlKind::ListView;
}

// Controls that show no text of their own are named by the static just before
// them in the template, as Windows names them for a screen reader.
bool takesLabel(ControlKind kind)
{
    return kind == ControlKind::ComboBox || kind == ControlKind::Edit || kind == ControlKind::ListView;
}

// A caption as a name: without its mnemonic's "&" ("&&" is one "&").
QString withoutMnemonic(const char* caption)
{
    const QString text = QString::fromUtf8(caption ? caption : "");
    QString name;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'&' && i + 1 < text.size())
            ++i;
        name += text[i];
    }
    return name;
}

} // namespace

QFont dialogFont(const DialogTemplate& dialogTemplate)
{
    const QString name = QString::fromUtf8(dialogTemplate.fontName ? dialogTemplate.fontName : "");
    QFont font = (name.isEmpty() || name == u"MS Shell Dlg" || name == u"MS Shell Dlg 2")
                     ? QApplication::font()
                     : QFont(name);
    if (dialogTemplate.pointSize > 0)
        font.setPointSize(dialogTemplate.pointSize);
    return font;
}

QSize dialogBaseUnits(const QFont& font)
{
    const QFontMetrics metrics(font);
    const int width =
        metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return {(width / 26 + 1) / 2, windowsTextHeight(font)};
}

QRect mapDialogRect(const QSize& baseUnits, const QRect& dialogUnits)
{
    const int left = mulDiv(dialogUnits.left(), baseUnits.width(), 4);
    const int top = mulDiv(dialogUnits.top(), baseUnits.height(), 8);
    const int width = mulDiv(dialogUnits.width(), baseUnits.width(), 4);
    const int height = mulDiv(dialogUnits.height(), baseUnits.height(), 8);
    return {left, top, width, height};
}

std::vector<TemplateControl> createTemplateControls(const DialogTemplate& dialogTemplate, QWidget* container)
{
    const QFont font = dialogFont(dialogTemplate);
    container->setFont(font);
    const QSize units = dialogBaseUnits(font);

    std::vector<TemplateControl> created;
    created.reserve(dialogTemplate.controls.size());
    QWidget* previousTabStop = nullptr;
    const ControlTemplate* previous = nullptr;
    for (const ControlTemplate& control : dialogTemplate.controls) {
        QWidget* widget = createControl(control, container);
        if (takesLabel(control.kind) && previous && previous->kind == ControlKind::Static &&
            (previous->style & 0x1F) != SS_ICON && !created.empty()) {
            widget->setAccessibleName(withoutMnemonic(previous->caption));
            if (auto* label = qobject_cast<QLabel*>(created.back().widget))
                label->setBuddy(widget);
        }
        previous = &control;
        for (const ControlFont& face : dialogTemplate.controlFonts) {
            if (face.id != control.id)
                continue;
            QFont own = font;
            own.setPointSize(face.pointSize);
            own.setBold(face.bold);
            widget->setFont(own);
        }
        QRect rect = mapDialogRect(units, QRect(control.x, control.y, control.cx, control.cy));
        if (control.kind == ControlKind::ComboBox) // the template's height includes the list
            rect.setHeight(std::min(rect.height(), widget->sizeHint().height()));
        widget->setGeometry(rect);
        widget->setEnabled(!(control.style & WS_DISABLED));
        widget->setVisible((control.style & WS_VISIBLE) != 0);

        if (!takesFocus(control.kind)) {
            widget->setFocusPolicy(Qt::NoFocus);
        } else if (control.style & WS_TABSTOP) {
            widget->setFocusPolicy(Qt::StrongFocus);
            if (previousTabStop)
                QWidget::setTabOrder(previousTabStop, widget);
            previousTabStop = widget;
        } else {
            widget->setFocusPolicy(Qt::ClickFocus);
        }

        if (control.kind == ControlKind::ComboBox) {
            for (const ComboItems& list : dialogTemplate.comboItems) {
                if (list.id != control.id)
                    continue;
                auto* combo = static_cast<QComboBox*>(widget);
                for (const char* item : list.items)
                    combo->addItem(QString::fromUtf8(item));
                combo->setCurrentIndex(-1);
            }
        }
        if (control.kind == ControlKind::ListView) {
            for (const ListColumns& list : dialogTemplate.listColumns) {
                if (list.id != control.id)
                    continue;
                auto* tree = static_cast<QTreeWidget*>(widget);
                QStringList headings;
                for (const ListColumn& column : list.columns)
                    headings << QString::fromUtf8(column.heading);
                tree->setColumnCount(int(list.columns.size()));
                tree->setHeaderLabels(headings);
                for (std::size_t i = 0; i < list.columns.size(); ++i)
                    tree->setColumnWidth(int(i),
                                         mapDialogRect(units, QRect(0, 0, list.columns[i].width, 0)).width());
            }
        }
        created.push_back({&control, widget});
    }
    // Group boxes are frames drawn beneath the controls they surround.
    for (const TemplateControl& c : created) {
        if (c.control->kind == ControlKind::GroupBox)
            c.widget->lower();
    }
    return created;
}

} // namespace fw
