// File > 인수 시험 on the recording driver: the dialog and its named fields, the
// settings it keeps, and the plan on the panel's worker with a scripted runner:
// a serial typed with Enter starts it, the panel is busy meanwhile and refuses
// endless mode and a stream, a plan refuses to start while either runs, and
// Stop, Transfer Stop, File New and closing the window end it with its record
// written.
#include "tests/app_qt/shell_fixture.h"
#include "tests/support/scripted_plan_engine.h"

#include "app/common/acceptance_shell.h"
#include "panel/acceptance_dlg.h"
#include "panel/kelm_testview.h"
#include "res/app_resources.h"

#include "fw/qt/form_host.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>
#include <QTreeWidget>

namespace kelm::test {

namespace {

// The action buttons that EnableControls switches, Transfer Stop among them.
constexpr int kActionButtons[] = {IDC_RUN,           IDC_INIT_BOARD,       IDC_SEND_MANUAL,
                                  IDC_SEND_DATA,     IDC_CHECK_COMPLETION, IDC_GEN_DATA,
                                  IDC_TRANSFER_STOP, IDC_GET_BUF_DATA,     IDC_READBACK_SEND};

QString settingsEntry(const char16_t* name)
{
    return QString::fromUtf16(kelm::shell::kAcceptanceSection) + u'/' + QString::fromUtf16(name);
}

// The accessible object of that role and name under `root`, as a screen reader finds it.
QAccessibleInterface* findAccessible(QAccessibleInterface* root, QAccessible::Role role, const QString& name)
{
    if (!root)
        return nullptr;
    if (root->role() == role && root->text(QAccessible::Name) == name)
        return root;
    for (int i = 0; i < root->childCount(); ++i)
        if (QAccessibleInterface* found = findAccessible(root->child(i), role, name))
            return found;
    return nullptr;
}

class ShellAcceptanceTest : public ShellTest
{
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        records = file(QStringLiteral("records"));
        QDir().mkpath(records);
    }

    // Starts the program with the scripted runner, and opens the dialog from the menu.
    void openDialog()
    {
        if (!app) {
            ASSERT_TRUE(start());
            auto scripted = std::make_unique<ScriptedPlanEngine>();
            engine = scripted.get();
            frame().SetAcceptanceEngine(std::move(scripted));
        }
        trigger(ID_FILE_ACCEPTANCE);
        ASSERT_NE(dialog(), nullptr);
        ASSERT_TRUE(window()->isVisible());
    }
    CAcceptanceDlg* dialog() const { return frame().acceptanceDialog(); }
    QWidget* window() const { return frame().acceptanceWindow(); }
    QWidget* control(int id) const { return fw::controlWidget(*dialog(), id); }
    QLineEdit* field(int id) const { return qobject_cast<QLineEdit*>(control(id)); }
    void setField(int id, const QString& text) const { field(id)->setText(text); }
    std::string text(int id) const
    {
        if (auto* label = qobject_cast<QLabel*>(control(id)))
            return label->text().toStdString();
        return field(id)->text().toStdString();
    }

    // A serial scanned into the field: its characters, then Enter.
    void scan(const QString& serial)
    {
        QLineEdit* serialField = field(IDC_ACCEPT_SERIAL);
        serialField->selectAll();
        QTest::keyClicks(serialField, serial);
        QTest::keyClick(serialField, Qt::Key_Return);
    }
    // Starts the scripted plan with the serial and waits until its second step polls the board.
    void startPlan(const QString& serial = QStringLiteral("SN-1"))
    {
        kelm::panel::AcceptanceSettings settings = dialog()->GetSettings();
        settings.plan = file(QStringLiteral("plan.toml"), "name = \"p\"\n").toStdString();
        settings.records = records.toStdString();
        dialog()->LoadSettings(settings);
        scan(serial);
        ASSERT_TRUE(view().IsPlanActive());
        ASSERT_TRUE(QTest::qWaitFor([this] { return engine->polls > 2; }, 60000));
    }
    bool planEnded() const { return !view().IsPlanActive(); }
    // The row's texts; empty ones while the plan's rows have not come yet.
    std::vector<std::string> row(int index) const
    {
        auto* list = qobject_cast<QTreeWidget*>(control(IDC_ACCEPT_STEPS));
        const QTreeWidgetItem* item = list->topLevelItem(index);
        std::vector<std::string> texts;
        for (int c = 0; c < list->columnCount(); ++c)
            texts.push_back(item ? item->text(c).toStdString() : std::string());
        return texts;
    }

