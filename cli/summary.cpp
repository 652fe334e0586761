#include "cli/summary.h"

#include "core/rate.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>

namespace kelmbench {

const char* statusName(Status status)
{
    switch (status) {
    case Status::Ok:
        return "ok";
    case Status::BelowLimit:
        return "below-limit";
    case Status::Mismatch:
        return "mismatch";
    case Status::Failed:
        return "failed";
    case Status::Timeout:
        return "timeout";
    case Status::Stopped:
        return "stopped";
    case Status::NoBoard:
        return "no-board";
    case Status::Usage:
        return "usage";
    }
    return "failed";
}

int exitCode(Status status)
{
    switch (status) {
    case Status::Ok:
        return 0;
    case Status::Usage:
        return 2;
    case Status::NoBoard:
        return 3;
    default:
        return 1;
    }
}

void Summary::raise(Status status, const std::string& error)
{
    if (status > m_status) {
        m_status = status;
        m_error = error;
    } else if (status == m_status && m_error.empty()) {
        m_error = error;
    }
}

void Summary::addRate(std::uint64_t bytes, double seconds)
{
    kelm::RunLog::addRateFields(fields, bytes, seconds);
}

nlohmann::ordered_json Summary::json() const
{
    nlohmann::ordered_json out = {{"command", m_command}, {"status", statusName(m_status)}};
    for (const auto& [key, value] : fields.items())
        out[key] = value;
    if (!m_error.empty())
        out["error"] = m_error;
    return out;
}

std::string Summary::render(bool asJson) const
{
    if (!asJson) {
        std::string words = text.empty() ? m_error : text;
        return m_command + ": " + words + "\n";
    }
    return json().dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

std::string rateWords(std::uint64_t bytes, double seconds)
{
    return std::to_string(bytes) + " bytes in " + kelm::formatSeconds(seconds) + ", " +
           kelm::formatRate(bytes, seconds);
}

std::string hex(std::uint64_t value)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%" PRIx64, value);
    return text;
}

std::string hexWord(std::uint32_t word)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08" PRIx32, word);
    return text;
}

} // namespace kelmbench
