// The one summary that every run of kelm-bench ends with: words for a person, or
// one JSON object; its status decides the exit status.
#pragma once

#include "core/run_log.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace kelmbench {

// In order of precedence: when several apply, the later one here wins.
enum class Status
{
    Ok,
    BelowLimit,
    Mismatch,
    Failed,
    Timeout,
    Stopped,
    NoBoard,
    Usage,
};

const char* statusName(Status status);
// 0 ok; 2 usage; 3 no board; 1 any other.
int exitCode(Status status);

class Summary
{
public:
    explicit Summary(std::string command) : m_command(std::move(command)) {}

    // The figures, in the order they are added; strings with bytes that are not
    // UTF-8 are printed with U+FFFD in their place.
    nlohmann::ordered_json fields = nlohmann::ordered_json::object();
    // The words after "command: ".
    std::string text;

    // Takes `status` if it outranks the status so far; its error, if any, goes with it.
    void raise(Status status, const std::string& error = {});
    Status status() const { return m_status; }
    const std::string& error() const { return m_error; }

    // A transfer's completed bytes, time and rate.
    void addRate(std::uint64_t bytes, double seconds);

    // The JSON object: command, status, the fields, error.
    nlohmann::ordered_json json() const;
    // The summary as printed: one line of words, or one JSON object.
    std::string render(bool json) const;

    // The record of a long run (send --endless, stream, verify): its figures join
    // the summary, and its log ends with the summary as its last row.
    std::unique_ptr<kelm::RunLog> runLog;

private:
    std::string m_command;
    Status m_status = Status::Ok;
    std::string m_error;
};

// "12345 bytes in 1.23 s, 10.0 MB/s".
std::string rateWords(std::uint64_t bytes, double seconds);
// "0x2000000".
std::string hex(std::uint64_t value);
// "0x0000abcd".
std::string hexWord(std::uint32_t word);

} // namespace kelmbench