    ScriptedPlanEngine* engine = nullptr;
    QString records;
};

TEST_F(ShellAcceptanceTest, TheMenuOpensTheDialogWithItsNamedFieldsTheSerialFocusedAndTheExamplePlan)
{
    openDialog();
    EXPECT_EQ(window()->windowTitle().toStdString(), "인수 시험");
    EXPECT_FALSE(window()->isModal()) << "the panel stays usable beside it";
    EXPECT_EQ(window()->parentWidget(), &frame()) << "above the frame, and gone with it";
    EXPECT_EQ(QApplication::focusWidget(), control(IDC_ACCEPT_SERIAL));

    // A screen reader finds each field by its label and each button by its caption.
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(window());
    for (const char* name : {"계획 파일", "일련 번호", "작업자", "단계"})
        EXPECT_NE(findAccessible(root, QAccessible::EditableText, QString::fromUtf8(name)), nullptr) << name;
    for (const char* name : {"시작", "중지", "보고서 열기", "기록 폴더 열기"})
        EXPECT_NE(findAccessible(root, QAccessible::Button, QString::fromUtf8(name)), nullptr) << name;
    EXPECT_EQ(QAccessible::queryAccessibleInterface(control(IDC_ACCEPT_SERIAL))->text(QAccessible::Name),
              QStringLiteral("일련 번호"));

    // The list's columns, the buttons' states before any plan.
    auto* list = qobject_cast<QTreeWidget*>(control(IDC_ACCEPT_STEPS));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->headerItem()->text(0).toStdString(), "항목");
    EXPECT_EQ(list->headerItem()->text(1).toStdString(), "상태");
    EXPECT_EQ(list->headerItem()->text(2).toStdString(), "시도");
    EXPECT_EQ(list->headerItem()->text(3).toStdString(), "측정값");
    EXPECT_TRUE(control(IDC_ACCEPT_START)->isEnabled());
    EXPECT_FALSE(control(IDC_ACCEPT_STOP)->isEnabled());
    EXPECT_FALSE(control(IDC_ACCEPT_REPORT)->isEnabled()) << "no report before a plan";

    // The first time: the example plan beside the program, the records in the documents folder.
    const QString example = QCoreApplication::applicationDirPath() + QStringLiteral("/plans/acceptance.toml");
    EXPECT_EQ(field(IDC_ACCEPT_PLAN)->text(), QFileInfo(example).canonicalFilePath());
    EXPECT_EQ(dialog()->GetSettings().records,
              (QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) +
               QStringLiteral("/Kelm_Test/records"))
                  .toStdString());

    // Its close box hides it; the menu shows it again, the serial focused again.
    window()->close();
    processEvents();
    EXPECT_FALSE(window()->isVisible());
    trigger(ID_FILE_ACCEPTANCE);
    EXPECT_TRUE(window()->isVisible());
    // The window's focus, which the keyboard reaches once the window manager activates it.
    EXPECT_EQ(window()->focusWidget(), control(IDC_ACCEPT_SERIAL));
    EXPECT_TRUE(messageBoxes.empty());
}

TEST_F(ShellAcceptanceTest, TheBrowseButtonAsksForAPlanWithTheSystemsOpenDialog)
{
    openDialog();
    const QString chosen = file(QStringLiteral("chosen.toml"), "name = \"c\"\n");
    fileAnswers.push_back(chosen.toStdString());
    QTest::mouseClick(control(IDC_ACCEPT_BROWSE), Qt::LeftButton);
    ASSERT_EQ(fileDialogs.size(), 1u);
    EXPECT_TRUE(fileDialogs[0].open);
    EXPECT_NE(fileDialogs[0].filter.find("*.toml"), std::string::npos) << fileDialogs[0].filter;
    EXPECT_EQ(field(IDC_ACCEPT_PLAN)->text(), chosen);
    EXPECT_EQ(window()->focusWidget(), control(IDC_ACCEPT_SERIAL)) << "the serial next";
    // Cancelled: the plan stays.
    QTest::mouseClick(control(IDC_ACCEPT_BROWSE), Qt::LeftButton);
    EXPECT_EQ(field(IDC_ACCEPT_PLAN)->text(), chosen);
}

