// The program's end at any moment: its message loop runs as in the program, on the
// simulated board at 1 MB/s, with real message boxes. Whatever box is open when
// the window closes, or opens while it closes, the run ends with status 0 and
// the recent-file list is written.
#include "tests/app_qt/shell_fixture.h"
#include "tests/app_qt/x_session.h"
#include "tests/support/simulated_board.h"

#include "panel/kelm_testview.h"
#include "res/app_resources.h"

#include "fw/qt/form_host.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <functional>

namespace kelm::test {

namespace {

// Every dialog that shows, in order: a message box by its text, another dialog by its title.
class DialogWatcher final : public QObject
{
public:
    std::function<void(QDialog&)> onShown;
    QStringList shown;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* dialog = qobject_cast<QDialog*>(watched);
        if (event->type() == QEvent::Show && dialog && dialog->isWindow()) {
            const auto* box = qobject_cast<QMessageBox*>(dialog);
            shown << (box ? box->text() : dialog->windowTitle());
            // Once it is shown and its loop runs.
            QTimer::singleShot(0, dialog, [this, pointer = QPointer<QDialog>(dialog)] {
                if (pointer && onShown)
                    onShown(*pointer);
            });
        }
        return false;
    }
};

class ShellExitTest : public ShellTest
{
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        ASSERT_TRUE(m_board.loaded()) << m_board.error();
        driverLoad = m_board.load();
        // Real boxes, with their own message loops.
        fw::setMessageBoxHook({});
        qApp->installEventFilter(&watcher);
        answerBoxesLeftOpen();
    }
    void TearDown() override
    {
        qApp->removeEventFilter(&watcher);
        ShellTest::TearDown();
    }

    // The program's message loop from the first step on, then its end; the exit status.
    int run(const std::function<void()>& firstStep)
    {
        QTimer::singleShot(0, app.get(), firstStep);
        // Only for a run that never ends: it fails rather than hangs.
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] {
            ADD_FAILURE() << "the program did not end";
            QCoreApplication::exit(2);
        });
        guard.start(120000);
        return app->Run();
    }

    bool frameShown() const { return app && app->GetMainWnd() && app->GetMainWnd()->isVisible(); }

    // The settings as the program leaves them on disk.
    static QByteArray settingsBytes()
    {
        return contentOf(
            QSettings(QString::fromUtf8(CKelm_TestApp::kRegistryKey), QStringLiteral("Kelm_Test"))
                .fileName());
    }

    // Opens a document, so that the recent-file list has an entry to write at the end.
    QByteArray openDocument()
    {
        const QString document = file(QStringLiteral("document.bin"), "d");
        fileAnswers.push_back(document.toStdString());
        trigger(ID_FILE_OPEN);
        return "File1=" + document.toUtf8();
    }

    // An engineer answers a box that stays on the screen once the window has gone.
    void answerBoxesLeftOpen()
    {
        watcher.onShown = [this](QDialog& dialog) {
            if (!frameShown())
                dialog.reject();
        };
    }

    void closeFrameWhenShown()
    {
        watcher.onShown = [this](QDialog& dialog) {
            if (frameShown())
                frame().close(); // as the window manager or the session's end closes it
            else
                dialog.reject();
        };
    }

    DialogWatcher watcher;

private:
    SimulatedBoard m_board{{{"KELM_SIM_RATE", "1"}}};
};

TEST_F(ShellExitTest, ExitDuringAStreamEndsCleanlyWhileItsReportOpensAndWritesTheSettings)
{
    ASSERT_TRUE(start());
    const QByteArray recentEntry = openDocument();

    // One piece of 32 MiB, 33 s at 1 MB/s: in flight when Exit comes.
    const QString stream = file(QStringLiteral("stream.bin"), "");
    ASSERT_TRUE(QFile::resize(stream, 0x2000000));
    fileAnswers.push_back(stream.toStdString());
    QTest::mouseClick(fw::controlWidget(view(), IDC_SELECT_FILE), Qt::LeftButton);
    QTest::mouseClick(fw::controlWidget(view(), IDC_RUN), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([this] { return edit(IDC_SENT_BYTES)->text() == u"33554432"; }, 30000));
    ASSERT_FALSE(settingsBytes().contains(recentEntry));

    const int status = run([this] { frame().commandAction(ID_APP_EXIT)->trigger(); });

    EXPECT_EQ(status, 0);
    EXPECT_EQ(app->GetMainWnd(), nullptr);
    // The stream's end said how it ended, while the window closed.
    ASSERT_EQ(watcher.shown.size(), 1);
    EXPECT_TRUE(watcher.shown[0].startsWith(u"1 piece was cut short")) << watcher.shown[0].toStdString();
    EXPECT_TRUE(settingsBytes().contains(recentEntry)) << settingsBytes().toStdString();
}

