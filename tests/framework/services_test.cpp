// Message boxes and file dialogs for real on Qt, files and the template
// registry. What every backend does alike (the hooks, the application box, the
// view's box, the strings, Beep) is in the framework's contract.
#include "tests/framework/form_fixture.h"
#include "tests/support/unreadable_file.h"

#include "fw/app.h"
#include "fw/dialog_template.h"
#include "fw/file.h"
#include "fw/strings.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <fstream>

namespace kelm::test {
namespace {

// A modal call blocks its test, so onNextModal queues a callback first, and the dialog's own event
// loop then runs it to inspect and close the dialog. The Files tests read a prepared file of 1000
// bytes through fw::CFile and probe refused opens and failing reads. The rest time Sleep and look
// dialog templates up by number, before and after one is registered.
class Services : public FormFixture
{
};

// Runs check on the modal dialog that opens next, then closes it.
template <class Dialog> void onNextModal(std::function<void(Dialog*)> check, bool accept)
{
    // A zero timer fires as soon as an event loop runs, here the one of the modal dialog, so this
    // must be called before the dialog opens. The lambda copies check because it runs after
    // onNextModal has returned.
    QTimer::singleShot(0, [check, accept] {
        auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        check(dialog);
        QDialog* asDialog = dialog; // QFileDialog's own accept is protected
        if (accept)
            asDialog->accept();
        else
            asDialog->reject();
    });
}

TEST_F(Services, RealMessageBoxesShowCaptionTextAndIcon)
{
    // With an empty hook the requests reach Qt's real message boxes.
    fw::setMessageBoxHook({});
    QMainWindow mainWindow;
    fw::setMainWindow(&mainWindow);
    // Filled while each box is open and compared after both have closed.
    struct Seen
    {
        QString title, text;
        QMessageBox::Icon icon;
        QWidget* parent;
    } seen[2];
    onNextModal<QMessageBox>(
        [&](QMessageBox* box) {
            seen[0] = {box->windowTitle(), box->text(), box->icon(), box->parentWidget()};
        },
        true);
    EXPECT_EQ(view->MessageBox("Data Transfer is not completed"), fw::IDOK);
    onNextModal<QMessageBox>(
        [&](QMessageBox* box) {
            seen[1] = {box->windowTitle(), box->text(), box->icon(), box->parentWidget()};
        },
        true);
    EXPECT_EQ(fw::AfxMessageBox("File is NOT Ready."), fw::IDOK);
    // mainWindow is a local, so the framework has to let go of it before the test ends.
    fw::setMainWindow(nullptr);

    EXPECT_EQ(seen[0].title, "Kelm_Test");
    EXPECT_EQ(seen[0].text, "Data Transfer is not completed");
    EXPECT_EQ(seen[0].icon, QMessageBox::NoIcon);
    // The view's box belongs to the view's window, while the application's box belongs to the main
    // window set above.
    EXPECT_EQ(seen[0].parent, window.get());
    EXPECT_EQ(seen[1].title, "Kelm_Test");
    EXPECT_EQ(seen[1].text, "File is NOT Ready.");
    EXPECT_EQ(seen[1].icon, QMessageBox::Warning);
    EXPECT_EQ(seen[1].parent, &mainWindow);
}

TEST(FileDialog, TheRealDialogTakesTitleFiltersModeAndName)
{
    QTemporaryDir dir;
    const QString existing = dir.filePath("data.bin");
    std::ofstream(existing.toStdString()) << "x";

    QStringList filters;
    QString title;
    QFileDialog::AcceptMode mode{};
    QFileDialog::FileMode fileMode{};
    onNextModal<QFileDialog>(
        [&](QFileDialog* d) {
            filters = d->nameFilters();
            title = d->windowTitle();
            mode = d->acceptMode();
            fileMode = d->fileMode();
            // In this mode the dialog accepts only a file that exists, so one is chosen before
            // accept is called.
            d->selectFile(existing);
        },
        true);
    fw::CFileDialog open(true, nullptr, nullptr, fw::OFN_HIDEREADONLY | fw::OFN_FILEMUSTEXIST,
                         "Binary (*.bin)|*.bin;*.raw|All Files (*.*)|*.*||");
    open.m_title = "열기";
    EXPECT_EQ(open.DoModal(), fw::IDOK);
    EXPECT_EQ(QString::fromStdString(open.GetPathName()), existing);
    EXPECT_EQ(title, QString::fromUtf8("열기"));
    // Text and patterns alternate between the bars. Qt takes the patterns from the last brackets,
    // so "*.bin;*.raw" is appended as "(*.bin *.raw)" even though the text has brackets already.
    // "*.*" becomes "*", which also matches names without a dot.
    EXPECT_EQ(filters, (QStringList{"Binary (*.bin) (*.bin *.raw)", "All Files (*.*) (*)"}));
    EXPECT_EQ(mode, QFileDialog::AcceptOpen);
    EXPECT_EQ(fileMode, QFileDialog::ExistingFile);

    bool confirms = false;
    onNextModal<QFileDialog>(
        [&](QFileDialog* d) {
            mode = d->acceptMode();
            // The Qt option is a negative one: when it is off, the dialog asks before overwriting.
            confirms = !d->testOption(QFileDialog::DontConfirmOverwrite);
        },
        false);
    fw::CFileDialog save(false, nullptr, existing.toStdString().c_str());
    EXPECT_EQ(save.DoModal(), fw::IDCANCEL);
    EXPECT_EQ(mode, QFileDialog::AcceptSave);
    EXPECT_TRUE(confirms);
}

TEST(Sleep, SleepsAtLeastAsLongAsAsked)
{
    QElapsedTimer clock;
    clock.start();
    fw::Sleep(30);
    // Only the lower bound is checked, as a busy machine may wake the thread later.
    EXPECT_GE(clock.elapsed(), 30);
}

class Files : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath("data.bin").toStdString();
        std::ofstream out(path, std::ios::binary);
        // Byte i holds i modulo 256, so a byte tells where it was read from: 599 gives 87 and 600
        // gives 88.
        for (int i = 0; i < 1000; ++i)
            out.put(static_cast<char>(i));
    }
    QTemporaryDir dir;
    std::string path;
};