TEST_F(ShellAcceptanceTest, AnEmptySerialIsRefusedWithAMessageAndNothingStarts)
{
    openDialog();
    for (const QString& serial : {QString(), QStringLiteral("   ")}) {
        messageBoxes.clear();
        setField(IDC_ACCEPT_SERIAL, serial);
        QTest::keyClick(field(IDC_ACCEPT_SERIAL), Qt::Key_Return);
        ASSERT_EQ(messageBoxes.size(), 1u);
        EXPECT_EQ(messageBoxes[0].text, "일련 번호를 입력하십시오.");
        EXPECT_FALSE(view().IsPlanActive());
        EXPECT_EQ(QApplication::focusWidget(), control(IDC_ACCEPT_SERIAL));
    }
    EXPECT_EQ(engine->runs, 0);
}

TEST_F(ShellAcceptanceTest, ASerialScannedWithEnterStartsThePlanAndThePanelIsBusyUntilItsVerdict)
{
    openDialog();
    setField(IDC_ACCEPT_OPERATOR, QStringLiteral("김 기사"));
    setField(IDC_ACCEPT_STAGE, QStringLiteral("incoming"));
    startPlan(QStringLiteral(" SN-7 "));

    // Busy as a stream makes it: only Transfer Stop is left among the action buttons.
    for (int id : kActionButtons)
        EXPECT_EQ(fw::controlWidget(view(), id)->isEnabled(), id == IDC_TRANSFER_STOP) << id;
    EXPECT_FALSE(control(IDC_ACCEPT_START)->isEnabled());
    EXPECT_TRUE(control(IDC_ACCEPT_STOP)->isEnabled());
    EXPECT_FALSE(control(IDC_ACCEPT_SERIAL)->isEnabled());
    // The rows as the worker's events come: the first step passed, the second runs.
    ASSERT_TRUE(QTest::qWaitFor([this] { return row(1)[3].find("polls") != std::string::npos; }, 60000));
    EXPECT_EQ(row(0), (std::vector<std::string>{"DMA size, least", "pass", "1",
                                                "dma_size 16777216 = 16777216 (dma_size)"}));
    EXPECT_EQ(row(1)[1], "running");
    EXPECT_EQ(row(1)[2], "1");
    EXPECT_NE(frame().statusPane(0)->text().toStdString().find(records.toStdString()), std::string::npos)
        << "the message pane says where the records go";

    engine->release = true;
    ASSERT_TRUE(QTest::qWaitFor([this] { return planEnded() && !text(IDC_ACCEPT_VERDICT).empty(); }, 60000));
    EXPECT_EQ(text(IDC_ACCEPT_VERDICT), "pass");
    EXPECT_EQ(qobject_cast<QLabel*>(control(IDC_ACCEPT_VERDICT))->palette().color(QPalette::WindowText),
              QColor(0x00, 0x80, 0x00));
    EXPECT_GT(qobject_cast<QLabel*>(control(IDC_ACCEPT_VERDICT))->font().pointSize(),
              control(IDC_ACCEPT_SERIAL)->font().pointSize())
        << "in large type";
    EXPECT_EQ(row(1)[1], "pass");
    // The serial without its blanks, the operator and the stage as typed.
    EXPECT_EQ(engine->request.serial, "SN-7");
    EXPECT_EQ(engine->request.operatorName, "김 기사");
    EXPECT_EQ(engine->request.stage, "incoming");
    EXPECT_EQ(engine->request.records, records.toStdString());
    EXPECT_EQ(contentOf(records + QStringLiteral("/SN-7.json")),
              "{\"verdict\":\"pass\",\"serial\":\"SN-7\"}\n");
    // Idle again, the report and the folder a button away, the serial ready for the next scan.
    for (int id : kActionButtons)
        EXPECT_TRUE(fw::controlWidget(view(), id)->isEnabled()) << id;
    EXPECT_TRUE(control(IDC_ACCEPT_START)->isEnabled());
    EXPECT_FALSE(control(IDC_ACCEPT_STOP)->isEnabled());
    EXPECT_TRUE(control(IDC_ACCEPT_REPORT)->isEnabled());
    EXPECT_EQ(QApplication::focusWidget(), control(IDC_ACCEPT_SERIAL));
    EXPECT_NE(frame().statusPane(0)->text().toStdString().find(records.toStdString() + "/SN-7.json"),
              std::string::npos);

    std::vector<std::string> opened;
    fw::setShellOpenHook([&](const std::string& path) {
        opened.push_back(path);
        return true;
    });
    QTest::mouseClick(control(IDC_ACCEPT_REPORT), Qt::LeftButton);
    QTest::mouseClick(control(IDC_ACCEPT_RECORDS), Qt::LeftButton);
    fw::setShellOpenHook({});
    EXPECT_EQ(opened,
              (std::vector<std::string>{records.toStdString() + "/SN-7.html", records.toStdString()}));
    EXPECT_TRUE(messageBoxes.empty());
}

