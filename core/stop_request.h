// A request to stop a run, owned by whoever started it: kelm-bench's signal
// handlers set it, a window's Stop button or a plan's runner may. A run tests
// it between polls and goes through its exit sequence once it is set.
#pragma once

#include <atomic>
#include <functional>
#include <string>

namespace kelm {

class StopRequest
{
public:
    // Never asked.
    StopRequest() = default;
    // Asked once `flag` is nonzero; its value says why, in the words of `why`
    // ("SIGINT"), or "a stop request" without it.
    explicit StopRequest(const std::atomic<int>& flag, std::function<std::string(int)> why = {})
        : m_flag(&flag), m_why(std::move(why))
    {}

    int value() const { return m_flag ? m_flag->load(std::memory_order_relaxed) : 0; }
    bool asked() const { return value() != 0; }
    std::string words() const { return m_why ? m_why(value()) : std::string("a stop request"); }

private:
    const std::atomic<int>* m_flag = nullptr;
    std::function<std::string(int)> m_why;
};

} // namespace kelm
