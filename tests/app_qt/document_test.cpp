// The document: New, Open, Save, Save As, the recent-file list and the command line.
#include "tests/app_qt/shell_fixture.h"
#include "tests/support/simulated_board.h"

#include "app/qt/kelm_testdoc.h"
#include "panel/kelm_testview.h"
#include "res/app_resources.h"

#include "fw/app.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QSettings>
#include <QTimer>

namespace kelm::test {

namespace {

using ShellDocumentTest = ShellTest;

// The list as the running application holds it, newest first; where the application has no list,
// the loop ends before its first turn and the result is empty.
QStringList recentFiles(CKelm_TestApp& app)
{
    QStringList files;
    const CRecentFileList* list = app.GetRecentFileList();
    for (int i = 0; list && i < list->count(); ++i)
        files << (*list)[i];
    return files;
}

// What the settings store holds, apart from the running application's list. Numbers start at 1, as
// in the keys File1, File2; a key that is absent gives an empty string, which the tests read as an
// entry gone.
QString storedRecentFile(int number)
{
    QSettings settings(QString::fromUtf8(CKelm_TestApp::kRegistryKey), QStringLiteral("Kelm_Test"));
    return settings.value(QStringLiteral("Recent File List/File%1").arg(number)).toString();
}

TEST_F(ShellDocumentTest, OpenAsksForAnExistingFileOfAnyKindAndTitlesTheFrameWithItsName)
{
    const QString path = file(QStringLiteral("pattern.bin"), "\x01\x02");
    ASSERT_TRUE(start());
    // Queued before the command is triggered: the dialog takes its answer from here, and with none
    // queued it counts as cancelled.
    fileAnswers.push_back(path.toStdString());
    trigger(ID_FILE_OPEN);

    // An ASSERT, since the lines below index the first dialog and must not run on an empty list.
    ASSERT_EQ(fileDialogs.size(), 1u);
    EXPECT_TRUE(fileDialogs[0].open);
    EXPECT_EQ(fileDialogs[0].title, "열기");
    EXPECT_EQ(fileDialogs[0].filter, "모든 파일 (*.*)|*.*|");
    EXPECT_NE(fileDialogs[0].flags & fw::OFN_FILEMUSTEXIST, 0u);
    EXPECT_EQ(title().toStdString(), "pattern.bin - Kelm_Test");
    EXPECT_EQ(contentOf(path), QByteArray("\x01\x02")); // read, never written
    EXPECT_EQ(recentFiles(*app), QStringList{path});
    EXPECT_TRUE(messageBoxes.empty());
}

TEST_F(ShellDocumentTest, SaveAsProposesTheTitleWritesAnEmptyFileAndRetitles)
{
    ASSERT_TRUE(start());
    // Without a content argument file() gives just a path; nothing is there until Save As writes
    // it.
    const QString path = file(QStringLiteral("saved.out"));
    fileAnswers.push_back(path.toStdString());
    // The start has already called the driver to open the board. Those calls are dropped here, so
    // that the last check sees Save As alone.
    driver.clear();
    trigger(ID_FILE_SAVE_AS);

    ASSERT_EQ(fileDialogs.size(), 1u);
    EXPECT_FALSE(fileDialogs[0].open);
    EXPECT_EQ(fileDialogs[0].title, "다른 이름으로 저장");
    EXPECT_EQ(fileDialogs[0].fileName, "제목 없음");
    EXPECT_EQ(fileDialogs[0].filter, "모든 파일 (*.*)|*.*|");
    EXPECT_NE(fileDialogs[0].flags & fw::OFN_OVERWRITEPROMPT, 0u);
    EXPECT_EQ(contentOf(path), QByteArray(""));
    EXPECT_EQ(title().toStdString(), "saved.out - Kelm_Test");
    EXPECT_EQ(recentFiles(*app).value(0), path);
    EXPECT_TRUE(driver.calls().empty()); // the panel is not touched
}

TEST_F(ShellDocumentTest, SaveOfAnUntitledDocumentAsksForANameAndCancelWritesNothing)
{
    ASSERT_TRUE(start());
    trigger(ID_FILE_SAVE); // no answer: cancelled
    ASSERT_EQ(fileDialogs.size(), 1u);
    EXPECT_FALSE(fileDialogs[0].open);
    EXPECT_EQ(title().toStdString(), "제목 없음 - Kelm_Test");
    // A name enters the list once a document is opened or saved under it, so a cancelled dialog
    // leaves the list empty.
    EXPECT_TRUE(recentFiles(*app).isEmpty());
}

TEST_F(ShellDocumentTest, SaveNeverEmptiesAFileWithContentWithoutTheSaveDialog)
{
    // Three saves of one file follow, and the order matters: the first finds content and is
    // cancelled, the second is confirmed and empties the file, and the third then finds it empty.
    const QString data = file(QStringLiteral("capture.dat"), "precious bytes");
    ASSERT_TRUE(start());
    fileAnswers.push_back(data.toStdString());
    trigger(ID_FILE_OPEN);

    // Save of the opened file: the save dialog comes, proposing the file; cancelled, nothing is written.
    fileDialogs.clear();
    trigger(ID_FILE_SAVE);
    ASSERT_EQ(fileDialogs.size(), 1u);
    EXPECT_FALSE(fileDialogs[0].open);
    // For a document that has a file the dialog proposes the full path, where an untitled one gets
    // its title proposed.
    EXPECT_EQ(fileDialogs[0].fileName, data.toStdString());
    EXPECT_NE(fileDialogs[0].flags & fw::OFN_OVERWRITEPROMPT, 0u);
    EXPECT_EQ(contentOf(data), QByteArray("precious bytes"));

    // Chosen there (past the dialog's own question), the file is replaced by the empty document.
    fileAnswers.push_back(data.toStdString());
    trigger(ID_FILE_SAVE);
    EXPECT_EQ(contentOf(data), QByteArray(""));

    // An empty file has nothing to lose: Save writes it without a dialog.
    fileDialogs.clear();
    // No answer is queued here. A dialog that came all the same would be recorded, and the check
    // below would fail.
    trigger(ID_FILE_SAVE);
    EXPECT_TRUE(fileDialogs.empty());
    EXPECT_EQ(contentOf(data), QByteArray(""));
    EXPECT_EQ(title().toStdString(), "capture.dat - Kelm_Test");
}

TEST_F(ShellDocumentTest, SaveToAFolderThatIsGoneIsReported)
{
    ASSERT_TRUE(start());
    // The folder "gone" is not created, so the dialog is answered as usual and the failure comes
    // with the write. The title checked below shows that the document does not take the new name
    // when the save fails.
    fileAnswers.push_back(file(QStringLiteral("gone/x.out")).toStdString());
    trigger(ID_FILE_SAVE_AS);
    EXPECT_EQ(messageTexts(), std::vector<std::string>{"문서를 저장하지 못했습니다."});
    EXPECT_EQ(title().toStdString(), "제목 없음 - Kelm_Test");
}

TEST_F(ShellDocumentTest, NewAndOpenStartThePanelAgainButOpenOfTheOwnFileDoesNot)
{
    const QString first = file(QStringLiteral("first.bin"), "1");
    const QString second = file(QStringLiteral("second.bin"), "2");
    ASSERT_TRUE(start());
    ASSERT_EQ(calls("OpenBoard("), 1);
    // Fetched once and used through all the steps, which holds as long as New and Open keep the
    // same view; the loop checks that too.
    QLineEdit* length = edit(IDC_TRANSFER_LEN);
    const QString missing = file(QStringLiteral("missing.bin"));

    struct Step
    {
        const char* what;
        int command;
        // Empty for a command that shows no file dialog; the loop then queues nothing, so no
        // answer is left over for a later step.
        QString answer;
        int openBoards; // OpenBoard calls the step makes
        const char* title;
    };
    // Each step begins with the document the step before it left. "Open first again" expects no
    // OpenBoard because first.bin is already open, and the missing file must leave second.bin in
    // the title.
    const Step steps[] = {
        {"New", ID_FILE_NEW, {}, 1, "제목 없음 - Kelm_Test"},
        {"Open first", ID_FILE_OPEN, first, 1, "first.bin - Kelm_Test"},
        {"Open first again", ID_FILE_OPEN, first, 0, "first.bin - Kelm_Test"},
        {"Open second", ID_FILE_OPEN, second, 1, "second.bin - Kelm_Test"},
        {"Open a missing file", ID_FILE_OPEN, missing, 0, "second.bin - Kelm_Test"},
        {"New again", ID_FILE_NEW, {}, 1, "제목 없음 - Kelm_Test"},
    };
    CKelm_TestView* panel = &view();
    for (const auto& step : steps) {
        // A marker that differs from the start value 1000000: it survives if the panel was left
        // alone and is overwritten if the panel started afresh.
        length->setText(QStringLiteral("800"));
        // Cleared after the edit, so that the count below covers the command alone.
        driver.clear();
        if (!step.answer.isEmpty())
            fileAnswers.push_back(step.answer.toStdString());
        trigger(step.command);
        EXPECT_EQ(calls("OpenBoard("), step.openBoards) << step.what;
        // Stricter than the count above: a step that leaves the panel alone may make no driver
        // call of any kind.
        if (step.openBoards == 0) {
            EXPECT_TRUE(driver.calls().empty()) << step.what;
        }
        // Started afresh, the panel's entry is back at its start value.
        EXPECT_EQ(length->text().toStdString(), step.openBoards ? "1000000" : "800") << step.what;
        EXPECT_EQ(title().toStdString(), step.title) << step.what;
        EXPECT_EQ(&view(), panel) << step.what; // one panel for the whole run
    }
    // The boxes are collected over all six steps, so this also proves that the other five showed
    // none.
    EXPECT_EQ(messageTexts(), std::vector<std::string>{openFailed(missing, "No such file or directory")});
}

// File New opens the board again, which reads the simulated board's settings as
// they are then: a board made ready, then one taken away, are seen at once.
TEST_F(ShellDocumentTest, NewSeesTheSimulatedBoardsSettingsAsTheyAreThen)
{
    // Not ready at the start, so the 1 expected after the first New can come only from a fresh
    // read of the settings.
    SimulatedBoard board(SimSettings{{"KELM_SIM_NOT_READY", "1"}});
    ASSERT_TRUE(board.loaded()) << board.error();
    ASSERT_TRUE(start());
    EXPECT_EQ(view().m_bReady, 0);
    struct Step
    {
        SimSettings settings;
        std::int32_t ready; // an absent board leaves it as it was
        std::vector<std::string> messages;
    } steps[] = {
        {{}, 1, {}},
        {{{"KELM_SIM_ABSENT", "1"}}, 1, {"Could not open the device"}},
        {{{"KELM_SIM_0_NOT_READY", "1"}}, 0, {}},
        {{{"KELM_SIM_BOARDS", "2"}}, 1, {}},
    };
    for (const Step& step : steps) {
        // Replaces the earlier settings instead of adding to them: the third step expects no open
        // message although the second had set KELM_SIM_ABSENT. The ready value does carry over,
        // which is why the absent board still shows the 1 of the first step.
        setSimSettings(step.settings);
        messageBoxes.clear();
        trigger(ID_FILE_NEW);
        EXPECT_EQ(view().m_bReady, step.ready);
        EXPECT_EQ(messageTexts(), step.messages);
    }
}

TEST_F(ShellDocumentTest, RecentFilesSurviveARestartAndAFifthPushesOutTheOldest)
{
    QStringList files;
    // One file more than the list holds; the fifth is kept back until the four places are filled.
    for (int i = 1; i <= 5; ++i)
        files << file(QStringLiteral("stream_%1.bin").arg(i), "x");
    ASSERT_TRUE(start());
    for (int i = 0; i < 4; ++i) {
        fileAnswers.push_back(files[i].toStdString());
        // The first entry comes from Save As and the others from Open, so both ways into the list
        // are covered.
        trigger(i == 0 ? ID_FILE_SAVE_AS : ID_FILE_OPEN);
    }
    const QStringList newestFirst{files[3], files[2], files[1], files[0]};
    EXPECT_EQ(recentFiles(*app), newestFirst);

    // Ending the first run writes the list and starting the second reads it. The stored keys are
    // checked first, then the list read back from them.
    ASSERT_TRUE(restart());
    for (int n = 1; n <= 4; ++n)
        EXPECT_EQ(storedRecentFile(n), newestFirst[n - 1]) << n;
    EXPECT_EQ(recentFiles(*app), newestFirst);
    frame().UpdateCommandUI();
    const auto entries = frame().recentFileActions();
    ASSERT_EQ(entries.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        const QString text = entries[i]->text();
        EXPECT_TRUE(text.startsWith(QStringLiteral("&%1 ").arg(i + 1))) << text.toStdString();
        // The prefix, such as "&1 ", takes three characters; the name after it may have at most
        // 30.
        EXPECT_LE(text.size() - 3, 30) << text.toStdString();
        EXPECT_TRUE(text.endsWith(QFileInfo(newestFirst[i]).fileName())) << text.toStdString();
        EXPECT_TRUE(entries[i]->isEnabled());
    }

    fileAnswers.push_back(files[4].toStdString());
    trigger(ID_FILE_OPEN);
    EXPECT_EQ(recentFiles(*app), (QStringList{files[4], files[3], files[2], files[1]}));

    // An entry opens its file like File Open.
    driver.clear();
    // Index 3 is the oldest of the list just checked, files[1], which is stream_2.bin. Opening it
    // moves it to the front.
    frame().recentFileActions()[3]->trigger();
    EXPECT_EQ(title().toStdString(), "stream_2.bin - Kelm_Test");
    EXPECT_EQ(calls("OpenBoard("), 1);
    EXPECT_EQ(recentFiles(*app).value(0), files[1]);

    stop();
    EXPECT_EQ(storedRecentFile(1), files[1]);
    // The store is capped at four as well: five different files were used, yet no File5 key is
    // left.
    EXPECT_TRUE(storedRecentFile(5).isEmpty());
}

TEST_F(ShellDocumentTest, ARecentFileThatCannotBeOpenedIsReportedAndTakenOff)
{
    const QString kept = file(QStringLiteral("kept.bin"), "k");
    const QString lost = file(QStringLiteral("lost.bin"), "l");
    ASSERT_TRUE(start());
    // The lost file is opened first, so the kept one is newer and the lost one ends up at index 1.
    for (const QString& path : {lost, kept}) {
        fileAnswers.push_back(path.toStdString());
        trigger(ID_FILE_OPEN);
    }
    // Removed while it is still listed. The list after the restart has both names, so files are
    // not looked up when the list is loaded, but when an entry is chosen.
    ASSERT_TRUE(QFile::remove(lost));
    ASSERT_TRUE(restart());
    ASSERT_EQ(recentFiles(*app), (QStringList{kept, lost}));

    driver.clear();
    frame().UpdateCommandUI();
    frame().recentFileActions()[1]->trigger();
    processEvents();
    // Which file, and why.
    EXPECT_EQ(messageTexts(), std::vector<std::string>{openFailed(lost, "No such file or directory")});
    EXPECT_EQ(recentFiles(*app), QStringList{kept});
    EXPECT_EQ(frame().recentFileActions().size(), 1u);
    EXPECT_EQ(title().toStdString(), "제목 없음 - Kelm_Test");
    EXPECT_TRUE(driver.calls().empty());

    stop();
    EXPECT_EQ(storedRecentFile(1), kept);
    // The restart above had stored two entries, so the exit must also clear the key that the
    // shorter list no longer fills.
    EXPECT_TRUE(storedRecentFile(2).isEmpty());
}

TEST_F(ShellDocumentTest, VeryLongNamesAreShortenedInTheMenuAndInBoxesAndKeptWholeInTheList)
{
    // Left in the settings as any program may leave them: a name of thousands of
    // characters without folders, and a path of 1,500 characters that is gone.
    QString deep = QStringLiteral("/");
    for (int i = 0; i < 150; ++i)
        deep += QStringLiteral("dddddddddd/");
    deep += QStringLiteral("gone.bin");
    const QString noFolders(3000, u'n');
    {
        // The inner scope ends this object before the start, and its destructor writes out pending
        // values, so the application finds both entries.
        QSettings settings(QString::fromUtf8(CKelm_TestApp::kRegistryKey), QStringLiteral("Kelm_Test"));
        settings.setValue(QStringLiteral("Recent File List/File1"), noFolders);
        settings.setValue(QStringLiteral("Recent File List/File2"), deep);
    }
    ASSERT_TRUE(start());
    frame().UpdateCommandUI();
    const auto entries = frame().recentFileActions();
    ASSERT_EQ(entries.size(), 2u);
    // A name without folders is cut in the middle: 14 + 3 + 13 makes the 30 characters allowed.
    EXPECT_EQ(entries[0]->text(), "&1 " + QString(14, u'n') + "..." + QString(13, u'n'));
    // A path loses its leading folders and keeps the file name whole. This one has 24 characters
    // after the prefix; one more folder of 11 would make 35, over the limit of 30.
    EXPECT_EQ(entries[1]->text(), QStringLiteral("&2 /.../dddddddddd/gone.bin"));
    // Held by value, as it is used again below after this frame has been stopped.
    const QRect screen = frame().screen()->availableGeometry();
    EXPECT_LE(frame().fileMenu()->sizeHint().width(), screen.width());

    // The gone one: which file and why, its path shortened in the box; then it
    // leaves the list, and the other stays whole.
    entries[1]->trigger();
    processEvents();
    // The box has room for more than the menu: 4 characters, six folders of 11 and the 9 of
    // "/gone.bin" make 79.
    const std::string shownPath =
        "/..." + QStringLiteral("/dddddddddd").repeated(6).toStdString() + "/gone.bin";
    EXPECT_EQ(messageTexts(), std::vector<std::string>{"문서를 열지 못했습니다.\n" + shownPath +
                                                       "\nNo such file or directory."});
    EXPECT_EQ(recentFiles(*app), QStringList{noFolders});
    stop();
    EXPECT_EQ(storedRecentFile(1), noFolders);
    EXPECT_TRUE(storedRecentFile(2).isEmpty());

    // A real box with that path fits on the screen.
    ASSERT_TRUE(start());
    // An empty hook lets AfxMessageBox show a real box instead of recording its text.
    fw::setMessageBoxHook({});
    // Stays negative if the timer finds no box, so the first check below fails instead of passing
    // on a width that was not measured.
    int boxWidth = -1;
    // Has to be set before the box opens, because AfxMessageBox returns only once the box is
    // closed. The timer fires inside the box's own event loop, measures it and closes it.
    QTimer::singleShot(0, [&] {
        if (QWidget* box = QApplication::activeModalWidget()) {
            boxWidth = box->frameGeometry().width();
            box->close();
        }
    });
    fw::AfxMessageBox("Could not open \"" + deep.toStdString() + "\": No such file or directory.");
    EXPECT_GT(boxWidth, 0);
    EXPECT_LE(boxWidth, screen.width());
}

TEST_F(ShellDocumentTest, PreviewPagesAreReadAtStartAndWrittenAtExitOnlyWhenNotZero)
{
    const QString key = QStringLiteral("Settings/PreviewPages");
    // Opens the settings anew at each call, to see what the last run left there.
    auto stored = [&key] {
        return QSettings(QString::fromUtf8(CKelm_TestApp::kRegistryKey), QStringLiteral("Kelm_Test"))
            .value(key);
    };
    ASSERT_TRUE(start());
    EXPECT_EQ(app->GetPreviewPages(), 0);
    stop();
    // An invalid value means that the key is absent, which reading it as a number could not tell
    // from a stored 0.
    EXPECT_FALSE(stored().isValid());

    ASSERT_TRUE(start());
    app->SetPreviewPages(2);
    ASSERT_TRUE(restart());
    EXPECT_EQ(stored().toInt(), 2);
    EXPECT_EQ(app->GetPreviewPages(), 2);
}

TEST_F(ShellDocumentTest, CommandLineFileOpensAsTheDocument)
{
    const QString path = file(QStringLiteral("given.bin"), "g");
    // The unknown switch is passed over without a message, and the parameter after it is still
    // taken as the document.
    ASSERT_TRUE(start({QStringLiteral("-unknown"), path}));
    EXPECT_EQ(title().toStdString(), "given.bin - Kelm_Test");
    EXPECT_EQ(recentFiles(*app), QStringList{path});
    // Exactly one: starting with a file must not open the board for an empty document first and
    // then again for the file.
    EXPECT_EQ(calls("OpenBoard("), 1);
    EXPECT_TRUE(messageBoxes.empty());
}

TEST_F(ShellDocumentTest, CommandLineFileThatCannotBeOpenedEndsTheProgram)
{
    const QString absent = file(QStringLiteral("absent.bin"));
    EXPECT_FALSE(start({absent}));
    EXPECT_EQ(messageTexts(), std::vector<std::string>{openFailed(absent, "No such file or directory")});
    // The application object outlives the failed start and can still be asked; it has no main
    // window, and the board was not opened either.
    EXPECT_EQ(app->GetMainWnd(), nullptr);
    EXPECT_EQ(calls("OpenBoard("), 0);
}

TEST_F(ShellDocumentTest, LoneDashOnTheCommandLineIsASwitch)
{
    struct Case
    {
        const char* what;
        QStringList parameters;
        const char* title;
    };
    const QString path = file(QStringLiteral("given.bin"), "g");
    const Case cases[] = {
        {"alone", {QStringLiteral("-")}, "제목 없음 - Kelm_Test"},
        {"before a file", {QStringLiteral("-"), path}, "given.bin - Kelm_Test"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        messageBoxes.clear();
        // Serves the first case too, when nothing is running yet; each case gets a fresh run with
        // its own parameters.
        ASSERT_TRUE(restart(c.parameters));
        EXPECT_EQ(title().toStdString(), c.title);
        EXPECT_TRUE(messageBoxes.empty());
    }
}

} // namespace
} // namespace kelm::test