TEST_F(ShellAcceptanceTest, EndlessModeAndAStreamRefuseWhileAPlanRunsAndAPlanRefusesWhileEitherRuns)
{
    openDialog();
    startPlan();
    // Endless mode: refused, the box unticked.
    QTest::mouseClick(fw::controlWidget(view(), IDC_ENDLESS), Qt::LeftButton);
    ASSERT_EQ(messageBoxes.size(), 1u);
    EXPECT_EQ(messageBoxes[0].text, "Endless mode is not available while an acceptance plan runs.");
    EXPECT_EQ(view().GetDlgItem(IDC_ENDLESS)->GetCheck(), 0);
    // A stream: Run is disabled, and refused if it came all the same.
    EXPECT_FALSE(fw::controlWidget(view(), IDC_RUN)->isEnabled());
    view().OnRun();
    ASSERT_EQ(messageBoxes.size(), 2u);
    EXPECT_EQ(messageBoxes[1].text, "An acceptance plan is running.");
    EXPECT_FALSE(view().IsStreamActive());
    // The DMA size is the plan's.
    const int setsBefore = calls("SetDmaBufferSize(");
    QTest::mouseClick(fw::controlWidget(view(), IDC_SET_DMA_SIZE), Qt::LeftButton);
    ASSERT_EQ(messageBoxes.size(), 3u);
    EXPECT_EQ(calls("SetDmaBufferSize("), setsBefore);
    engine->release = true;
    ASSERT_TRUE(QTest::qWaitFor([this] { return planEnded(); }, 60000));

    // Endless mode on: the plan refuses to start.
    messageBoxes.clear();
    QTest::mouseClick(fw::controlWidget(view(), IDC_ENDLESS), Qt::LeftButton);
    ASSERT_EQ(view().m_bEndless, 1);
    scan(QStringLiteral("SN-2"));
    ASSERT_EQ(messageBoxes.size(), 1u);
    EXPECT_EQ(messageBoxes[0].text, "Endless 모드가 켜져 있는 동안에는 인수 시험을 시작할 수 없습니다.");
    EXPECT_FALSE(view().IsPlanActive());
    QTest::mouseClick(fw::controlWidget(view(), IDC_ENDLESS), Qt::LeftButton);

    // A stream running: so does it.
    driver.doneResult = 0;
    fileAnswers.push_back(file(QStringLiteral("stream.bin"), QByteArray(4096, 'S')).toStdString());
    QTest::mouseClick(fw::controlWidget(view(), IDC_SELECT_FILE), Qt::LeftButton);
    QTest::mouseClick(fw::controlWidget(view(), IDC_RUN), Qt::LeftButton);
    ASSERT_TRUE(view().IsStreamActive());
    messageBoxes.clear();
    scan(QStringLiteral("SN-3"));
    ASSERT_EQ(messageBoxes.size(), 1u);
    EXPECT_EQ(messageBoxes[0].text,
              "파일 전송 중에는 인수 시험을 시작할 수 없습니다. 먼저 전송을 멈추십시오.");
    EXPECT_FALSE(view().IsPlanActive());
    EXPECT_EQ(engine->runs, 1);
    view().EndStream();
}

TEST_F(ShellAcceptanceTest, StopAndTransferStopEndThePlanAbortedWithItsRecordAndTheBoardIsLeftToIt)
{
    openDialog();
    for (const int button : {IDC_ACCEPT_STOP, IDC_TRANSFER_STOP}) {
        SCOPED_TRACE(button);
        startPlan(QStringLiteral("SN-%1").arg(button));
        driver.clear();
        QTest::mouseClick(button == IDC_ACCEPT_STOP ? control(button) : fw::controlWidget(view(), button),
                          Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([this] { return planEnded(); }, 60000));
        processEvents();
        EXPECT_EQ(text(IDC_ACCEPT_VERDICT), "aborted");
        EXPECT_EQ(qobject_cast<QLabel*>(control(IDC_ACCEPT_VERDICT))->palette().color(QPalette::WindowText),
                  QColor(0xC0, 0x00, 0x00));
        EXPECT_EQ(row(1)[1], "aborted");
        EXPECT_EQ(contentOf(records + QStringLiteral("/SN-%1.json").arg(button)),
                  QStringLiteral("{\"verdict\":\"aborted\",\"serial\":\"SN-%1\"}\n").arg(button).toUtf8());
        // The plan's steps stop the board themselves: Transfer Stop reset nothing under them.
        EXPECT_EQ(calls("CloseLogic("), 0);
        EXPECT_EQ(calls("InitBoard("), 0);
    }
    EXPECT_TRUE(messageBoxes.empty());
}

