// The program's own font and language set-up: every caption of the panel and of
// the About box fits its control (the controls keep the templates' sizes in
// dialog units, so a face wider than the one the templates were drawn for clips
// their texts), dialog units follow the text height Windows gives a face, and
// the toolkit's own buttons and file dialogs read in Korean.
#include "app/qt/aboutdlg.h"
#include "app/qt/interface_setup.h"
#include "harness/panel_harness.h"

#include "fw/qt/form_host.h"
#include "res/app_resources.h"
#include "res/resource.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRawFont>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

// Failure messages: texts as text, sizes as WxH.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QSize& size, std::ostream* out)
{
    *out << size.width() << "x" << size.height();
}

namespace kelm::test {
namespace {

// One caption: the extent its text needs in the control's own font, and the
// room that the control's style gives it.
struct Fit
{
    QString caption;
    QSize needed;
    QRect available;
    bool fits() const { return needed.width() <= available.width() && needed.height() <= available.height(); }
};

QSize lineExtent(const QWidget* widget, const QString& text)
{
    const QFontMetrics metrics(widget->font());
    return {metrics.horizontalAdvance(text), metrics.height()};
}

// The captions of static texts, push buttons, check boxes and group boxes among
// the widgets, measured as their style lays them out; hidden controls too.
std::vector<Fit> captionFits(const std::vector<QWidget*>& widgets)
{
    std::vector<Fit> fits;
    for (QWidget* widget : widgets) {
        QStyle* style = widget->style();
        Fit fit;
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            if (label->text().isEmpty()) // an icon
                continue;
            fit.caption = label->text();
            fit.available = label->contentsRect();
            const int flags = int(label->alignment()) | (label->wordWrap() ? Qt::TextWordWrap : 0);
            fit.needed = QFontMetrics(label->font()).boundingRect(fit.available, flags, fit.caption).size();
        } else if (auto* check = qobject_cast<QCheckBox*>(widget)) {
            QStyleOptionButton option;
            option.initFrom(check);
            option.text = check->text();
            fit.caption = check->text();
            fit.available = style->subElementRect(QStyle::SE_CheckBoxContents, &option, check);
            fit.needed = lineExtent(check, fit.caption);
            // The box itself must not be cut either.
            const QRect indicator = style->subElementRect(QStyle::SE_CheckBoxIndicator, &option, check);
            fit.needed.setHeight(std::max(fit.needed.height(), indicator.height()));
            fit.available.setHeight(std::min(fit.available.height(), check->height()));
        } else if (auto* button = qobject_cast<QPushButton*>(widget)) {
            QStyleOptionButton option;
            option.initFrom(button);
            option.text = button->text();
            fit.caption = button->text();
            fit.available = style->subElementRect(QStyle::SE_PushButtonContents, &option, button);
            // The margin the style keeps between a caption and the bevel.
            fit.needed = lineExtent(button, fit.caption) +
                         QSize(style->pixelMetric(QStyle::PM_ButtonMargin, &option, button), 0);
        } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
            QStyleOptionGroupBox option;
            option.initFrom(group);
            option.text = group->title();
            option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
            fit.caption = group->title();
            const QRect title =
                style->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, group);
            fit.available = QRect(title.topLeft(), group->rect().bottomRight());
            fit.needed = lineExtent(group, fit.caption);
        } else {
            continue;
        }
        fits.push_back(fit);
    }
    return fits;
}

// "caption: needs WxH, has WxH" for each caption that does not fit.
std::vector<std::string> clipped(const std::vector<Fit>& fits)
{
    std::vector<std::string> out;
    for (const Fit& fit : fits) {
        if (!fit.fits()) {
            out.push_back(QStringLiteral("\"%1\": needs %2x%3, has %4x%5")
                              .arg(fit.caption)
                              .arg(fit.needed.width())
                              .arg(fit.needed.height())
                              .arg(fit.available.width())
                              .arg(fit.available.height())
                              .toStdString());
        }
    }
    return out;
}

class InterfaceFontTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_previous = new QFont(QApplication::font());
        setUpInterfaceFont();
    }
    static void TearDownTestSuite()
    {
        QApplication::setFont(*s_previous);
        delete s_previous;
        s_previous = nullptr;
    }

private:
    static QFont* s_previous;
};
QFont* InterfaceFontTest::s_previous = nullptr;

TEST_F(InterfaceFontTest, LatinTextInTheTemplatesFaceHangulInAKoreanFace)
{
    const QFont font = QApplication::font();
    const QRawFont latin = QRawFont::fromFont(font, QFontDatabase::Latin);
    EXPECT_EQ(latin.familyName().toStdString(), "Tahoma");

    const QRawFont hangul = QRawFont::fromFont(font, QFontDatabase::Korean);
    EXPECT_TRUE(hangul.supportsCharacter(QChar(u'준'))) << hangul.familyName().toStdString();
    EXPECT_EQ(hangul.familyName().toStdString(), "NanumGothic");
}

TEST_F(InterfaceFontTest, EveryCaptionOfThePanelFitsItsControl)
{
    PanelHarness panel(false);
    const std::vector<Fit> fits = captionFits(fw::templateWidgets(panel.view()));
    // Every control but the 9 edits and 3 combo boxes: 16 push buttons, 3 check
    // boxes, 6 group boxes and 13 texts.
    EXPECT_EQ(fits.size(), 38u);
    EXPECT_EQ(clipped(fits), std::vector<std::string>{});

    // The form keeps the template's size in dialog units: 406 x 270 at 7 x 14.
    EXPECT_EQ(fw::formSizePixels(panel.view()), QSize(711, 473));
}

