// The whole application (application object, frame, panel) on the recording
// driver, with its settings in a folder of its own and every dialog answered.
#pragma once

#include "app/qt/kelm_test.h"
#include "app/qt/mainfrm.h"
#include "tests/support/recording_driver.h"

#include "fw/hooks.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CKelm_TestView;
class QLineEdit;

namespace kelm::test {

class ShellTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;

    // Runs InitInstance with these command-line parameters; its result.
    bool start(const QStringList& parameters = {});
    // Ends the application as the program's end does (settings written).
    void stop();
    // A new application object, as the next run of the program.
    bool restart(const QStringList& parameters = {});

    CMainFrame& frame() const;
    CKelm_TestView& view() const;
    QString title() const;
    QLineEdit* edit(int id) const;

    // Carries out a command as its menu item or tool bar button does.
    void trigger(int nID);
    void processEvents(int milliseconds = 0);

    // A file in the test's folder, created with the content unless null.
    QString file(const QString& name, const QByteArray& content = QByteArray()) const;
    static QByteArray contentOf(const QString& path);

    // Driver calls so far that start with the text (e.g. "OpenBoard(").
    int calls(const std::string& start) const;
    std::vector<std::string> messageTexts() const;
    // The box for a document that did not open: which file and why.
    static std::string openFailed(const QString& path, const std::string& reason);

    RecordingDriver driver;
    kelm::board::LoadResult driverLoad{true, "recording driver", ""};
    std::unique_ptr<CKelm_TestApp> app;

    std::vector<fw::MessageBoxRequest> messageBoxes;
    std::vector<fw::FileDialogRequest> fileDialogs;
    std::deque<std::optional<std::string>> fileAnswers; // none left: cancelled

private:
    QTemporaryDir m_dir;
};

} // namespace kelm::test
