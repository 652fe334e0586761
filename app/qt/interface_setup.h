// Korean throughout: the toolkit's own texts in Korean, and a dialog font under
// which the templates' captions fit their controls.
#pragma once

class QCoreApplication;

// Loads the toolkit's Korean translations (standard buttons, file dialogs, the
// question before a file is replaced). false: none found; the toolkit's own
// English texts stay.
bool installKoreanTranslations(QCoreApplication& application);

// Sets the application's font: a Latin face with the metrics of the dialog font
// that the templates were drawn for, with a Korean face for Hangul.
void setUpInterfaceFont();
