#include "app/common/plan_engine.h"

namespace kelm::shell {

namespace {

class PlanEngine final : public kelm::panel::AcceptanceEngine
{
public:
    explicit PlanEngine(kelm::LabProgram program) : m_program(std::move(program)) {}

    kelm::panel::AcceptanceOutcome
    run(const kelm::panel::AcceptanceRequest&, const kelm::StopRequest&,
        const std::function<void(const kelm::panel::AcceptanceEvent&)>&) override
    {
        kelm::panel::AcceptanceOutcome outcome;
        outcome.text = "plans cannot be run yet";
        return outcome;
    }

private:
    kelm::LabProgram m_program;
};

} // namespace

std::unique_ptr<kelm::panel::AcceptanceEngine> makePlanEngine(kelm::LabProgram program)
{
    return std::make_unique<PlanEngine>(std::move(program));
}

} // namespace kelm::shell
