// Kelm_Test: the bench test program for the PCIe-Kelm board.
#include "app/qt/interface_setup.h"
#include "app/qt/kelm_test.h"
#include "panel/kelm_testview.h"
#include "panel/transfer_buffer.h"
#include "res/app_resources.h"

#include <QApplication>

int main(int argc, char** argv)
{
    // The transfer buffer's pages come in on another core while Qt starts.
    kelm::prepareTransferBuffer(TRANSFER_BUFFER_SIZE);
    FontConfigLoad fontConfig;
    QApplication application(argc, argv);
    installKoreanTranslations(application);
    fontConfig.wait();
    setUpInterfaceFont();
    kelm::res::registerResources(); // before the application object reads its first string
    CKelm_TestApp theApp;
    if (!theApp.InitInstance(QCoreApplication::arguments())) {
        theApp.ExitInstance();
        return 1;
    }
    return theApp.Run();
}
