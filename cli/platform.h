// What kelm-bench needs of the system around it: the stop signals, the
// standard descriptors, the terminal and the command line. One file for each
// system: posix/platform.cpp, win32/platform.cpp.
//
// The stop signals end a run; none of them ends the process: each makes the run
// stop at its next test and go through the exit sequence, so that the board is
// never left mid-transfer.
//   POSIX:   SIGINT (Ctrl+C), SIGTERM and SIGHUP (a closed terminal or ssh session).
//   Windows: Ctrl+C, Ctrl+Break, and the console window closed (or the user
//            logged off, or the system shut down): for these Windows ends the
//            process once the handler returns, so the handler waits until the
//            run has gone through its exit sequence (finishStopSignals).
#pragma once

#include <atomic>
#include <string>
#include <vector>

namespace kelmbench {

// Installs the handlers. POSIX: without SA_RESTART, so that a call blocked in
// the system returns; SIGPIPE ignored, so that writing to a closed pipe is an
// error that the summary reports rather than the end of the process.
void installStopSignals();
// The run has ended (its summary is written): a handler that waits may return.
void finishStopSignals();

// The first stop signal received, or 0.
int stopSignal();
// The flag the handlers set: the run's stop request.
const std::atomic<int>& stopFlag();

// "SIGINT", "SIGTERM", "SIGHUP"; "Ctrl+C", "Ctrl+Break", "console closed".
const char* signalName(int signal);

// Standard descriptors that were closed are opened on the null device, so that
// no file that the program or the driver opens later takes their place (and gets
// the summary). Returns those that were closed, one bit each (bit 1: stdout).
unsigned openStandardDescriptors();

// Whether standard error is a terminal (a console on Windows).
bool stderrIsTerminal();

// The arguments as UTF-8 (on Windows read as UTF-16, so that any path arrives
// whole). On POSIX a password that they hold (a database URL's) is then
// overwritten with stars in the process's own arguments, which the process
// list shows.
std::vector<std::string> commandLine(int argc, char** argv);

} // namespace kelmbench
