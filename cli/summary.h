// The one summary that every run of kelm-bench ends with: a step's result as
// words for a person, or as one JSON object; its status decides the exit status.
#pragma once

#include "core/steps.h"

#include <nlohmann/json.hpp>

#include <string>

namespace kelmbench {

using Status = kelm::StepStatus;

inline const char* statusName(Status status)
{
    return kelm::stepStatusName(status);
}
// 0 ok; 2 usage; 3 no board; 1 any other.
int exitCode(Status status);

class Summary : public kelm::StepResult
{
public:
    explicit Summary(std::string command) : m_command(std::move(command)) {}

    // Takes a step's result as the run's.
    void take(kelm::StepResult result) { static_cast<kelm::StepResult&>(*this) = std::move(result); }

    const std::string& command() const { return m_command; }
    // The JSON object: command, status, the fields, error; strings with bytes
    // that are not UTF-8 are printed with U+FFFD in their place.
    nlohmann::ordered_json json() const { return StepResult::json(m_command); }
    // The summary as printed: "command: " and the words (the error when there
    // are none), or one JSON object.
    std::string render(bool json) const;

private:
    std::string m_command;
};

} // namespace kelmbench
