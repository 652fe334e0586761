// File > 인수 시험 running the example plan on the simulated board, in the
// window: a serial typed with Enter starts it, every step's row reaches its
// verdict, the records folder holds the record, the JUnit file and the report
// and nothing else, and they are what kelm-bench writes for the same plan. A
// stuck line fails the critical verify and leaves the rest not run; Stop and
// closing the window end the plan with a whole record that says "aborted".
// Each case on a simulated board of its own settings.
#include "tests/app_qt/shell_fixture.h"
#include "tests/cli/bench_process.h"
#include "tests/support/example_plan.h"
#include "tests/support/plan_records.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/simulated_board.h"

#include "panel/acceptance_dlg.h"
#include "panel/kelm_testview.h"
#include "res/app_resources.h"

#include "fw/qt/form_host.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace kelm::test {

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

class ShellPlanTest : public ShellTest
{
protected:
    void TearDown() override
    {
        ShellTest::TearDown();
        board.reset();
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    // The program on a board of these settings, its dialog open on the example
    // plan with a soak of `soak` seconds and the records in the test's folder.
    void openOn(const SimSettings& settings, const std::string& soak)
    {
        SimSettings all = {{"KELM_SIM_RATE", "0"}};
        all.insert(all.end(), settings.begin(), settings.end());
        ASSERT_TRUE(loadSimulatedBoardAsDriver().ok);
        board = std::make_unique<SimulatedBoard>(all);
        ASSERT_TRUE(board->loaded()) << board->error();
        driverLoad = board->load();
        ASSERT_TRUE(start());
        plan = exampleTestPlan(pathFromUtf8(KELM_SOURCE_DIR) / "plans" / "acceptance.toml", folder, soak);
        records = utf8Path(folder / "records");
        trigger(ID_FILE_ACCEPTANCE);
        ASSERT_NE(dialog(), nullptr);
        dialog()->LoadSettings({plan, "김 기사", "incoming", records});
    }
    CAcceptanceDlg* dialog() const { return frame().acceptanceDialog(); }
    QWidget* control(int id) const { return fw::controlWidget(*dialog(), id); }
    std::string verdict() const
    {
        return qobject_cast<QLabel*>(control(IDC_ACCEPT_VERDICT))->text().toStdString();
    }
    std::string cell(int row, int column) const
    {
        auto* list = qobject_cast<QTreeWidget*>(control(IDC_ACCEPT_STEPS));
        QTreeWidgetItem* item = list->topLevelItem(row);
        return item ? item->text(column).toStdString() : std::string();
    }
    int rowCount() const
    {
        return qobject_cast<QTreeWidget*>(control(IDC_ACCEPT_STEPS))->topLevelItemCount();
    }
    // A serial scanned into its field: its characters, then Enter.
    void scan(const QString& serial)
    {
        auto* field = qobject_cast<QLineEdit*>(control(IDC_ACCEPT_SERIAL));
        field->setFocus();
        QTest::keyClicks(field, serial);
        QTest::keyClick(field, Qt::Key_Return);
    }
    bool ended() const { return !view().IsPlanActive() && !verdict().empty(); }

    std::unique_ptr<SimulatedBoard> board;
    fs::path folder = makeScratchFolder("kelm-plan-");
    std::string plan;
    std::string records;
};

TEST_F(ShellPlanTest, ASerialTypedWithEnterRunsTheExamplePlanToPassWithKelmBenchsRecordJunitAndReport)
{
    ASSERT_NO_FATAL_FAILURE(openOn({}, "1"));
    scan(QStringLiteral("SN-1"));
    ASSERT_TRUE(view().IsPlanActive());
    ASSERT_TRUE(QTest::qWaitFor([this] { return ended(); }, 240000)) << cell(0, 1);
    EXPECT_EQ(verdict(), "pass");
    ASSERT_EQ(rowCount(), int(kExamplePlanSteps.size()));
    for (int i = 0; i < rowCount(); ++i) {
        SCOPED_TRACE(kExamplePlanSteps[std::size_t(i)]);
        EXPECT_EQ(cell(i, 0), kExamplePlanSteps[std::size_t(i)]);
        EXPECT_EQ(cell(i, 1), "pass");
        EXPECT_EQ(cell(i, 2), "1");
        EXPECT_FALSE(cell(i, 3).empty()) << "its measurement against its limit";
    }
    EXPECT_NE(cell(6, 3).find(">= 850 MB/s (min_mb_per_s)"), std::string::npos) << cell(6, 3);

    // The three files, named as kelm-bench names its records, and nothing else.
    const PlanFiles files = planFiles(records);
    ASSERT_TRUE(files.whole()) << files.listing;
    EXPECT_EQ(utf8Path(pathFromUtf8(files.record).filename()).rfind("SN-1-", 0), 0u);
    EXPECT_EQ(dialog()->lastOutcome().record, files.record);
    EXPECT_NE(frame().statusPane(0)->text().toStdString().find(files.record), std::string::npos)
        << "the message pane says where";
    const Json record = Json::parse(readWhole(files.record));
    EXPECT_EQ(record["verdict"], "pass");
    EXPECT_EQ(record["dut"]["serial"], "SN-1");
    EXPECT_EQ(record["dut"]["operator"], "김 기사");
    EXPECT_EQ(record["dut"]["stage"], "incoming");
    EXPECT_EQ(record["lab"]["program"], "Kelm_Test");

    // kelm-bench's for the same plan on the same board: equal apart from times.
    BenchProcess bench;
    bench.env["KELM_SIM_SINK"] = "";
    bench.env["KELM_SIM_TRACE"] = "";
    const std::string benchRecord = bench.file("bench.json"), benchJunit = bench.file("bench.junit.xml");
    const BenchResult accepted =
        bench.run({"accept", plan, "--serial", "SN-1", "--operator", "김 기사", "--stage", "incoming",
                   "--record", benchRecord, "--junit", benchJunit});
    ASSERT_EQ(accepted.status, 0) << accepted.out << accepted.err;
    expectSameRecords(record, Json::parse(readWhole(benchRecord)));
    EXPECT_EQ(comparableJunit(readWhole(files.junit)), comparableJunit(readWhole(benchJunit)));
    // kelm-bench's report of the window's record is the window's report.
    const std::string benchReport = bench.file("report.html");
    const BenchResult reported = bench.run({"report", files.record, "-o", benchReport});
    ASSERT_EQ(reported.status, 0) << reported.out << reported.err;
    EXPECT_EQ(readWhole(files.report), readWhole(benchReport));
    // The records folder is kelm-bench's: its history lists the window's run.
    const BenchResult history = bench.run({"history", "--records", records, "--json"});
    ASSERT_EQ(history.status, 0) << history.out << history.err;
    const Json runs = Json::parse(history.out, nullptr, false);
    ASSERT_TRUE(runs.is_array() && runs.size() == 1u) << history.out;
    EXPECT_EQ(runs[0]["serial"], "SN-1");
    EXPECT_EQ(runs[0]["verdict"], "pass");
    EXPECT_TRUE(messageBoxes.empty());
}

TEST_F(ShellPlanTest, AStuckLineFailsTheCriticalVerifyNamingTheLineAndTheRestIsNotRun)
{
    ASSERT_NO_FATAL_FAILURE(openOn({{"KELM_SIM_STUCK", "27:0"}}, "1"));
    scan(QStringLiteral("SN-stuck"));
    ASSERT_TRUE(QTest::qWaitFor([this] { return ended(); }, 240000));
    EXPECT_EQ(verdict(), "fail");
    EXPECT_EQ(qobject_cast<QLabel*>(control(IDC_ACCEPT_VERDICT))->palette().color(QPalette::WindowText),
              QColor(0xC0, 0x00, 0x00));
    EXPECT_EQ(cell(0, 1), "pass");
    EXPECT_EQ(cell(1, 1), "pass");
    EXPECT_EQ(cell(2, 1), "fail");
    EXPECT_EQ(cell(2, 2), "2") << "retries = 1: its second attempt failed too";
    EXPECT_NE(cell(2, 3).find("line 27 stuck at 0"), std::string::npos) << cell(2, 3);
    for (int i = 3; i < rowCount(); ++i)
        EXPECT_EQ(cell(i, 1), "not run") << cell(i, 0);
    const PlanFiles files = planFiles(records);
    ASSERT_TRUE(files.whole()) << files.listing;
    const Json record = Json::parse(readWhole(files.record));
    EXPECT_EQ(record["verdict"], "fail");
    EXPECT_EQ(stepVerdicts(record), (std::vector<std::string>{"pass", "pass", "fail", "not-run", "not-run",
                                                              "not-run", "not-run", "not-run"}));
}

// The plan is stopped in its first verify, the longest of its steps on the
// tests' board.
constexpr int kFirstVerify = 2;

TEST_F(ShellPlanTest, StopDuringAVerifyEndsThePlanAbortedWithAWholeRecordAndTheWindowGoesOn)
{
    ASSERT_NO_FATAL_FAILURE(openOn({}, "1"));
    scan(QStringLiteral("SN-stop"));
    ASSERT_TRUE(QTest::qWaitFor([this] { return cell(kFirstVerify, 1) == "running"; }, 240000));
    QTest::mouseClick(control(IDC_ACCEPT_STOP), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([this] { return ended(); }, 60000));
    EXPECT_EQ(verdict(), "aborted");
    EXPECT_EQ(cell(kFirstVerify, 1), "aborted");
    for (int i = kFirstVerify + 1; i < rowCount(); ++i)
        EXPECT_EQ(cell(i, 1), "not run") << cell(i, 0);
    const PlanFiles files = planFiles(records);
    ASSERT_TRUE(files.whole()) << files.listing;
    const Json record = Json::parse(readWhole(files.record));
    EXPECT_EQ(record["verdict"], "aborted");
    EXPECT_EQ(stepVerdicts(record), (std::vector<std::string>{"pass", "pass", "aborted", "not-run", "not-run",
                                                              "not-run", "not-run", "not-run"}));
    EXPECT_TRUE(frame().isVisible());
    // The panel is the engineer's again.
    EXPECT_TRUE(fw::controlWidget(view(), IDC_SEND_DATA)->isEnabled());
}

TEST_F(ShellPlanTest, ClosingTheWindowDuringThePlanEndsWithStatusZeroAndAWholeAbortedRecord)
{
    ASSERT_NO_FATAL_FAILURE(openOn({}, "1"));
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [this, &watch] {
        // Once the first verify runs, the window manager's close.
        if (cell(kFirstVerify, 1) == "running") {
            watch.stop();
            frame().close();
        }
    });
    QTimer::singleShot(0, [this, &watch] {
        scan(QStringLiteral("SN-close"));
        watch.start(20);
    });
    QTimer guard; // only for a run that never ends: it fails rather than hangs
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] {
        ADD_FAILURE() << "the program did not end";
        QCoreApplication::exit(2);
    });
    guard.start(240000);
    EXPECT_EQ(app->Run(), 0);
    const PlanFiles files = planFiles(records);
    ASSERT_TRUE(files.whole()) << files.listing;
    const Json record = Json::parse(readWhole(files.record));
    EXPECT_EQ(record["verdict"], "aborted");
    EXPECT_EQ(stepVerdicts(record), (std::vector<std::string>{"pass", "pass", "aborted", "not-run", "not-run",
                                                              "not-run", "not-run", "not-run"}));
}

