// Where an acceptance plan meets kelm-bench's commands: what a step may name
// (each command's options and measurements, from core's command table), the
// check of its option values by the command line's own rules, and the running
// of one attempt by the command's steps. The plan's reading, judging and
// record are core's.
#pragma once

#include "core/acceptance.h"
#include "core/plan.h"
#include "core/steps.h"

#include <optional>
#include <string>
#include <vector>

namespace kelmbench {

// The commands a step may run, with their options and measurements.
const kelm::plan::Catalog& planCatalog();

// Each step's options (and each file's, as a send's) checked as the command
// line checks them; the first error, at the option it names (or at the step's
// options).
std::optional<kelm::plan::PlanError> checkStepValues(const kelm::plan::Plan& plan);

// Runs each attempt by its command's steps, in the context of the accept
// command (its board, identity, stop request and progress), with the step's own
// time limit and send convention. The step's log goes to a file of its own
// (`logStem` + ".stepNN-A.jsonl") while it runs, and into the record once it
// has ended.
class BenchStepRunner : public kelm::plan::StepRunner
{
public:
    BenchStepRunner(const kelm::StepContext& context, std::string logStem)
        : m_context(context), m_logStem(std::move(logStem))
    {}

    Opened open() override;
    Made makeFile(const kelm::plan::PlanFile& file) override;
    kelm::plan::AttemptOutcome run(const kelm::plan::Step& step, std::size_t index,
                                   unsigned attempt) override;

    // The step logs written so far.
    const std::vector<std::string>& logs() const { return m_logs; }

private:
    const kelm::StepContext& m_context;
    std::string m_logStem;
    std::vector<std::string> m_logs;
};

} // namespace kelmbench
