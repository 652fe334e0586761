// Korean throughout: the toolkit's own texts in Korean, and a dialog font under
// which the templates' captions fit their controls.
#pragma once

#include <thread>

class QCoreApplication;

// The font configuration (fontconfig's files, read and parsed: a large part of
// even a bare window's start) loaded on a thread of its own while the toolkit starts
// on the other core; the toolkit's first font then finds it loaded. Only where
// the toolkit itself uses fontconfig: the library is looked up among those
// already loaded, never loaded here. wait() before the first font is set.
class FontConfigLoad
{
public:
    FontConfigLoad();
    ~FontConfigLoad() { wait(); }
    FontConfigLoad(const FontConfigLoad&) = delete;
    FontConfigLoad& operator=(const FontConfigLoad&) = delete;
    void wait();

private:
    std::thread m_thread;
};

// Loads the toolkit's Korean translations (standard buttons, file dialogs, the
// question before a file is replaced). false: none found; the toolkit's own
// English texts stay.
bool installKoreanTranslations(QCoreApplication& application);

// Sets the application's font: a Latin face with the metrics of the dialog font
// that the templates were drawn for, with a Korean face for Hangul.
void setUpInterfaceFont();
