// An acceptance plan's runner for the window's tests: a plan of two steps whose
// second polls the board (IsTransferDone, through the installed driver) until
// the test releases it or the stop request is asked, then ends with the verdict
// set, writes its record (the verdict and the serial) into the records folder,
// and says so. Nothing of a real plan: what it shows is the panel's worker, its
// hand-over and its ends.
#pragma once

#include "board/pci_kelm.h"
#include "panel/acceptance_engine.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace kelm::test {

class ScriptedPlanEngine final : public kelm::panel::AcceptanceEngine
{
public:
    using Event = kelm::panel::AcceptanceEvent;

    std::atomic<bool> release{false}; // the second step ends with `verdict`
    std::string verdict = "pass";     // set before the plan starts
    std::atomic<int> polls{0};        // the second step's polls so far
    std::atomic<int> runs{0};         // the plans started
    std::atomic<bool> running{false};
    // What the last plan was asked for: read once its end has been handled.
    kelm::panel::AcceptanceRequest request;

    kelm::panel::AcceptanceOutcome run(const kelm::panel::AcceptanceRequest& asked,
                                       const kelm::StopRequest& stop,
                                       const std::function<void(const Event&)>& progress) override
    {
        request = asked;
        ++runs;
        running = true;
        Event planned;
        planned.kind = Event::Kind::Planned;
        planned.names = {"DMA size, least", "soak"};
        progress(planned);
        progress(event(Event::Kind::StepStarted, 0, ""));
        progress(event(Event::Kind::StepEnded, 0, "dma_size 16777216 = 16777216 (dma_size)", "pass"));
        progress(event(Event::Kind::StepStarted, 1, ""));
        while (!stop.asked() && !release) {
            ::IsTransferDone(0);
            // Its figures now and then, as a runner gives them (a few times a second).
            if (++polls % 20 == 1)
                progress(event(Event::Kind::StepProgress, 1, std::to_string(polls.load()) + " polls"));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const std::string ended = stop.asked() ? std::string("aborted") : verdict;
        progress(event(Event::Kind::StepEnded, 1, "mb_per_s 912 MB/s >= 850 MB/s (min_mb_per_s)", ended));

        kelm::panel::AcceptanceOutcome outcome;
        outcome.verdict = ended;
        outcome.text = ended + ", 2 steps";
        outcome.record = asked.records + "/" + asked.serial + ".json";
        std::ofstream(outcome.record, std::ios::binary)
            << "{\"verdict\":\"" << ended << "\",\"serial\":\"" << asked.serial << "\"}\n";
        outcome.report = asked.records + "/" + asked.serial + ".html";
        running = false;
        return outcome;
    }

private:
    static Event event(Event::Kind kind, std::size_t index, std::string text, std::string verdict = {})
    {
        Event e;
        e.kind = kind;
        e.index = index;
        e.attempt = 1;
        e.text = std::move(text);
        e.verdict = std::move(verdict);
        return e;
    }
};

} // namespace kelm::test
