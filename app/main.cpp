// Kelm_Test: the bench test program for the PCIe-Kelm board.
#include "interface_setup.h"
#include "kelm_test.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    installKoreanTranslations(application);
    setUpInterfaceFont();
    CKelm_TestApp theApp;
    if (!theApp.InitInstance(QCoreApplication::arguments())) {
        theApp.ExitInstance();
        return 1;
    }
    QApplication::exec();
    return theApp.ExitInstance();
}