TEST_F(ShellPlanTest,
       APlanWithAnErrorOrARecordsFolderThatIsAFileOrTakesNoFileIsSaidInABoxAndTheBoardIsLeftAlone)
{
    ASSERT_NO_FATAL_FAILURE(openOn({}, "1"));
    const std::string broken = utf8Path(folder / "broken.toml");
    std::ofstream(pathFromUtf8(broken), std::ios::binary)
        << "name = \"broken\"\nversion = \"1\"\n[[step]]\nname = 3\n";
    const std::string notAFolder = utf8Path(folder / "records.txt");
    std::ofstream(pathFromUtf8(notAFolder), std::ios::binary) << "a file";
    // The superuser may write any folder of its own: a file system that takes no file then.
    const std::string locked = utf8Path(folder / "locked");
    fs::create_directory(pathFromUtf8(locked));
    fs::permissions(pathFromUtf8(locked), fs::perms::owner_read | fs::perms::owner_exec);
    const std::string takesNoFile = ::geteuid() == 0 ? std::string("/sys") : locked;
    const struct
    {
        std::string plan, records, said;
    } cases[] = {
        {broken, records, broken + ":4:"},
        {plan, notAFolder, "The records folder " + notAFolder + " is not a folder"},
        {utf8Path(folder / "missing.toml"), records, utf8Path(folder / "missing.toml")},
        // Found before the plan's minutes on the board, not after them.
        {plan, takesNoFile, "The records folder " + takesNoFile + " takes no file: could not create"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        messageBoxes.clear();
        dialog()->LoadSettings({c.plan, "", "", c.records});
        const int opens = calls("OpenBoard(");
        scan(QStringLiteral("SN/../1"));
        ASSERT_TRUE(QTest::qWaitFor([this] { return !view().IsPlanActive(); }, 60000));
        ASSERT_EQ(messageTexts().size(), 1u);
        EXPECT_NE(messageTexts()[0].find(c.said), std::string::npos) << messageTexts()[0];
        EXPECT_EQ(calls("OpenBoard("), opens) << "nothing asked of the board";
        EXPECT_EQ(verdict(), "");
        EXPECT_EQ(rowCount(), 0) << "no step listed";
        EXPECT_TRUE(control(IDC_ACCEPT_START)->isEnabled());
    }
    EXPECT_FALSE(fs::exists(pathFromUtf8(records))) << "no folder made, no file written";
    EXPECT_TRUE(fs::is_empty(pathFromUtf8(locked)));
    fs::permissions(pathFromUtf8(locked), fs::perms::owner_all);
}

TEST_F(ShellPlanTest, ASerialWithSlashesAndBlanksNamesItsRecordsWithoutLeavingTheFolder)
{
    ASSERT_NO_FATAL_FAILURE(openOn({}, "1"));
    // The plan's first two steps only: what matters here is the record's name.
    std::string text = readWhole(plan);
    text.erase(text.find("# The output lines with PRBS-31"));
    std::ofstream(pathFromUtf8(plan), std::ios::binary) << text;
    // Typed as a scanner's keyboard types what QTest cannot: the text, then Enter.
    auto* field = qobject_cast<QLineEdit*>(control(IDC_ACCEPT_SERIAL));
    field->setText(QStringLiteral("../SN 7/보드"));
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([this] { return ended(); }, 60000));
    EXPECT_EQ(verdict(), "pass");
    const PlanFiles files = planFiles(records);
    ASSERT_TRUE(files.whole()) << files.listing;
    EXPECT_EQ(utf8Path(pathFromUtf8(files.record).parent_path()), records);
    EXPECT_EQ(Json::parse(readWhole(files.record))["dut"]["serial"], "../SN 7/보드");
}

} // namespace
} // namespace kelm::test
