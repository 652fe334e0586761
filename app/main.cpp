// Kelm_Test: the bench test program for the PCIe-Kelm board.
#include "app_resources.h"
#include "kelm_test.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>

namespace {

// The forms are laid out for the dialog font of a Korean system, one face for
// Korean and Latin alike; a Korean user-interface font stands in for it where
// one is installed. Otherwise the toolkit's default stays.
void useKoreanDialogFont()
{
    const QStringList families = QFontDatabase::families();
    for (const char* name : {"NanumGothic", "Malgun Gothic", "Gulim"}) {
        const QString family = QString::fromUtf8(name);
        if (families.contains(family)) {
            QFont font = QApplication::font();
            font.setFamily(family);
            QApplication::setFont(font);
            return;
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    useKoreanDialogFont();
    kelm::res::registerResources(); // before the application object reads its first string
    CKelm_TestApp theApp;
    if (!theApp.InitInstance(QCoreApplication::arguments())) {
        theApp.ExitInstance();
        return 1;
    }
    QApplication::exec();
    return theApp.ExitInstance();
}
