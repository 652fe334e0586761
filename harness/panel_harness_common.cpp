// The parts of the panel harness that are the same on every backend: the
// framework's hooks that answer the dialogs and record the beeps.
#include "harness/panel_harness.h"

namespace kelm::test {

void PanelHarness::installHooks()
{
    fw::setMessageBoxHook([this](const fw::MessageBoxRequest& request) {
        messageBoxes.push_back(request);
        if (onMessageBox)
            onMessageBox(request);
        return fw::IDOK;
    });
    fw::setFileDialogHook([this](const fw::FileDialogRequest& request) -> std::optional<std::string> {
        fileDialogs.push_back(request);
        if (fileDialogAnswers.empty())
            return std::nullopt;
        std::optional<std::string> answer = std::move(fileDialogAnswers.front());
        fileDialogAnswers.pop_front();
        return answer;
    });
    fw::setBeepHook(
        [this](unsigned frequency, unsigned milliseconds) { beeps.emplace_back(frequency, milliseconds); });
}

void PanelHarness::removeHooks()
{
    fw::setMessageBoxHook({});
    fw::setFileDialogHook({});
    fw::setBeepHook({});
}

std::vector<std::string> PanelHarness::messageTexts() const
{
    std::vector<std::string> texts;
    texts.reserve(messageBoxes.size());
    for (const auto& box : messageBoxes)
        texts.push_back(box.text);
    return texts;
}

} // namespace kelm::test
