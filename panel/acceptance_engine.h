// What the window asks of an acceptance plan's runner, and what it hears back:
// the request (the plan file, the board's identity, the records folder), the
// plan's progress step by step, and the outcome with the files written. The
// runner itself (the plan's reading, its commands, verdicts and records) is the
// shell's to give: the panel runs it on its worker thread and shows nothing of
// how it works.
#pragma once

#include "core/stop_request.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace kelm::panel {

struct AcceptanceRequest
{
    std::string plan; // the plan file
    std::string serial;
    std::string operatorName; // empty: none given
    std::string stage;        // empty: none given
    std::string records;      // the folder that the record, its JUnit file and its report go to
};

// One piece of the plan's progress, in the order it happened.
struct AcceptanceEvent
{
    enum class Kind
    {
        Planned,      // the plan was read: `names` holds its steps
        StepStarted,  // an attempt of step `index` started
        StepProgress, // the running attempt's figures so far, in `text`
        AttemptEnded, // an attempt that another follows ended with `verdict`
        StepEnded,    // the step ended with `verdict`
        StepNotRun,   // the step was not run
    };
    Kind kind = Kind::Planned;
    std::size_t index = 0;          // of the step, from 0
    unsigned attempt = 0;           // from 1
    std::string verdict;            // "pass", "marginal", "fail", "error", "aborted"
    std::string text;               // the measurement against its limit, or the figures so far
    std::vector<std::string> names; // Planned: the steps' names in order
};

struct AcceptanceOutcome
{
    // "pass", "marginal", "fail", "error" or "aborted"; empty when the plan did
    // not run at all (it could not be read, or the folder is no folder).
    std::string verdict;
    std::string text;  // the plan's result in words, or why it did not run
    std::string error; // what went wrong with the files, if anything
    // The files written whole; empty where one was not written.
    std::string record;
    std::string junit;
    std::string report;
};

class AcceptanceEngine
{
public:
    virtual ~AcceptanceEngine() = default;
    // On the panel's worker thread: reads the plan, runs it on the board and
    // writes its files. `stop` is asked between polls (a running step takes it
    // and ends through its exit sequence); the files are written also then.
    // `progress` is called on the same thread, as things happen.
    virtual AcceptanceOutcome run(const AcceptanceRequest& request, const kelm::StopRequest& stop,
                                  const std::function<void(const AcceptanceEvent&)>& progress) = 0;
};

// Told on the user-interface thread what the panel's plan does.
class AcceptanceListener
{
public:
    virtual ~AcceptanceListener() = default;
    virtual void OnPlanEvent(const AcceptanceEvent& event) = 0;
    virtual void OnPlanEnd(const AcceptanceOutcome& outcome) = 0;
};

} // namespace kelm::panel
