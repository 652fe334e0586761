// File > 기록 파일 on the simulated board at 200 MB/s: an endless run and a
// stream logged as kelm-bench logs them, each in a file of its own, read back by kelm-bench's report; the rows
// against the panel's own total; a run ended by File New, File Open or the
// window's close; a stream's status as kelm-bench gives it, and its file in the
// header; files and folders that are refused at once; a file made exclusively;
// a log turned on during a run; no driver call of the log's own; a log that
// fails while the run goes on.
#include "tests/app_qt/shell_fixture.h"
#include "tests/support/simulated_board.h"

#include "app/common/window_run_log.h"
#include "app/qt/message_pane.h"
#include "app/qt/ratechartwnd.h"
#include "cli/report.h"
#include "core/rate.h"
#include "panel/kelm_testview.h"
#include "res/app_resources.h"
#include "res/resource.h"

#include "fw/qt/form_host.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <nlohmann/json.hpp>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <tuple>

namespace kelm::test {

namespace {

using kelm::shell::WindowRunLog;
using nlohmann::json;

std::vector<json> rowsOf(const QString& path)
{
    std::vector<json> rows;
    std::ifstream in(path.toStdString());
    for (std::string line; std::getline(in, line);)
        rows.push_back(json::parse(line));
    return rows;
}

class WindowRunLogTest : public ShellTest
{
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        ASSERT_TRUE(m_board.loaded()) << m_board.error();
    }

    // The recording driver instead of the simulated board.
    void useRecordingDriver() { kelm::board::installDriverTable(m_recording); }

    // Before the board: the driver the test started with, the recording one.
    const kelm::board::DriverTable* const m_recording = kelm::board::installedDriverTable();
    SimulatedBoard m_board{{{"KELM_SIM_RATE", "200"}}};

    std::string pane() const { return frame().statusPane(0)->text().toStdString(); }
    // The panel's own figures, before what the log adds to them.
    std::optional<kelm::RateText> paneRate() const
    {
        const std::string text = pane();
        return kelm::parseRateText(text.substr(0, text.find("  —  ")));
    }
    void click(int id) { QTest::mouseClick(fw::controlWidget(view(), id), Qt::LeftButton); }
    QAction* logItem() const { return frame().commandAction(ID_FILE_RUN_LOG); }

    void turnOn(const QString& path)
    {
        fileAnswers.push_back(path.toStdString());
        trigger(ID_FILE_RUN_LOG);
    }

    // An endless run of 1 MiB transfers until the log holds an interval row.
    void endlessRun(const QString& log)
    {
        edit(IDC_TRANSFER_LEN)->setText(QStringLiteral("100000"));
        click(IDC_ENDLESS);
        ASSERT_TRUE(QTest::qWaitFor([&] { return pane().find("Completed") == 0; }, 60000));
        EXPECT_NE(pane().find("기록: " + log.toStdString()), std::string::npos) << pane();
        ASSERT_TRUE(QTest::qWaitFor([&] { return rowsOf(log).size() >= 2; }, 20000));
        click(IDC_ENDLESS);
    }

    // Until the pane shows the run's total.
    bool runEnded() const
    {
        return QTest::qWaitFor(
            [&] {
                const auto rate = paneRate();
                return rate && rate->ended;
            },
            20000);
    }

    void streamRun(const QString& stream)
    {
        fileAnswers.push_back(stream.toStdString());
        click(IDC_SELECT_FILE);
        click(IDC_RUN);
        ASSERT_TRUE(runEnded()) << pane();
    }

    // kelm-bench report on the log: its status, what it found wrong in the log,
    // and the report's HTML.
    std::tuple<kelmbench::Status, std::vector<std::string>, QByteArray> report(const QString& log) const
    {
        kelmbench::ReportOptions options;
        options.log = log.toStdString();
        options.out = options.log + ".html";
        kelmbench::Summary summary("report");
        kelmbench::runReport(options, summary);
        kelmbench::LogReader reader;
        const QByteArray bytes = contentOf(log);
        reader.feed(bytes.constData(), std::size_t(bytes.size()));
        return {summary.status(), reader.finish().problems, contentOf(log + QStringLiteral(".html"))};
    }

