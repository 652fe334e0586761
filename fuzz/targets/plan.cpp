// The plan parser of kelm-bench accept: any bytes as a plan file (TOML), read
// against the commands' catalog, then its values checked by the command line's
// own rules, as accept does before it asks the board anything. Promised: a plan
// or one error, never both or neither; an error names the file and, where it
// has one, a place within the text; a plan holds the text and its SHA-256,
// steps whose commands, options and limits the catalog knows, within the
// bounds of retries and time limits, and their command lines begin with their
// command.
#include "fuzz/fuzz_target.h"

#include "cli/accept_steps.h"
#include "core/plan.h"

#include <algorithm>
#include <cmath>

KELM_FUZZ_TARGET(plan)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const kelm::plan::Catalog& catalog = kelmbench::planCatalog();
    const kelm::plan::PlanParse parsed = kelm::plan::parsePlan(bytes, "fuzz.toml", catalog);
    KELM_PROMISE(parsed.plan.has_value() != parsed.error.has_value(), "a plan or an error");
    if (parsed.error) {
        const kelm::plan::PlanError& e = *parsed.error;
        KELM_PROMISE(!e.message.empty() && e.text().rfind("fuzz.toml", 0) == 0,
                     "an error names the file: " + e.text());
        const std::size_t lines = std::size_t(std::count(bytes.begin(), bytes.end(), '\n')) + 1;
        KELM_PROMISE(e.at.line <= lines && (e.at.line == 0) == (e.at.column == 0),
                     "an error's place lies within the text: " + e.text());
        return;
    }
    const kelm::plan::Plan& plan = *parsed.plan;
    KELM_PROMISE(plan.text == bytes, "the plan holds its text");
    KELM_PROMISE(plan.sha256.size() == 64 &&
                     plan.sha256.find_first_not_of("0123456789abcdef") == std::string::npos,
                 "the plan's SHA-256 in lowercase hexadecimal");
    for (const kelm::plan::Step& step : plan.steps) {
        const kelm::plan::CommandDeclaration* command = kelm::plan::findCommand(catalog, step.command);
        KELM_PROMISE(command != nullptr, "a step's command is the catalog's: " + step.command);
        for (const kelm::plan::OptionValue& o : step.options)
            KELM_PROMISE(std::any_of(command->options.begin(), command->options.end(),
                                     [&](const kelm::plan::OptionDeclaration& declared) { return declared.name == o.name; }),
                         "an option of its command: " + o.name);
        for (const kelm::plan::Limit& l : step.limits) {
            KELM_PROMISE(l.declared != nullptr && kelm::plan::findLimit(l.key) == l.declared,
                         "a limit of the table: " + l.key);
            KELM_PROMISE(std::isfinite(l.value) && (!l.marginal || std::isfinite(*l.marginal)),
                         "a limit's number");
        }
        KELM_PROMISE(step.retries <= kelm::plan::kRetriesMax, "retries within bounds");
        KELM_PROMISE(!step.timeout || (std::isfinite(*step.timeout) && *step.timeout > 0.0 &&
                                       *step.timeout <= kelm::plan::kTimeoutMax),
                     "a step's time limit");
        const std::vector<std::string> arguments = kelm::plan::stepArguments(step, catalog);
        KELM_PROMISE(!arguments.empty() && arguments.front() == step.command, "a step's command line");
        (void)kelm::plan::optionsJson(step).dump(-1, ' ', false,
                                                 nlohmann::ordered_json::error_handler_t::replace);
    }
    for (const kelm::plan::PlanFile& file : plan.files) {
        (void)kelm::plan::fileArguments(file, catalog);
        (void)kelm::plan::optionsJson(file).dump(-1, ' ', false,
                                                 nlohmann::ordered_json::error_handler_t::replace);
    }
    if (const auto bad = kelmbench::checkStepValues(plan))
        KELM_PROMISE(!bad->message.empty() && bad->text().rfind("fuzz.toml", 0) == 0,
                     "a value's error names the file: " + bad->text());
}
