// The Qt backend's tests: a TestView in a shown top-level window.
#pragma once

#include "tests/framework/test_view.h"

#include "fw/qt/form_host.h"

#include <QWidget>

#include <functional>
#include <memory>

namespace kelm::test {

// A shown top-level view window, and every message box recorded and answered OK.
class FormFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fw::setMessageBoxHook([this](const fw::MessageBoxRequest& request) {
            messageBoxes.push_back(request);
            if (onMessageBox)
                onMessageBox();
            return fw::IDOK;
        });
        view = std::make_unique<TestView>();
        window.reset(fw::createViewWindow(*view, nullptr));
        ASSERT_NE(window, nullptr);
        window->show();
    }

    void TearDown() override
    {
        window.reset();
        view.reset();
        fw::setMessageBoxHook({});
    }

    QWidget* control(int id) const { return fw::controlWidget(*view, id); }

    std::unique_ptr<TestView> view;
    std::unique_ptr<QWidget> window;
    std::vector<fw::MessageBoxRequest> messageBoxes;
    std::function<void()> onMessageBox;
};

} // namespace kelm::test