    // A log's rows: the header's command, whole rows, and the summary's bytes
    // equal to the interval rows' and to the panel's total.
    // `cut`: transfers seen done that a stop had cut short (timed, not completed).
    static json checkLog(const QString& path, const std::string& command, std::uint64_t panelTotal,
                         const std::string& status = "ok", std::uint64_t cut = 0)
    {
        const std::vector<json> rows = rowsOf(path);
        EXPECT_GE(rows.size(), 3u);
        if (rows.size() < 3)
            return {};
        EXPECT_EQ(rows.front()["row"], "header");
        EXPECT_EQ(rows.front()["program"], "Kelm_Test");
        EXPECT_EQ(rows.front()["command"], command);
        EXPECT_EQ(rows.front()["lab"]["program"], "Kelm_Test");
        const json& summary = rows.back();
        EXPECT_EQ(summary["row"], "summary");
        EXPECT_EQ(summary["command"], command);
        EXPECT_EQ(summary["status"], status);
        std::uint64_t rowBytes = 0;
        for (std::size_t i = 1; i + 1 < rows.size(); ++i) {
            EXPECT_EQ(rows[i]["row"], "interval");
            rowBytes += rows[i]["bytes"].get<std::uint64_t>();
        }
        EXPECT_EQ(rowBytes, summary["bytes"].get<std::uint64_t>());
        EXPECT_EQ(summary["bytes"].get<std::uint64_t>(), panelTotal);
        EXPECT_EQ(summary["timing"]["send_to_done"]["count"].get<std::uint64_t>(),
                  summary["transfers"].get<std::uint64_t>() + cut);
        return summary;
    }

    // The total of the run that ended last, as the panel put it into the pane:
    // the rate chart keeps it after File New and File Open have cleared the pane.
    std::uint64_t chartTotal() const
    {
        const auto& points = frame().rateChart()->history().points();
        return points.empty() ? 0 : points.back().completed;
    }

