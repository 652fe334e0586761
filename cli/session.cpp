#include "session.h"

#include "file_message.h"
#include "fw/file.h"
#include "patterns.h"
#include "pci_kelm.h"
#include "signals.h"

#include <thread>

namespace bench {

bool openBoard(Summary& summary, bool needReady)
{
    const kelm::board::LoadResult& driver = kelm::board::loadDriver();
    if (!driver.ok) {
        summary.raise(Status::NoBoard, driver.error);
        return false;
    }
    if (OpenBoard(0) == -1) {
        summary.raise(Status::NoBoard, "Could not open the device");
        return false;
    }
    CloseLogic(0);
    const bool ready = InitBoard(0) != 0;
    if (needReady && !ready) {
        summary.raise(Status::NoBoard, "Device Not Ready.");
        return false;
    }
    return true;
}

void pollPause()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

WaitEnd waitForDone(double timeoutSeconds, const std::function<void()>& tick)
{
    const Deadline deadline(timeoutSeconds);
    while (IsTransferDone(0) == 0) {
        if (stopSignal() != 0)
            return WaitEnd::Stopped;
        if (deadline.passed())
            return WaitEnd::TimedOut;
        if (tick)
            tick();
        pollPause();
    }
    return WaitEnd::Done;
}

void noteStopped(Summary& summary, int signal)
{
    summary.fields["signal"] = signalName(signal);
    summary.text += std::string(summary.text.empty() ? "" : ", ") + "stopped by " + signalName(signal);
    summary.raise(Status::Stopped);
}

void noteTimeout(Summary& summary, double seconds, const std::string& what)
{
    char limit[32];
    std::snprintf(limit, sizeof limit, "%g", seconds);
    summary.raise(Status::Timeout, "the board did not report " + what + " done within " + limit +
                                       " s; it was stopped and reset");
}

Pattern parsePattern(const std::string& name)
{
    Pattern p;
    if (name.rfind("file:", 0) == 0) {
        p.row = kelm::RowFile;
        p.path = name.substr(5);
    } else {
        p.row = kelm::patternRowByName(name);
    }
    return p;
}

bool fillBuffer(std::uint8_t* buffer, std::uint32_t length, const Pattern& pattern, Summary& summary)
{
    kelm::writeByteRamp(buffer, length);
    if (pattern.row != kelm::RowFile) {
        kelm::writePattern(buffer, length, pattern.row);
        return true;
    }
    fw::CFile file;
    fw::CFileException error;
    if (!file.Open(pattern.path, fw::CFile::modeRead, &error)) {
        summary.raise(Status::Failed, kelm::fileOpenFailedText(pattern.path, error));
        return false;
    }
    if (kelm::readPatternFile(file, buffer, length) < 0) {
        summary.raise(Status::Failed, "Could not read the pattern file \"" + pattern.path + "\".");
        return false;
    }
    return true;
}

} // namespace bench
