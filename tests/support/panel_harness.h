// A test panel in a window of its own (Qt offscreen), with a recording driver or
// the simulated board, and every dialog answered and every beep recorded.
#pragma once

#include "fw/hooks.h"
#include "kelm_testview.h"

#include <QString>
#include <QWidget>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kelm::test {

class PanelHarness
{
public:
    // Creates the panel and its window; runs the initial update unless told not to.
    explicit PanelHarness(bool initialUpdate = true);
    ~PanelHarness(); // destroys the window and the panel (its destructor calls the driver)

    CKelm_TestView& view() { return *m_view; }
    QWidget* window() const { return m_window.get(); }
    QWidget* control(int id) const;

    void click(int id);                   // a real mouse click (check boxes toggle before the handler)
    void setText(int id, const QString& text); // replaces an edit's or a combo's field text
    QString text(int id) const;
    bool isEnabled(int id) const;
    bool isVisible(int id) const;
    int checkState(int id) const;
    int currentIndex(int id) const;

    void processEvents(int milliseconds = 0); // runs the event loop (timers, posted messages)
    bool waitFor(const std::function<bool()>& condition, int timeoutMilliseconds = 5000);

    // Dialogs, answered without a person. Message boxes are recorded and answered
    // IDOK (after onMessageBox, if set, has run: e.g. to pump events meanwhile).
    std::vector<fw::MessageBoxRequest> messageBoxes;
    std::function<void(const fw::MessageBoxRequest&)> onMessageBox;
    // File dialogs take the next answer (nullopt: cancelled); none left: cancelled.
    std::deque<std::optional<std::string>> fileDialogAnswers;
    std::vector<fw::FileDialogRequest> fileDialogs;
    std::vector<std::pair<unsigned, unsigned>> beeps;

    std::vector<std::string> messageTexts() const;

    // Destroys the panel now (as closing the window does); view() is invalid afterwards.
    void destroy();

private:
    std::unique_ptr<QWidget> m_window;
    CKelm_TestView* m_view = nullptr; // owned together with the window
};

} // namespace kelm::test
