// The steps as a window or a plan calls them, in-process on the recording
// driver: the board index in every driver call, the measurements each step
// makes declared in the command table, and the caller's stop request.
#include "core/step_table.h"
#include "core/steps.h"
#include "tests/support/recording_driver.h"
#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace kelm {
namespace {

// The driver is loaded once per process, from KELM_DRIVER; the recording
// driver's table then answers every call.
class StepsTest : public ::testing::Test
{
protected:
    // GoogleTest runs this once, before the first fixture of the suite is built, so the variable
    // is set before a test here can make a driver call.
    static void SetUpTestSuite()
    {
        const char* lib = std::getenv("KELM_SIM_LIBRARY");
        // A failed assertion returns from this function, so a null path never reaches the call
        // that sets the variable.
        ASSERT_TRUE(lib) << "KELM_SIM_LIBRARY is not set";
#if defined(_WIN32)
        _putenv_s("KELM_DRIVER", lib);
#else
        // The last argument replaces a value already in the environment, so a driver named by the
        // user's shell is not the one tested.
        setenv("KELM_DRIVER", lib, 1);
#endif
    }

    StepContext context(std::int32_t board)
    {
        StepContext c;
        c.board = board;
        c.timeout = 60;
        c.command = "step";
        c.program = {"steps_test", "0", {}};
        return c;
    }

    ~StepsTest() override
    {
        // With an error code the removal does not throw, which would end the whole program from a
        // destructor.
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }

    std::string file(const std::string& name) const { return (m_folder / name).string(); }

    std::string dataFile()
    {
        const std::string path = file("data.bin");
        // The stream is a temporary: it is flushed and closed at the end of this statement, before
        // a step opens the file by the returned path.
        std::ofstream(path, std::ios::binary) << std::string(4096, 'k');
        return path;
    }

    // GoogleTest builds a fresh fixture for each test, so each has a driver object and a scratch
    // folder of its own.
    test::RecordingDriver m_driver;
    std::filesystem::path m_folder = test::makeScratchFolder("kelm_steps_");
};

// One step to run, with the command whose table entry must declare its measurements. Two cases may
// share a command, as the single and the endless send do.
struct StepCase
{
    const char* command;
    std::function<StepResult(const StepContext&, const std::string& data, const std::string& out)> run;
};

std::vector<StepCase> stepCases()
{
    SendOptions send;
    send.pattern = "prbs";
    send.bytes = 0x100;
    // Copied before the endless time is set, so the first send case stays a single one. The
    // lambdas below capture the options by value because these locals are gone when the cases run.
    SendOptions endless = send;
    endless.endless = 0.02;
    VerifyOptions verify;
    verify.pattern = "walk1";
    verify.bytes = 0x40;
    verify.rounds = 2;
    return {
        {"dma-size", [](const StepContext& c, auto&, auto&) { return dmaSizeStep(c, {0x2000000}); }},
        {"send", [send](const StepContext& c, auto&, auto&) { return sendOnceStep(c, send); }},
        {"send", [endless](const StepContext& c, auto&, auto&) { return sendEndlessStep(c, endless); }},
        {"stream",
         [](const StepContext& c, const std::string& data, auto&) {
             StreamOptions o;
             o.file = data;
             return streamStep(c, o);
         }},
        {"capture",
         [](const StepContext& c, auto&, const std::string& out) {
             return captureStep(c, {0x40, out});
         }},
        {"verify", [verify](const StepContext& c, auto&, auto&) { return verifyStep(c, verify); }},
    };
}

TEST_F(StepsTest, EveryDriverCallNamesTheContextsBoard)
{
    int run = 0;
    for (const StepCase& step : stepCases()) {
        SCOPED_TRACE(step.command);
        // Forgets the previous step's calls, so that the check for an empty list speaks of this
        // step alone.
        m_driver.clear();
        // The counter gives each step its own output name, capture0.bin to capture5.bin, so no
        // step meets a file left by another.
        const StepResult result =
            step.run(context(5), dataFile(), file("capture" + std::to_string(run++) + ".bin"));
        EXPECT_EQ(result.json("x")["lab"]["dma_size"].is_number(), true) << result.json("x").dump();
        const std::vector<std::string> calls = m_driver.calls();
        ASSERT_FALSE(calls.empty());
        for (const std::string& call : calls) {
            // Three characters from the bracket are enough to tell the index: a call on board 5
            // gives "(5)" or "(5,", while board 55 would give "(55" and fail.
            const std::string index = call.substr(call.find('('), 3);
            EXPECT_TRUE(index == "(5)" || index == "(5,") << call;
        }
    }
}

TEST_F(StepsTest, EveryMeasurementIsDeclaredForItsCommandWithItsUnit)
{
    int run = 0;
    for (const StepCase& step : stepCases()) {
        SCOPED_TRACE(step.command);
        const StepResult result =
            step.run(context(0), dataFile(), file("capture" + std::to_string(run++) + ".bin"));
        const CommandDecl* command = findCommand(step.command);
        ASSERT_TRUE(command);
        EXPECT_FALSE(result.measurements.empty());
        for (const Measurement& m : result.measurements) {
            const MeasurementDecl* declared = command->measurement(m.name);
            // Stops here on an undeclared name, since the next line reads through the pointer.
            ASSERT_TRUE(declared) << m.name << " is not declared for " << step.command;
            EXPECT_EQ(m.unit, declared->unit) << m.name;
        }
    }
    // The size measured is the one the board gave back.
    m_driver.dmaSize = 0x3000000;
    // The driver answers with a size other than the one asked for, so a step that merely repeated
    // its request would fail.
    EXPECT_EQ(dmaSizeStep(context(0), {0x2000000}).measurement("dma_size"), 0x3000000);
}

TEST_F(StepsTest, TheCallersStopRequestEndsAStepThatTheBoardNeverFinishes)
{
    m_driver.doneResult = 0; // the read-back transfer never ends
    std::atomic<int> stop{0};
    StepContext c = context(0);
    // The request watches the atomic declared above, which must outlive the context; the function
    // turns the value found there into the text expected in the "signal" field.
    c.stop = StopRequest(stop, [](int value) { return "stop button " + std::to_string(value); });
    // Asked from the step's own progress callback, once the transfer is running.
    c.progress = [&](const StepProgress&) { stop = 7; };
    VerifyOptions o;
    o.pattern = "aa55";
    o.bytes = 0x40;
    const StepResult result = verifyStep(c, o);
    EXPECT_EQ(result.status(), StepStatus::Stopped);
    EXPECT_EQ(result.stoppedBy, 7);
    EXPECT_EQ(result.fields["signal"], "stop button 7");
    const std::vector<std::string> calls = m_driver.calls();
    // Needed before the index below: with fewer than two calls the unsigned subtraction would
    // wrap.
    ASSERT_GE(calls.size(), 2u);
    // Searching backwards from position 0 can match only at the start, so this tests a prefix and
    // leaves any text after the board index free.
    EXPECT_EQ(calls[calls.size() - 2].rfind("CloseLogic(0)", 0), 0u) << "stopped and reset";
    EXPECT_EQ(calls.back().rfind("InitBoard(0)", 0), 0u);
}

} // namespace
} // namespace kelm
