// A shown top-level window that hosts a form view, on whichever backend the
// build has, and the user-interface thread's event loop: the framework's
// contract tests drive forms through these without a toolkit header.
#pragma once

#include "fw/formview.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace kelm::test {

class FormHost
{
public:
    // Creates the view's window in the host; hasWindow() tells whether it exists.
    explicit FormHost(fw::CFormView& view);
    ~FormHost();
    FormHost(const FormHost&) = delete;
    FormHost& operator=(const FormHost&) = delete;

    bool hasWindow() const;
    // Destroys the view's window (the view stays), and makes a new one.
    void destroyWindow();
    bool createWindow();

    // A control's text as the system shows it, in UTF-8; typed into an edit.
    std::string text(int id) const;
    void setText(int id, const std::string& text);
    // Pressed as the user presses it.
    void click(int id);
    // The host made the active window, so that the keyboard focus shows.
    bool activate();
    bool hasFocus(int id) const;
    // An edit's selected characters, start and end.
    std::pair<int, int> selection(int id) const;

private:
    struct Window;
    fw::CFormView& m_view;
    std::unique_ptr<Window> m_window;
};

// Runs the user-interface thread's events until condition holds; false once
// a limit that no machine needs has passed.
bool pumpUntil(const std::function<bool()>& condition);
// Runs the user-interface thread's events for ms milliseconds: only for what
// must not happen.
void pumpFor(int ms);

} // namespace kelm::test