TEST_F(InterfaceFontTest, EveryCaptionOfTheAboutBoxFitsItsControl)
{
    kelm::res::registerAboutTemplate();
    CAboutDlg about;
    const QList<QWidget*> children = about.findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    const std::vector<Fit> fits = captionFits({children.begin(), children.end()});
    EXPECT_EQ(fits.size(), 3u); // the version, the copyright line and "확인"
    EXPECT_EQ(clipped(fits), std::vector<std::string>{});
}

TEST_F(InterfaceFontTest, EveryCaptionOfTheAcceptanceDialogFitsItsControl)
{
    fw::CFormView dialog(IDD_ACCEPTANCE);
    std::unique_ptr<QWidget> window(fw::createDialogWindow(dialog, nullptr));
    ASSERT_NE(window, nullptr);
    const std::vector<Fit> fits = captionFits(fw::templateWidgets(dialog));
    // The four labels and the five buttons; the verdict and the status start empty.
    EXPECT_EQ(fits.size(), 9u);
    EXPECT_EQ(clipped(fits), std::vector<std::string>{});
    // The verdict's large type fits its height.
    auto* verdict = qobject_cast<QLabel*>(fw::controlWidget(dialog, IDC_ACCEPT_VERDICT));
    ASSERT_NE(verdict, nullptr);
    verdict->setText(QStringLiteral("marginal"));
    EXPECT_EQ(clipped(captionFits({verdict})), std::vector<std::string>{});
}

TEST_F(InterfaceFontTest, DialogUnitsTakeTheTextHeightWindowsGivesTheFace)
{
    // Tahoma asks for its typographic line height, which is lower than the
    // height Windows gives it; the templates were drawn for Windows' height.
    struct Case
    {
        const char* family;
        int points;
        QSize units;
    };
    const Case cases[] = {
        {"Tahoma", 8, {6, 13}}, // MS Shell Dlg 2 at 8 points on Windows
        {"Tahoma", 9, {7, 14}},
        {"NanumGothic", 9, {7, 14}},
    };
    for (const Case& c : cases) {
        QFont font(QString::fromUtf8(c.family));
        font.setPointSize(c.points);
        EXPECT_EQ(fw::dialogBaseUnits(font), c.units) << c.family << " " << c.points;
    }
    QFont tahoma(QStringLiteral("Tahoma"));
    tahoma.setPointSize(9);
    EXPECT_EQ(QFontMetrics(tahoma).height(), 12) << "the case above no longer tells the two heights apart";
}

// The toolkit's own texts: standard buttons, the file dialog and the question
// before a file is replaced.
TEST(KoreanTranslations, StandardButtonsFileDialogAndOverwriteQuestion)
{
    ASSERT_TRUE(installKoreanTranslations(*QCoreApplication::instance()));

    QMessageBox box(QMessageBox::Warning, QStringLiteral("Kelm_Test"), QStringLiteral("text"),
                    QMessageBox::Ok | QMessageBox::Cancel);
    EXPECT_EQ(box.button(QMessageBox::Ok)->text(), QStringLiteral("확인"));
    EXPECT_EQ(box.button(QMessageBox::Cancel)->text(), QStringLiteral("취소"));

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString existing = dir.filePath(QStringLiteral("capture.bin"));
    {
        QFile file(existing);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    QFileDialog dialog(nullptr, QStringLiteral("다른 이름으로 저장"), dir.path());
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    auto* buttons = dialog.findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    QStringList buttonTexts;
    for (QAbstractButton* button : buttons->buttons())
        buttonTexts << button->text();
    EXPECT_TRUE(buttonTexts.contains(QStringLiteral("저장(&S)"))) << buttonTexts.join(u' ').toStdString();
    EXPECT_TRUE(buttonTexts.contains(QStringLiteral("취소"))) << buttonTexts.join(u' ').toStdString();

    // Accepting an existing name asks first; the question is answered "No".
    QString question;
    QStringList answers;
    QObject answering; // no answer is left pending once the test ends
    std::function<void()> answer = [&] {
        auto* asked = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (asked == nullptr) {
            QTimer::singleShot(0, &answering, answer);
            return;
        }
        question = asked->text();
        for (QAbstractButton* button : asked->buttons())
            answers << button->text();
        asked->button(QMessageBox::No)->click();
    };
    QTimer::singleShot(0, &answering, answer);
    dialog.selectFile(existing);
    static_cast<QDialog&>(dialog).accept(); // as the dialog's Save button does
    EXPECT_EQ(question, QStringLiteral("capture.bin이(가) 이미 존재합니다.\n바꾸시겠습니까?"));
    EXPECT_TRUE(answers.contains(QStringLiteral("예(&Y)"))) << answers.join(u' ').toStdString();
    EXPECT_TRUE(answers.contains(QStringLiteral("아니요(&N)"))) << answers.join(u' ').toStdString();
    EXPECT_EQ(dialog.result(), QDialog::Rejected); // not replaced
}

} // namespace
} // namespace kelm::test