TEST_F(ShellAcceptanceTest, FileNewAndClosingTheWindowWaitForThePlanWhoseRecordIsWrittenAborted)
{
    openDialog();
    startPlan(QStringLiteral("SN-new"));
    driver.clear();
    trigger(ID_FILE_NEW);
    // The plan had gone before the panel opened the board again.
    EXPECT_FALSE(view().IsPlanActive());
    EXPECT_FALSE(engine->running);
    EXPECT_EQ(calls("OpenBoard("), 1);
    EXPECT_EQ(contentOf(records + QStringLiteral("/SN-new.json")),
              "{\"verdict\":\"aborted\",\"serial\":\"SN-new\"}\n");
    EXPECT_EQ(text(IDC_ACCEPT_VERDICT), "aborted");
    driver.clear();
    processEvents(100);
    EXPECT_EQ(calls("IsTransferDone("), 0) << "nothing polls behind the new panel";

    startPlan(QStringLiteral("SN-close"));
    trigger(ID_APP_EXIT);
    processEvents();
    EXPECT_EQ(app->GetMainWnd(), nullptr); // the runner went with the frame, after its plan
    EXPECT_EQ(contentOf(records + QStringLiteral("/SN-close.json")),
              "{\"verdict\":\"aborted\",\"serial\":\"SN-close\"}\n");
    EXPECT_TRUE(messageBoxes.empty());
}

TEST_F(ShellAcceptanceTest, TheSettingsKeepThePlanTheOperatorTheStageTheRecordsAndThePlaceAcrossARestart)
{
    openDialog();
    const QString plan = file(QStringLiteral("mine.toml"), "name = \"mine\"\n");
    dialog()->LoadSettings({plan.toStdString(), "", "", records.toStdString()});
    setField(IDC_ACCEPT_OPERATOR, QStringLiteral("김 기사"));
    setField(IDC_ACCEPT_STAGE, QStringLiteral("final"));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QPoint place = screen.topLeft() + QPoint(40, 30);
    window()->move(place);
    processEvents();
    ASSERT_TRUE(restart());
    {
        QSettings settings;
        EXPECT_EQ(settings.value(settingsEntry(kelm::shell::kAcceptancePlanEntry)).toString(), plan);
        EXPECT_EQ(settings.value(settingsEntry(kelm::shell::kAcceptanceOperatorEntry)).toString(),
                  QStringLiteral("김 기사"));
        EXPECT_EQ(settings.value(settingsEntry(kelm::shell::kAcceptanceStageEntry)).toString(),
                  QStringLiteral("final"));
        EXPECT_EQ(settings.value(settingsEntry(kelm::shell::kAcceptanceRecordsEntry)).toString(), records);
    }
    trigger(ID_FILE_ACCEPTANCE);
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(field(IDC_ACCEPT_PLAN)->text(), plan);
    EXPECT_EQ(field(IDC_ACCEPT_OPERATOR)->text(), QStringLiteral("김 기사"));
    EXPECT_EQ(field(IDC_ACCEPT_STAGE)->text(), QStringLiteral("final"));
    EXPECT_TRUE(field(IDC_ACCEPT_SERIAL)->text().isEmpty()) << "a serial is never kept";
    EXPECT_EQ(dialog()->GetSettings().records, records.toStdString());
    EXPECT_EQ(window()->pos(), place);

    // A place on no screen (one since taken away) is not taken: over the frame then.
    stop();
    {
        QSettings settings;
        settings.setValue(settingsEntry(kelm::shell::kAcceptanceLeftEntry), screen.right() + 5000);
        settings.setValue(settingsEntry(kelm::shell::kAcceptanceTopEntry), screen.bottom() + 5000);
    }
    ASSERT_TRUE(start());
    trigger(ID_FILE_ACCEPTANCE);
    EXPECT_TRUE(QGuiApplication::screenAt(window()->geometry().center()) != nullptr);
    EXPECT_TRUE(frame().frameGeometry().contains(window()->frameGeometry().center()));
}

} // namespace
} // namespace kelm::test
