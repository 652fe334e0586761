// The window's runner of acceptance plans: kelm-bench's own commands, verdicts,
// record, JUnit file and report, run on the panel's worker for the dialog of
// File > 인수 시험 (see panel/acceptance_engine.h). No window system here.
#pragma once

#include "core/lab_record.h"
#include "panel/acceptance_engine.h"

#include <memory>

namespace kelm::shell {

// `program` names the window in the records' lab record.
std::unique_ptr<kelm::panel::AcceptanceEngine> makePlanEngine(kelm::LabProgram program);

} // namespace kelm::shell