    // A stream on the recording driver whose first piece the board holds.
    void startHeldStream(const QString& stream)
    {
        driver.holdDoneOnSend(RecordingDriver::Hold::firstSend);
        fileAnswers.push_back(stream.toStdString());
        click(IDC_SELECT_FILE);
        click(IDC_RUN);
        ASSERT_TRUE(view().IsStreamActive());
        ASSERT_TRUE(QTest::qWaitFor([&] { return driver.sends().size() == 1; }, 20000));
    }
};

TEST_F(WindowRunLogTest, EndlessRunAndStreamEachInAFileOfTheirOwnThatTheReportReads)
{
    ASSERT_TRUE(start());
    const QString log = file(QStringLiteral("run.jsonl"));
    const QString second = file(QStringLiteral("run-2.jsonl"));
    QFile::remove(log);
    ASSERT_TRUE(logItem() && logItem()->isCheckable());
    turnOn(log);
    ASSERT_EQ(fileDialogs.size(), 1u);
    EXPECT_FALSE(fileDialogs.front().open);
    EXPECT_TRUE(logItem()->isChecked());
    EXPECT_FALSE(QFile::exists(log)) << "made only when a run starts";

    endlessRun(log);
    const auto endless = paneRate();
    ASSERT_TRUE(endless && endless->ended) << pane();
    EXPECT_NE(pane().find("기록: " + log.toStdString()), std::string::npos) << pane();
    const json sent = checkLog(log, "send", endless->completed);
    EXPECT_GE(sent["transfers"].get<std::uint64_t>(), 1u);

    // 70 MB: three pieces, the last one short.
    const QString stream = file(QStringLiteral("stream.bin"), QByteArray(70000000, 'S'));
    streamRun(stream);
    EXPECT_NE(pane().find("기록: " + second.toStdString()), std::string::npos) << pane();
    const json streamed = checkLog(second, "stream", 70000000);
    EXPECT_EQ(streamed["transfers"], 3);
    EXPECT_EQ(streamed["sent"], 70000000);
    EXPECT_EQ(rowsOf(log).back(), sent) << "the first run's log stays as it was";

    for (const QString& path : {log, second}) {
        const auto [status, problems, html] = report(path);
        EXPECT_EQ(status, kelmbench::Status::Ok) << path.toStdString();
        EXPECT_TRUE(problems.empty()) << path.toStdString() << ": " << problems.front();
        EXPECT_TRUE(html.contains("Kelm_Test")) << path.toStdString();
        EXPECT_FALSE(html.contains("cut short")) << path.toStdString();
    }

    // Chosen again: off, without a dialog. The next run writes nothing.
    const std::size_t dialogs = fileDialogs.size();
    trigger(ID_FILE_RUN_LOG);
    EXPECT_FALSE(logItem()->isChecked());
    EXPECT_EQ(fileDialogs.size(), dialogs);
    streamRun(stream);
    EXPECT_EQ(pane().find("기록"), std::string::npos) << pane();
    EXPECT_FALSE(QFile::exists(file(QStringLiteral("run-3.jsonl"))));
    EXPECT_TRUE(messageBoxes.empty());
}

// The panel does not look at SendData's result, and neither does its log: each
// send's result is recorded, and the run is judged by the done reports alone.
TEST_F(WindowRunLogTest, EverySendsResultIsRecordedAndNoneFailsTheRun)
{
    useRecordingDriver();
    ASSERT_TRUE(start());
    const QString log = file(QStringLiteral("zero.jsonl"));
    const QString second = file(QStringLiteral("zero-2.jsonl"));
    QFile::remove(log);
    QFile::remove(second);
    turnOn(log);
    driver.sendDataResult = 0;

    endlessRun(log);
    const auto endless = paneRate();
    ASSERT_TRUE(endless && endless->ended) << pane();
    const QString stream = file(QStringLiteral("stream.bin"), QByteArray(PANEL_TRANSFER_MAX + 9, 'S'));
    streamRun(stream);

    const struct
    {
        QString path;
        const char* command;
        std::uint64_t total;
    } runs[] = {{log, "send", endless->completed}, {second, "stream", PANEL_TRANSFER_MAX + 9}};
    for (const auto& run : runs) {
        SCOPED_TRACE(run.command);
        const json summary = checkLog(run.path, run.command, run.total);
        EXPECT_FALSE(summary.contains("error")) << summary.dump();
        ASSERT_TRUE(summary.contains("send_result")) << summary.dump();
        ASSERT_EQ(summary["send_result"].size(), 1u) << summary.dump();
        const std::uint64_t sends = summary["send_result"]["0"].get<std::uint64_t>();
        EXPECT_GE(sends, summary["transfers"].get<std::uint64_t>());
        // The interval rows count the same sends between them.
        const std::vector<json> rows = rowsOf(run.path);
        std::uint64_t inRows = 0;
        for (std::size_t i = 1; i + 1 < rows.size(); ++i)
            inRows += rows[i]["send_result"].value("0", std::uint64_t{0});
        EXPECT_EQ(inRows, sends);
    }
    EXPECT_EQ(rowsOf(second).back()["send_result"], json::parse(R"({"0":2})"));
    EXPECT_TRUE(messageBoxes.empty());
}

TEST_F(WindowRunLogTest, AFileThatIsNoRegularFileIsRefusedWithTheReason)
{
    ASSERT_TRUE(start());
    const QString fifo = file(QStringLiteral("fifo.jsonl"));
    QFile::remove(fifo);
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    const QString target = file(QStringLiteral("target.jsonl"), "kept");
    const QString link = file(QStringLiteral("link.jsonl"));
    QFile::remove(link);
    ASSERT_EQ(::symlink(target.toLocal8Bit().constData(), link.toLocal8Bit().constData()), 0);

    for (const QString& path : {fifo, link}) {
        messageBoxes.clear();
        turnOn(path);
        ASSERT_EQ(messageBoxes.size(), 1u) << path.toStdString();
        EXPECT_NE(messageBoxes.front().text.find(path.toStdString()), std::string::npos);
        EXPECT_FALSE(logItem()->isChecked());
        EXPECT_FALSE(frame().runLog().isOn());
    }
    // Cancelled: stays off.
    trigger(ID_FILE_RUN_LOG);
    EXPECT_FALSE(frame().runLog().isOn());
    EXPECT_EQ(contentOf(target), "kept");
}

TEST_F(WindowRunLogTest, ALogThatFailsLeavesTheRunGoingAndIsReportedAtItsEnd)
{
    ASSERT_TRUE(start());
    const QString log = file(QStringLiteral("full.jsonl"));
    QFile::remove(log);
    turnOn(log);
    ASSERT_TRUE(frame().runLog().isOn());

    // A file size limit stands in for a full disk: every write past it fails.
    const QString stream = file(QStringLiteral("stream.bin"), QByteArray(40000000, 'S'));
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit limit = before;
    limit.rlim_cur = 100;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    streamRun(stream);
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, SIG_DFL);

