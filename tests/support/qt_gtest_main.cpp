// main() for tests that need a QApplication. The platform is set here as well as
// in the environment: test discovery runs the binary without the environment.
// The resources are registered as the program registers them at start.
#include "res/app_resources.h"

#include <QApplication>
#include <QtGlobal>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    kelm::res::registerResources();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
