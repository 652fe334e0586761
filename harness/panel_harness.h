// A test panel in a window of its own (Qt offscreen, or a plain Win32 window),
// with a recording driver or the simulated board, and every dialog answered and
// every beep recorded. The same interface on both backends, so that the panel's
// tests build for either.
#pragma once

#include "fw/hooks.h"
#include "panel/kelm_testview.h"

#if defined(KELM_UI_WIN32)
#include "fw/win32/form_host.h"
#else
#include <QWidget>
#endif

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
#if defined(KELM_UI_WIN32)
    using Control = fw::win32::Window;
#else
    using Control = QWidget*;
#endif

    // Registers the resources as the program does, creates the panel and its
    // window; runs the initial update unless told not to.
    explicit PanelHarness(bool initialUpdate = true);
    ~PanelHarness(); // destroys the window and the panel (its destructor calls the driver)

    CKelm_TestView& view()
    {
        return *m_view;
    }
    Control control(int id) const; // nullptr for no such control
    bool hasWindow() const;        // false once the window is gone

    void click(int id); // as a mouse click: nothing on a hidden or disabled control
    void setText(int id, const std::string& text); // as typing over an edit's or a combo's field text
    void select(int id, int row);                  // a combo box's row chosen from its list
    void typeKeys(int id,
                  const std::string& keys); // focuses the control, then types Latin-1 keys at the caret
    std::string text(int id) const;
    std::string selectedText(int id) const; // an edit's selected characters
    bool isEnabled(int id) const;
    bool isVisible(int id) const;
    bool isLeftAligned(int id) const; // an edit's text alignment
    bool isRightAligned(int id) const;
    int checkState(int id) const;
    int currentIndex(int id) const;

    // Keyboard focus: activates the window and focuses the control; true when it
    // has the focus. focusedControl: the number of the focused control (a combo
    // box's field counts as the box), -1 for none. pressTab: the Tab key.
    bool focus(int id);
    int focusedControl() const;
    void pressTab();

    void processEvents(int milliseconds = 0); // runs the event loop (timers, posted messages)
    // Runs the event loop until the condition holds; false once the limit has
    // passed. The limit bounds only a failing run, however busy the machine.
    bool waitFor(const std::function<bool()>& condition, int timeoutMilliseconds = 60000);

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
    void installHooks();
    static void removeHooks();

#if defined(KELM_UI_WIN32)
    fw::win32::Window m_window = nullptr; // the form, in the test process's host window
#else
    std::unique_ptr<QWidget> m_window;
#endif
    CKelm_TestView* m_view = nullptr; // owned together with the window
};

} // namespace kelm::test
