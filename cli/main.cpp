// kelm-bench: the bench's transfers from a shell or a script, with the panel's
// own rules (core/) on the board that the driver library reaches. Every run ends
// with one summary, whose status gives the exit status (see README).
#include "cli/listing.h"
#include "cli/options.h"
#include "cli/platform.h"
#include "cli/progress.h"
#include "cli/records.h"
#include "cli/summary.h"
#include "core/records_index.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Writes the summary; false when it could not be written whole.
bool writeSummary(const std::string& text, bool stdoutWasClosed)
{
    if (stdoutWasClosed) {
        errno = EBADF;
        return false;
    }
    errno = 0;
    const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    return std::fflush(stdout) == 0 && written;
}

// Writes the run's last words (its summary, or an answer in its place) and
// ends the stop signals: the exit status, 1 instead of 0 when they could not be
// written whole.
int finish(const std::string& text, int status, bool stdoutWasClosed, const char* what)
{
    if (!writeSummary(text, stdoutWasClosed)) {
        std::fprintf(stderr, "kelm-bench: the %s could not be written to standard output: %s\n", what,
                     std::strerror(errno != 0 ? errno : EIO));
        if (status == 0)
            status = 1;
    }
    kelmbench::finishStopSignals();
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    // Before anything is opened: see openStandardDescriptors.
    const bool stdoutWasClosed = (kelmbench::openStandardDescriptors() & 2u) != 0;

    std::vector<std::string> args = kelmbench::commandLine(argc, argv);
    std::vector<char*> argp;
    for (std::string& a : args)
        argp.push_back(a.data());
    argp.push_back(nullptr);
    argc = static_cast<int>(args.size());
    argv = argp.data();

    kelmbench::CommandLine line;
    const kelmbench::ParseOutcome parsed = kelmbench::parseArguments(argc, argv, line);
    if (!parsed.run) {
        if (!parsed.output.empty())
            std::fputs(parsed.output.c_str(), stdout);
        if (parsed.status == kelmbench::Status::Ok)
            return std::fflush(stdout) == 0 ? 0 : 1;
        std::fprintf(stderr, "kelm-bench: %s\nRun with --help for more information.\n", parsed.error.c_str());
        if (kelmbench::jsonAsked(argc, argv)) {
            kelmbench::Summary summary(parsed.command);
            summary.raise(kelmbench::Status::Usage, parsed.error);
            writeSummary(summary.render(true), stdoutWasClosed);
        }
        return kelmbench::exitCode(kelmbench::Status::Usage);
    }

    // A step's summary is kept in the records folder: a folder that is not one is
    // refused before the board is asked for anything.
    const kelmbench::Command& command = *kelmbench::findCommandEntry(line.command);
    const bool keepRecord = line.common.records && command.decl.step && !command.own && !command.list;
    const auto start = std::chrono::system_clock::now();
    if (keepRecord) {
        if (!kelm::isFolder(*line.common.records)) {
            const std::string error = "--records " + *line.common.records + ": not a folder";
            std::fprintf(stderr, "kelm-bench: %s\nRun with --help for more information.\n", error.c_str());
            kelmbench::Summary summary(line.command);
            summary.raise(kelmbench::Status::Usage, error);
            writeSummary(summary.render(line.common.json), stdoutWasClosed);
            return kelmbench::exitCode(kelmbench::Status::Usage);
        }
    }

    kelmbench::installStopSignals();
    kelmbench::Progress progress;
    kelm::StepContext context = kelmbench::commandContext(line, {"kelm-bench", KELM_BENCH_VERSION, args});
    context.stop = kelm::StopRequest(kelmbench::stopFlag(), [](int signal) {
        return std::string(kelmbench::signalName(signal));
    });
    context.progress = [&progress](const kelm::StepProgress& p) { progress.report(p); };
    context.note = [&progress](const std::string& words) {
        progress.clear();
        std::fprintf(stderr, "kelm-bench: %s\n", words.c_str());
    };

    // The parser took only a command of the table: nothing else can run.
    if (command.own) {
        const int status = command.own(context, line);
        progress.clear();
        kelmbench::finishStopSignals();
        return status;
    }
    if (command.list) {
        // An answer in place of a summary; when there is none, the summary of why.
        const kelmbench::Listing listing = command.list(context, line);
        for (const std::string& note : listing.notes)
            std::fprintf(stderr, "kelm-bench: %s\n", kelmbench::shown(note).c_str());
        if (!listing.error.empty())
            std::fprintf(stderr, "kelm-bench: %s\n", kelmbench::shown(listing.error).c_str());
        return finish(listing.out, kelmbench::exitCode(listing.status), stdoutWasClosed, "answer");
    }
    kelmbench::Summary summary(line.command);
    summary.take(command.run(context, line.options));
    progress.clear();
    const bool json = line.common.json;

    if (keepRecord) {
        std::string error;
        const std::string kept = kelmbench::keepSummary(*line.common.records, summary.json(), start, error);
        if (kept.empty())
            summary.raise(kelmbench::Status::Failed, "the summary was not kept as a record: " + error);
        else {
            summary.fields["record"] = kept;
            if (!summary.words.empty())
                summary.words += "; record " + kept;
        }
    }
    if (!summary.error().empty())
        std::fprintf(stderr, "kelm-bench: %s\n", summary.error().c_str());
    return finish(summary.render(json), kelmbench::exitCode(summary.status()), stdoutWasClosed, "summary");
}