    // The run went to its end: both pieces completed.
    const auto total = paneRate();
    ASSERT_TRUE(total && total->ended);
    EXPECT_EQ(total->completed, 40000000u);
    EXPECT_NE(pane().find("기록 실패"), std::string::npos) << pane();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !messageBoxes.empty(); }, 60000));
    EXPECT_NE(messageBoxes.front().text.find(log.toStdString()), std::string::npos)
        << messageBoxes.front().text;
    EXPECT_NE(messageBoxes.front().text.find("File too large"), std::string::npos)
        << messageBoxes.front().text;
}

TEST_F(WindowRunLogTest, ABoardThatNeverFinishesGivesRowsOfZeroUntilTheStreamIsStopped)
{
    useRecordingDriver();
    ASSERT_TRUE(start());
    const QString log = file(QStringLiteral("stall.jsonl"));
    QFile::remove(log);
    turnOn(log);
    driver.holdDoneOnSend(RecordingDriver::Hold::firstSend);
    fileAnswers.push_back(file(QStringLiteral("stream.bin"), QByteArray(4096, 'S')).toStdString());
    click(IDC_SELECT_FILE);
    click(IDC_RUN);
    ASSERT_TRUE(view().IsStreamActive());
    // Two interval rows, both of nothing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rowsOf(log).size() >= 3; }, 20000));
    click(IDC_STOP);
    ASSERT_TRUE(runEnded()) << pane();

    const std::vector<json> rows = rowsOf(log);
    ASSERT_GE(rows.size(), 4u);
    EXPECT_EQ(rows[1]["bytes"], 0);
    EXPECT_EQ(rows[2]["bytes"], 0);
    const json& summary = rows.back();
    EXPECT_EQ(summary["row"], "summary");
    // As kelm-bench gives a stream that a stop ended, whatever it completed.
    EXPECT_EQ(summary["status"], "stopped");
    EXPECT_FALSE(summary.contains("error")) << summary.dump();
    EXPECT_EQ(summary["bytes"], 0);
    EXPECT_EQ(summary["sent"], 4096);
    EXPECT_EQ(summary["timing"]["send_to_done"]["count"], 0);
    const auto [status, problems, html] = report(log);
    EXPECT_EQ(status, kelmbench::Status::Ok);
    EXPECT_TRUE(problems.empty());
}

// File New and File Open end the logged run at once, with no box, as clearing
// "Endless" or "Stop" ends it: its summary now, with the figures the pane gave,
// and the next run in a file of its own.
TEST_F(WindowRunLogTest, FileNewAndFileOpenEndTheLoggedRunAtOnce)
{
    ASSERT_TRUE(start());
    const QString log = file(QStringLiteral("evening.jsonl"));
    QFile::remove(log);
    turnOn(log);
    const QString stream = file(QStringLiteral("stream.bin"), QByteArray(70000000, 'S'));
    const QString document = file(QStringLiteral("document.bin"), "d");

    unsigned number = 1;
    for (const int command : {ID_FILE_NEW, ID_FILE_OPEN}) {
        SCOPED_TRACE(command == ID_FILE_NEW ? "File New" : "File Open");
        const QString endless =
            QString::fromStdString(WindowRunLog::numberedPath(log.toStdString(), number++));
        const QString next = QString::fromStdString(WindowRunLog::numberedPath(log.toStdString(), number++));
        edit(IDC_TRANSFER_LEN)->setText(QStringLiteral("100000"));
        click(IDC_ENDLESS);
        ASSERT_TRUE(QTest::qWaitFor([&] { return rowsOf(endless).size() >= 2; }, 20000));
        if (command == ID_FILE_OPEN)
            fileAnswers.push_back(document.toStdString());
        trigger(command);

        EXPECT_FALSE(frame().runLog().running()) << "ended with the command";
        const std::vector<json> rows = rowsOf(endless);
        ASSERT_FALSE(rows.empty());
        ASSERT_EQ(rows.back()["row"], "summary");
        const json summary = checkLog(endless, "send", chartTotal());
        EXPECT_GE(summary["transfers"].get<std::uint64_t>(), 1u);

        // The next run has a file of its own; the ended one stays as it was.
        streamRun(stream);
        checkLog(next, "stream", 70000000);
        EXPECT_EQ(rowsOf(endless), rows);
    }
    EXPECT_TRUE(messageBoxes.empty()) << messageBoxes.front().text;
}

