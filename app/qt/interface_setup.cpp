#include "app/qt/interface_setup.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QLocale>
#include <QStringList>
#include <QTranslator>

#include <system_error>

#if defined(__unix__)
#include <dlfcn.h>
#endif

namespace {

// The templates ask for "MS Shell Dlg" at 9 points, which Windows draws with
// Tahoma: the controls' sizes were chosen for its widths, and a wider face
// clips captions such as "16MB~512MB". Debian ships a Tahoma of the same
// metrics with Wine, outside the fonts that fontconfig lists.
constexpr const char* kLatinFace = "Tahoma";
constexpr const char* kLatinFaceFiles[] = {
    "/usr/share/wine/fonts/tahoma.ttf",
    "/usr/share/wine/fonts/tahomabd.ttf",
};
// Hangul, which the Latin face lacks, comes from the first of these found.
constexpr const char* kHangulFaces[] = {"NanumGothic", "Malgun Gothic", "Gulim"};

} // namespace

FontConfigLoad::FontConfigLoad()
{
#if defined(__unix__)
    // RTLD_NOLOAD: the handle of the toolkit's own copy, or none.
    void* library = ::dlopen("libfontconfig.so.1", RTLD_NOW | RTLD_NOLOAD);
    if (!library)
        return;
    using InitFn = int (*)();
    auto init = reinterpret_cast<InitFn>(::dlsym(library, "FcInit"));
    if (init) {
        try {
            // The toolkit's own FcInit, later, finds the configuration loaded.
            m_thread = std::thread(init);
        } catch (const std::system_error&) {
            // No thread: the toolkit loads it when it needs it.
        }
    }
    ::dlclose(library); // the toolkit keeps the library loaded
#endif
}

void FontConfigLoad::wait()
{
    if (m_thread.joinable())
        m_thread.join();
}

void setUpInterfaceFont()
{
    const QString latin = QString::fromUtf8(kLatinFace);
    if (!QFontDatabase::families().contains(latin)) {
        for (const char* file : kLatinFaceFiles)
            QFontDatabase::addApplicationFont(QString::fromUtf8(file));
    }
    QStringList families;
    if (QFontDatabase::families().contains(latin))
        families << latin;
    for (const char* face : kHangulFaces)
        families << QString::fromUtf8(face);
    QFont font = QApplication::font();
    font.setFamilies(families);
    QApplication::setFont(font);
}

bool installKoreanTranslations(QCoreApplication& application)
{
    auto* translator = new QTranslator(&application);
    if (!translator->load(QLocale(QLocale::Korean, QLocale::SouthKorea), QStringLiteral("qtbase"),
                          QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}