TEST_F(Files, ReadsUpToTheCountThenZeroAtTheEnd)
{
    fw::CFile file;
    ASSERT_TRUE(file.Open(path, fw::CFile::modeRead | fw::CFile::shareExclusive));
    EXPECT_EQ(file.GetLength(), 1000u);
    std::vector<unsigned char> buffer(4096);
    EXPECT_EQ(file.Read(buffer.data(), 600), 600);
    EXPECT_EQ(buffer[599], static_cast<unsigned char>(599));
    // Only 400 of the 1000 bytes are left, and a short count is no error. They go to the start of
    // the buffer again, so buffer[0] is now byte 600 of the file.
    EXPECT_EQ(file.Read(buffer.data(), 600), 400);
    EXPECT_EQ(buffer[0], static_cast<unsigned char>(600));
    EXPECT_EQ(file.Read(buffer.data(), 600), 0);
}

TEST_F(Files, ExclusiveOpenIsRefusedWhileAnotherHoldsTheFile)
{
    const auto exclusive = fw::CFile::modeRead | fw::CFile::shareExclusive;
    fw::CFile first, second;
    ASSERT_TRUE(first.Open(path, exclusive));
    EXPECT_FALSE(second.Open(path, exclusive));
    // A refused Open leaves the object closed and fit for another try, which the next lines use.
    EXPECT_FALSE(second.IsOpen());
    // Here exclusivity binds only those who ask for it. The Win32 backend refuses this same open.
    EXPECT_TRUE(second.Open(path, fw::CFile::modeRead)); // without exclusivity: allowed
    second.Close();
    first.Close();
    EXPECT_TRUE(second.Open(path, exclusive));
}

TEST_F(Files, MissingFilesDoNotOpenAndReadErrorsGiveMinusOne)
{
    fw::CFile file;
    EXPECT_FALSE(file.Open(dir.filePath("missing").toStdString(), fw::CFile::modeRead));
    // Without an open file the length is 0, but a read gives -1, so that it differs from the 0 at
    // the end of a file.
    EXPECT_EQ(file.GetLength(), 0u);
    char byte = 0;
    EXPECT_EQ(file.Read(&byte, 1), -1);                                     // not open
    EXPECT_FALSE(file.Open(dir.path().toStdString(), fw::CFile::modeRead)); // a folder is no regular file
    const std::string unreadable = kelm::test::fileWhoseReadsFail();
    // An empty path means that this machine offers no such file; the checks above have run by
    // then.
    if (unreadable.empty())
        GTEST_SKIP() << "no file here whose reads fail";
    ASSERT_TRUE(file.Open(unreadable, fw::CFile::modeRead)); // opens...
    EXPECT_GT(file.GetLength(), 0u);
    EXPECT_EQ(file.Read(&byte, 1), -1); // ...but cannot be read
}

TEST(Templates, TheFormTemplateAndRegisteredOnes)
{
    const fw::DialogTemplate* form = fw::findDialogTemplate(IDD_KELM_TEST_FORM);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->style, 0x40000048u);
    EXPECT_EQ(form->cx, 406);
    EXPECT_EQ(form->cy, 270);
    EXPECT_STREQ(form->fontName, "MS Shell Dlg");
    EXPECT_EQ(form->pointSize, 9);
    EXPECT_EQ(form->controls.size(), 50u);
    EXPECT_EQ(form->comboItems.size(), 3u);
    // The number must be unknown at first, or finding it later would not prove that registering
    // worked.
    EXPECT_EQ(fw::findDialogTemplate(4242), nullptr);

    // The lookup returns the address of extra itself and no copy, so the template and the controls
    // it refers to are static and outlive this test.
    static const fw::ControlTemplate controls[] = {
        {fw::ControlKind::PushButton, 1, "OK", 5, 5, 40, 14, 0x50010001}};
    static const fw::DialogTemplate extra{4242,           0x80C800C8, 100,      40, "Extra",
                                          "MS Shell Dlg", 9,          controls, {}};
    fw::registerDialogTemplate(extra);
    EXPECT_EQ(fw::findDialogTemplate(4242), &extra);
    // Registering another template leaves the pointer handed out earlier valid and unchanged.
    EXPECT_EQ(fw::findDialogTemplate(IDD_KELM_TEST_FORM), form);

    QWidget container;
    const auto created = fw::createTemplateControls(extra, &container);
    ASSERT_EQ(created.size(), 1u);
    auto* ok = qobject_cast<QPushButton*>(created[0].widget);
    ASSERT_NE(ok, nullptr);
    EXPECT_TRUE(ok->isDefault());
}

} // namespace
} // namespace kelm::test