// Closing the window ends the logged run as File New does: an endless run as
// clearing "Endless", a stream as "Stop".
TEST_F(WindowRunLogTest, ClosingTheWindowEndsTheLoggedRun)
{
    for (const bool stream : {false, true}) {
        SCOPED_TRACE(stream ? "a stream" : "an endless run");
        if (stream)
            useRecordingDriver();
        ASSERT_TRUE(restart());
        const QString log =
            file(stream ? QStringLiteral("closed-stream.jsonl") : QStringLiteral("closed.jsonl"));
        QFile::remove(log);
        turnOn(log);
        if (stream) {
            startHeldStream(file(QStringLiteral("held.bin"), QByteArray(4096, 'H')));
        } else {
            edit(IDC_TRANSFER_LEN)->setText(QStringLiteral("100000"));
            click(IDC_ENDLESS);
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return rowsOf(log).size() >= 2; }, 20000));
        trigger(ID_APP_EXIT);
        processEvents();
        ASSERT_EQ(app->GetMainWnd(), nullptr);

        const std::vector<json> rows = rowsOf(log);
        ASSERT_GE(rows.size(), 2u);
        EXPECT_EQ(rows.back()["row"], "summary");
        EXPECT_EQ(rows.back()["status"], stream ? "stopped" : "ok") << rows.back().dump();
        std::uint64_t rowBytes = 0;
        for (std::size_t i = 1; i + 1 < rows.size(); ++i)
            rowBytes += rows[i]["bytes"].get<std::uint64_t>();
        EXPECT_EQ(rows.back()["bytes"].get<std::uint64_t>(), rowBytes);
    }
}

// A stream's log says how it ended, as kelm-bench's stream says it, beside the
// end's box; its header names the file, its length at "Run" and the piece, and
// the report's title and banner follow.
TEST_F(WindowRunLogTest, AStreamsLogHasItsFileAndEndsWithItsStatus)
{
    useRecordingDriver();
    ASSERT_TRUE(start());
    const QString log = file(QStringLiteral("streams.jsonl"));
    QFile::remove(log);
    turnOn(log);
    constexpr std::uint64_t kLength = 40000000; // two pieces: 32 MiB and the rest
    const struct
    {
        const char* what;
        std::function<void(const QString& stream)> during; // with the first piece held
        const char* status;
        const char* error; // a part of the summary's error; null: none
        const char* box;   // the start of the end's box; null: none
        std::uint64_t completed;
        std::uint64_t cut; // pieces seen done that a stop had cut short
    } cases[] = {
        {"to its end", [&](const QString&) { driver.doneResult = 1; }, "ok", nullptr, nullptr, kLength, 0},
        {"stopped by Stop after its first piece",
         [&](const QString&) {
             driver.holdDoneOnSend(RecordingDriver::Hold::firstSend);
             driver.doneResult = 1; // the first piece done; the second one held
             ASSERT_TRUE(QTest::qWaitFor([&] { return driver.sends().size() == 2; }, 20000));
             click(IDC_STOP);
         },
         "stopped", nullptr, nullptr, PANEL_TRANSFER_MAX, 0},
        {"whose file was truncated",
         [&](const QString& stream) {
             ASSERT_TRUE(QFile::resize(stream, PANEL_TRANSFER_MAX));
             driver.doneResult = 1;
         },
         "failed", "ended early while it was streamed", "The file ended early", PANEL_TRANSFER_MAX, 0},
        {"with a piece cut short by Transfer Stop",
         [&](const QString&) {
             click(IDC_TRANSFER_STOP);
             driver.doneResult = 1;
         },
         "failed", "1 piece was cut short", "1 piece was cut short", kLength - PANEL_TRANSFER_MAX, 1},
    };
    unsigned number = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = QString::fromStdString(WindowRunLog::numberedPath(log.toStdString(), number++));
        const QString stream = file(QStringLiteral("stream.bin"), QByteArray(int(kLength), 'S'));
        messageBoxes.clear();
        driver.clear();
        startHeldStream(stream);
        c.during(stream);
        ASSERT_TRUE(runEnded()) << pane();
        EXPECT_EQ(paneRate()->completed, c.completed);

        const json summary = checkLog(path, "stream", c.completed, c.status, c.cut);
        const json header = rowsOf(path).front();
        EXPECT_EQ(header["file"], stream.toStdString());
        EXPECT_EQ(header["length"], kLength);
        EXPECT_EQ(header["piece"], PANEL_TRANSFER_MAX);
        if (c.error)
            EXPECT_NE(summary.value("error", "").find(c.error), std::string::npos) << summary.dump();
        else
            EXPECT_FALSE(summary.contains("error")) << summary.dump();
        if (c.box) {
            ASSERT_EQ(messageBoxes.size(), 1u);
            EXPECT_EQ(messageBoxes.front().text.rfind(c.box, 0), 0u) << messageBoxes.front().text;
        } else {
            EXPECT_TRUE(messageBoxes.empty()) << messageBoxes.front().text;
        }

        const auto [status, problems, html] = report(path);
        EXPECT_EQ(status, kelmbench::Status::Ok);
        EXPECT_TRUE(problems.empty());
        EXPECT_TRUE(html.contains("<h1>Kelm_Test stream run</h1>")) << html.left(600).toStdString();
        EXPECT_TRUE(html.contains("Complete: status <strong>" + QByteArray(c.status) + "</strong>"));
        driver.doneResult = 1;
    }
}

