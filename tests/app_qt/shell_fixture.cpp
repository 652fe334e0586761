/*
 * Runs the whole Qt application inside a test, with settings in a temporary folder and queued
 * answers in place of dialogs. SetUp empties the settings and installs hooks that record each
 * request. start builds the application on the recording driver, and stop ends it. The accessors
 * reach the panel through the main frame, so they need a successful start first.
 */
#include "tests/app_qt/shell_fixture.h"

#include "panel/kelm_testview.h"

#include "fw/qt/form_host.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>

namespace kelm::test {

namespace {

QTemporaryDir* settingsDir()
{
    static QTemporaryDir dir;
    return &dir;
}

} // namespace

void ShellTest::SetUpTestSuite()
{
    // Never the engineer's own settings.
    QStandardPaths::setTestModeEnabled(true);
    const QString path = settingsDir()->path();
    qputenv("HOME", path.toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", path.toLocal8Bit());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, path);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, path);
}

void ShellTest::SetUp()
{
    ASSERT_TRUE(m_dir.isValid());
    // The folder serves the whole process, so each test empties it; restart does not, and the next
    // run reads what the last one wrote.
    QSettings(QString::fromUtf8(CKelm_TestApp::kRegistryKey), QStringLiteral("Kelm_Test")).clear();
    fw::setMessageBoxHook([this](const fw::MessageBoxRequest& request) {
        messageBoxes.push_back(request);
        return fw::IDOK;
    });
    fw::setFileDialogHook([this](const fw::FileDialogRequest& request) -> std::optional<std::string> {
        fileDialogs.push_back(request);
        // With answers {"a", nullopt}, the first dialog gets "a"; the second and all later ones
        // are cancelled.
        if (fileAnswers.empty())
            return std::nullopt;
        std::optional<std::string> answer = fileAnswers.front();
        fileAnswers.pop_front();
        return answer;
    });
}

void ShellTest::TearDown()
{
    // The application ends while the hooks still stand, so a box raised on its way out is
    // recorded, not shown.
    stop();
    fw::setMessageBoxHook({});
    fw::setFileDialogHook({});
}

bool ShellTest::start(const QStringList& parameters)
{
    app = std::make_unique<CKelm_TestApp>();
    // driverLoad is read when the application calls the loader, so a test changes it before start.
    app->m_loadDriver = [this] { return driverLoad; };
    const bool ok = app->InitInstance(QStringList{QStringLiteral("Kelm_Test")} + parameters);
    if (ok) {
        QApplication::setActiveWindow(app->GetMainWnd());
        (void)QTest::qWaitForWindowActive(app->GetMainWnd());
    }
    return ok;
}

void ShellTest::stop()
{
    // Makes a second stop harmless, as when a test stops the application itself and TearDown
    // follows.
    if (!app)
        return;
    app->ExitInstance();
    app.reset();
    processEvents();
}

bool ShellTest::restart(const QStringList& parameters)
{
    stop();
    return start(parameters);
}

CMainFrame& ShellTest::frame() const
{
    CMainFrame* frame = app ? app->GetMainWnd() : nullptr;
    if (!frame)
        throw std::runtime_error("no main window");
    return *frame;
}

CKelm_TestView& ShellTest::view() const
{
    return *frame().GetActiveView();
}

QString ShellTest::title() const
{
    return frame().windowTitle();
}

QLineEdit* ShellTest::edit(int id) const
{
    return qobject_cast<QLineEdit*>(fw::controlWidget(view(), id));
}

void ShellTest::trigger(int nID)
{
    QAction* action = frame().commandAction(nID);
    // A fatal assertion leaves only this function; the calling test goes on.
    ASSERT_NE(action, nullptr) << nID;
    action->trigger();
    processEvents();
}

void ShellTest::processEvents(int milliseconds)
{
    QCoreApplication::processEvents();
    if (milliseconds > 0)
        QTest::qWait(milliseconds);
}

QString ShellTest::file(const QString& name, const QByteArray& content) const
{
    const QString path = m_dir.filePath(name);
    // Null and empty differ: QByteArray("") makes an empty file, the default argument just gives
    // the path.
    if (!content.isNull()) {
        QFile out(path);
        if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            out.write(content);
    }
    return path;
}

QByteArray ShellTest::contentOf(const QString& path)
{
    QFile in(path);
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray("<missing>");
}

int ShellTest::calls(const std::string& start) const
{
    int n = 0;
    // rfind from position 0 can match only at the start, so "Board(" does not count "OpenBoard(".
    for (const std::string& line : driver.calls())
        n += line.rfind(start, 0) == 0 ? 1 : 0;
    return n;
}

std::string ShellTest::openFailed(const QString& path, const std::string& reason)
{
    return "문서를 열지 못했습니다.\n" + path.toStdString() + "\n" + reason + ".";
}

std::vector<std::string> ShellTest::messageTexts() const
{
    std::vector<std::string> texts;
    for (const auto& request : messageBoxes)
        texts.push_back(request.text);
    return texts;
}

} // namespace kelm::test
