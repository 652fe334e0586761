// The signals that end a run: SIGINT (Ctrl+C), SIGTERM and SIGHUP (a closed
// terminal or ssh session). None of them ends the process: each makes the run
// stop at its next test and go through the exit sequence, so that the board is
// never left mid-transfer.
#pragma once

namespace bench {

// Installs the handlers, without SA_RESTART so that a call blocked in the
// system returns; and ignores SIGPIPE, so that writing to a closed pipe is an
// error that the summary reports rather than the end of the process.
void installStopSignals();

// The first stop signal received, or 0.
int stopSignal();

// "SIGINT", "SIGTERM", "SIGHUP".
const char* signalName(int signal);

// Descriptors 0 to 2 that were closed are opened on the null device, so that no
// file that the program or the driver opens later takes their place (and gets
// the summary). Returns the descriptors that were closed, one bit each.
unsigned openStandardDescriptors();

} // namespace bench