// A path whose folder takes no file is refused at once, as a FIFO is, with the
// reason; the log stays off and nothing is made.
TEST_F(WindowRunLogTest, AFolderThatTakesNoFileIsRefusedAtOnce)
{
    ASSERT_TRUE(start());
    const QString locked = file(QStringLiteral("locked"));
    ASSERT_TRUE(QDir().mkpath(locked));
    ASSERT_EQ(::chmod(locked.toLocal8Bit().constData(), 0555), 0);
    const QString plain = file(QStringLiteral("plain.txt"), "plain");
    const struct
    {
        const char* what;
        QString path;
        std::string reason;
    } cases[] = {
        {"a folder that does not exist", file(QStringLiteral("gone/run.jsonl")), std::strerror(ENOENT)},
        {"a file where the folder should be", plain + QStringLiteral("/run.jsonl"), std::strerror(ENOTDIR)},
        // The superuser may write any folder of its own: a file system that takes
        // no file then.
        {"a folder the user may not write",
         ::geteuid() == 0 ? QStringLiteral("/sys/run.jsonl") : locked + QStringLiteral("/run.jsonl"),
         std::strerror(EACCES)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        messageBoxes.clear();
        turnOn(c.path);
        ASSERT_EQ(messageBoxes.size(), 1u);
        EXPECT_EQ(messageBoxes.front().text,
                  "Could not create the log " + c.path.toStdString() + ": " + c.reason + ".");
        EXPECT_FALSE(frame().runLog().isOn());
        EXPECT_FALSE(logItem()->isChecked());
        EXPECT_FALSE(QFile::exists(c.path));
    }
    EXPECT_TRUE(QDir(locked).isEmpty());
    ::chmod(locked.toLocal8Bit().constData(), 0755);
}

// A file that appears at the run's name before its file is made is never
// emptied: the run takes the next name.
TEST_F(WindowRunLogTest, ARunsFileIsMadeExclusively)
{
    ASSERT_TRUE(start());
    const QString log = file(QStringLiteral("race.jsonl"));
    const QString second = file(QStringLiteral("race-2.jsonl"));
    QFile::remove(log);
    QFile::remove(second);
    turnOn(log);
    frame().runLog().beforeCreate = [&](const std::string& path) {
        if (path == log.toStdString())
            file(QStringLiteral("race.jsonl"), "someone else's");
    };
    streamRun(file(QStringLiteral("stream.bin"), QByteArray(1000000, 'S')));
    frame().runLog().beforeCreate = nullptr;

    EXPECT_EQ(contentOf(log), "someone else's");
    EXPECT_NE(pane().find("기록: " + second.toStdString()), std::string::npos) << pane();
    checkLog(second, "stream", 1000000);
}

// Turned on while a run goes on, the log starts with the next run: the pane says
// so, and no log holds a part of a run.
TEST_F(WindowRunLogTest, ALogTurnedOnDuringARunStartsWithTheNextRun)
{
    ASSERT_TRUE(start());
    const QString log = file(QStringLiteral("later.jsonl"));
    QFile::remove(log);
    edit(IDC_TRANSFER_LEN)->setText(QStringLiteral("100000"));
    click(IDC_ENDLESS);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane().find("Completed") == 0; }, 20000));
    turnOn(log);
    ASSERT_TRUE(frame().runLog().isOn());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return pane().find("  —  다음 실행부터 기록: " + log.toStdString()) != std::string::npos; },
        20000))
        << pane();
    click(IDC_ENDLESS);
    ASSERT_TRUE(runEnded());
    EXPECT_FALSE(QFile::exists(log)) << "the run under way is not logged";

    endlessRun(log);
    const auto total = paneRate();
    ASSERT_TRUE(total && total->ended) << pane();
    checkLog(log, "send", total->completed);
}