TEST_F(ShellExitTest, TheWindowClosedWhileABoxIsOpenEndsCleanlyAndWritesTheSettings)
{
    struct Case
    {
        const char* what;
        std::function<void()> openBox;
        const char16_t* shown;
    };
    const Case cases[] = {
        {"the panel's box",
         [this] { QTest::mouseClick(fw::controlWidget(view(), IDC_CHECK_COMPLETION), Qt::LeftButton); },
         u"Data Transfer is completed"},
        {"the About box", [this] { frame().commandAction(ID_APP_ABOUT)->trigger(); }, u"Kelm_Test 정보"},
        {"the application's box",
         [this] { QTest::mouseClick(fw::controlWidget(view(), IDC_RUN), Qt::LeftButton); },
         u"File is NOT Ready."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(restart());
        const QByteArray recentEntry = openDocument();
        watcher.shown.clear();
        ASSERT_FALSE(settingsBytes().contains(recentEntry));

        closeFrameWhenShown();
        const int status = run(c.openBox);

        EXPECT_EQ(status, 0);
        EXPECT_EQ(app->GetMainWnd(), nullptr);
        EXPECT_EQ(watcher.shown, QStringList{QString::fromUtf16(c.shown)});
        EXPECT_TRUE(settingsBytes().contains(recentEntry)) << settingsBytes().toStdString();
        // The next case starts from empty settings.
        stop();
        QSettings(QString::fromUtf8(CKelm_TestApp::kRegistryKey), QStringLiteral("Kelm_Test")).clear();
    }
}

// The program itself on an X server of the test's own, closed as a window manager
// closes it: its close box sends WM_DELETE_WINDOW, which no test that closes the
// frame from inside the program goes through.
class ProgramOnXTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
#if !defined(KELM_PROGRAM)
        GTEST_SKIP() << "the tests were built without X11";
#elif defined(__SANITIZE_THREAD__)
        // On a real X server the program runs Qt's X event thread and GLib's,
        // whose hand-overs ThreadSanitizer cannot see (neither is built with it):
        // this test runs in the plain and the AddressSanitizer builds.
        GTEST_SKIP() << "the program on an X server is not run under ThreadSanitizer";
#else
        std::string why;
        if (!xServer.start(why))
            GTEST_SKIP() << why;
        ASSERT_TRUE(m_home.isValid());
#endif
    }
    void TearDown() override
    {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished();
        }
    }

    // Starts the program on the server with this document, on a board that is
    // not there: every initial update says "Could not open the device".
    void startProgram(const QString& document)
    {
#if defined(KELM_PROGRAM)
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), xServer.displayName());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("HOME"), m_home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), settingsFolder());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home.path());
        env.insert(QStringLiteral("KELM_DRIVER"), env.value(QStringLiteral("KELM_SIM_LIBRARY")));
        env.insert(QStringLiteral("KELM_SIM_ABSENT"), QStringLiteral("1"));
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::MergedChannels);
        endWithTheTest(program);
        program.start(QStringLiteral(KELM_PROGRAM), {document});
#else
        (void)document;
#endif
    }

    // Waits until a window with this title is shown and has the keyboard's focus,
    // as the program gives it to a window it shows; 0 when none came.
    unsigned long waitForWindow(const QString& title)
    {
        unsigned long window = 0;
        if (!QTest::qWaitFor(
                [&] {
                    window = xServer.shownWindow(title);
                    return window != 0 && xServer.focusedWindow() == window;
                },
                kGuardMs))
            return 0;
        return window;
    }

    QString settingsFolder() const
    {
        return m_home.filePath(QStringLiteral("config"));
    }
    // The settings as the program leaves them on disk.
    QString settingsFile() const
    {
        return settingsFolder() + u'/' + QString::fromUtf8(CKelm_TestApp::kRegistryKey) +
               QStringLiteral("/Kelm_Test.conf");
    }
    QByteArray settingsBytes() const
    {
        QFile in(settingsFile());
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    }
    QString file(const QString& name) const
    {
        const QString path = m_home.filePath(name);
        QFile out(path);
        if (out.open(QIODevice::WriteOnly))
            out.write("d");
        return path;
    }

    // Only for a step that never comes: the test fails rather than hangs.
    static constexpr int kGuardMs = 60000;

    XSession xServer;
    QProcess program;

private:
    QTemporaryDir m_home;
};

TEST_F(ProgramOnXTest, TheWindowManagersCloseWhileABoxIsOpenEndsTheProgramOnceTheBoxIsAnswered)
{
    struct Case
    {
        const char* what;
        const char* openKey; // with Ctrl
        const char16_t* shownTitle;
        const char* answerKey;
    };
    const Case cases[] = {
        {"the panel's box, from File New", "n", u"Kelm_Test", "Return"},
        {"the open dialog, from File Open", "o", u"열기", "Escape"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString document = file(QStringLiteral("document.bin"));
        startProgram(document);
        const unsigned long startBox = waitForWindow(QStringLiteral("Kelm_Test"));
        ASSERT_NE(startBox, 0u) << program.readAll().toStdString();
        xServer.pressKey(startBox, "Return", false);
        const unsigned long frame = waitForWindow(QStringLiteral("document.bin - Kelm_Test"));
        ASSERT_NE(frame, 0u) << program.readAll().toStdString();
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return xServer.shownWindow(QStringLiteral("Kelm_Test")) == 0; }, kGuardMs));

        xServer.pressKey(frame, c.openKey, true);
        const unsigned long box = waitForWindow(QString::fromUtf16(c.shownTitle));
        ASSERT_NE(box, 0u) << program.readAll().toStdString();
        xServer.closeWindow(frame);
        xServer.pressKey(box, c.answerKey, false);

        ASSERT_TRUE(program.waitForFinished(kGuardMs)) << "the program went on after the box";
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0) << program.readAll().toStdString();
        EXPECT_TRUE(settingsBytes().contains("File1=" + document.toUtf8())) << settingsBytes().toStdString();
        QFile::remove(settingsFile()); // the next case starts from none
    }
}

} // namespace
} // namespace kelm::test
