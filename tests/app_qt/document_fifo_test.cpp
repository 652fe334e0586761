// A document that is not a regular file: File Open, a recent file and the command
// line refuse a FIFO at once, as any file that does not open, and never wait for
// a writer.
#include "tests/app_qt/shell_fixture.h"
#include "tests/support/fifo_guard.h"

#include "res/app_resources.h"

#include <QCoreApplication>
#include <QDir>

namespace kelm::test {

namespace {

const std::string kNotRegular = "Not a regular file but a FIFO";

class ShellFifoTest : public ShellTest
{
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        fifo = std::make_unique<FifoGuard>(
            QDir::temp()
                .filePath(QStringLiteral("kelm_doc_fifo_%1").arg(QCoreApplication::applicationPid()))
                .toStdString());
    }
    void TearDown() override
    {
        ShellTest::TearDown();
        fifo.reset();
    }

    std::unique_ptr<FifoGuard> fifo;
};

TEST_F(ShellFifoTest, FileOpenOfAFifoIsRefusedAtOnce)
{
    const QString first = file(QStringLiteral("first.bin"), "f");
    ASSERT_TRUE(start());
    fileAnswers.push_back(first.toStdString());
    trigger(ID_FILE_OPEN);
    ASSERT_EQ(title().toStdString(), "first.bin - Kelm_Test");
    driver.clear();

    fileAnswers.push_back(fifo->path());
    EXPECT_TRUE(fifo->returnsWithoutAWriter([&] { trigger(ID_FILE_OPEN); })) << "File Open waited";
    EXPECT_EQ(messageTexts(),
              std::vector<std::string>{openFailed(QString::fromStdString(fifo->path()), kNotRegular)});
    // The document and the panel stay as they were.
    EXPECT_EQ(title().toStdString(), "first.bin - Kelm_Test");
    EXPECT_TRUE(driver.calls().empty());
}

TEST_F(ShellFifoTest, AFifoOnTheCommandLineEndsTheProgramWithTheMessage)
{
    bool started = true;
    EXPECT_TRUE(fifo->returnsWithoutAWriter([&] { started = start({QString::fromStdString(fifo->path())}); }))
        << "the start waited";
    EXPECT_FALSE(started);
    EXPECT_EQ(messageTexts(),
              std::vector<std::string>{openFailed(QString::fromStdString(fifo->path()), kNotRegular)});
}

} // namespace
} // namespace kelm::test