// The log makes no driver call of its own: its lab record has the DMA size that
// the panel read last ("Get"), or null before any.
TEST_F(WindowRunLogTest, TheLabRecordHasTheDmaSizeThePanelReadAndNoCallOfItsOwn)
{
    useRecordingDriver();
    ASSERT_TRUE(start());
    const QString log = file(QStringLiteral("dma.jsonl"));
    const QString second = file(QStringLiteral("dma-2.jsonl"));
    QFile::remove(log);
    QFile::remove(second);
    turnOn(log);
    const QString stream = file(QStringLiteral("stream.bin"), QByteArray(4096, 'S'));
    streamRun(stream);
    EXPECT_TRUE(rowsOf(log).front()["lab"]["dma_size"].is_null()) << rowsOf(log).front().dump();
    EXPECT_EQ(calls("GetDmaBufferSize("), 0);

    driver.dmaSize = 0x2000000;
    click(IDC_GET_DMA_SIZE);
    streamRun(stream);
    EXPECT_EQ(rowsOf(second).front()["lab"]["dma_size"], 0x2000000);
    EXPECT_EQ(calls("GetDmaBufferSize("), 1) << "the panel's own";
}

// A log in a folder with a long path, and a long failure: the pane shows them
// shortened in their middle, the tool tip whole, and the frame keeps its width.
TEST_F(WindowRunLogTest, ALongLogPathIsShortenedInThePaneAndTheFrameKeepsItsWidth)
{
    useRecordingDriver();
    ASSERT_TRUE(start());
    processEvents();
    const int width = frame().width();
    const QString folder = file(QString(120, u'a') + u'/' + QString(120, u'b') + u'/' + QString(60, u'c'));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString log = folder + QStringLiteral("/run.jsonl");
    turnOn(log);
    streamRun(file(QStringLiteral("stream.bin"), QByteArray(4096, 'S')));
    const std::string failure = kelm::endedRateText(4096, 0.01) + "  —  기록 실패: Could not write the log " +
                                log.toStdString() + ": File too large.";

    const auto* messagePane = static_cast<const CMessagePane*>(frame().statusPane(0));
    for (const std::string& text : {pane(), failure}) {
        SCOPED_TRACE(text);
        frame().SetMessageText(text);
        processEvents();
        EXPECT_EQ(frame().width(), width);
        EXPECT_LE(frame().minimumSizeHint().width(), width);
        EXPECT_EQ(messagePane->text().toStdString(), text) << "the whole text is kept";
        EXPECT_EQ(messagePane->toolTip().toStdString(), text);
        const QString shown = messagePane->shownText();
        EXPECT_LE(messagePane->fontMetrics().horizontalAdvance(shown), messagePane->contentsRect().width());
        EXPECT_TRUE(shown.startsWith(QString::fromStdString(text.substr(0, text.find("  —  ") + 5))))
            << shown.toStdString();
        EXPECT_TRUE(shown.contains(u'…')) << shown.toStdString();
        const QString end = QString::fromStdString(text).right(8);
        EXPECT_TRUE(shown.endsWith(end)) << shown.toStdString();
    }
}

TEST(RunLogNames, EachRunGetsTheChosenNameNumberedBeforeItsExtension)
{
    const struct
    {
        const char* chosen;
        unsigned number;
        const char* path;
    } cases[] = {
        {"run.jsonl", 1, "run.jsonl"},
        {"run.jsonl", 2, "run-2.jsonl"},
        {"/a/b.c/run", 3, "/a/b.c/run-3"},
        {"/a/.log", 2, "/a/.log-2"},
        {"C:\\x.y\\run.jsonl", 12, "C:\\x.y\\run-12.jsonl"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kelm::shell::WindowRunLog::numberedPath(c.chosen, c.number), c.path) << c.chosen;
}

} // namespace

} // namespace kelm::test
