// Message boxes and the open and save dialogs.
#include "framework/src/qt/form_window.h"

#include "fw/app.h"
#include "fw/qt/form_host.h"
#include "fw/strings.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>
#include <QUrl>

namespace fw {

namespace {

constexpr UINT kIconMask = 0x00F0;
constexpr UINT kIconError = 0x0010;
constexpr UINT kIconQuestion = 0x0020;
constexpr UINT kIconInformation = 0x0040;

// The pointer becomes null by itself when the window is destroyed, so dialogs opened afterwards
// get no parent instead of a dangling one.
QPointer<QWidget>& mainWindowPointer()
{
    static QPointer<QWidget> window;
    return window;
}

// The mask drops the bits for buttons and defaults before the comparison: 0x0041 is masked to
// 0x0040 and gives the information icon.
QMessageBox::Icon iconOf(UINT type)
{
    switch (type & kIconMask) {
    case kIconError:
        return QMessageBox::Critical;
    case kIconQuestion:
        return QMessageBox::Question;
    case MB_ICONWARNING:
        return QMessageBox::Warning;
    case kIconInformation:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

// "Name|pattern;pattern|..." to Qt's "Name (pattern pattern)" filters. "*.*"
// means every file, as it does on Windows.
QStringList toQtFilters(const std::string& filter)
{
    const QStringList parts = toQString(filter).split(u'|');
    QStringList filters;
    // Takes the parts in pairs; a last part without a partner is ignored.
    // "Text|*.txt;*.log|All|*.*||" yields "Text (*.txt *.log)" and "All (*)", and the empty pair
    // left by the closing bars ends the list.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].isEmpty() && parts[i + 1].isEmpty())
            break;
        QStringList patterns = parts[i + 1].split(u';', Qt::SkipEmptyParts);
        for (QString& pattern : patterns) {
            pattern = pattern.trimmed();
            if (pattern == u"*.*")
                pattern = QStringLiteral("*");
        }
        // Both values go into one arg call, so a "%2" inside a filter's name is not replaced in
        // its turn.
        filters << QStringLiteral("%1 (%2)").arg(parts[i], patterns.join(u' '));
    }
    return filters;
}

} // namespace

void setMainWindow(QWidget* window)
{
    mainWindowPointer() = window;
}

QWidget* mainWindow()
{
    return mainWindowPointer().data();
}

int showMessageBox(QWidget* parent, const std::string& text, const std::string& caption, UINT type,
                   bool fromApplication)
{
    // The lambda holds the arguments by reference, so it must run before this call returns.
    return detail::messageBox(text, caption, type, fromApplication, [&](const std::string& shown) {
        QMessageBox box(iconOf(type), toQString(caption), toQString(shown), QMessageBox::Ok, parent);
        // Text that looks like markup is shown as it is written.
        box.setTextFormat(Qt::PlainText);
        box.exec();
        // Ok is the only button, so closing the box in another way counts as IDOK too.
        return int(IDOK);
    });
}

bool ShellOpen(const std::string& path)
{
    // A hook replaces the desktop call completely, and its result becomes the caller's.
    if (const ShellOpenHook hook = currentShellOpenHook())
        return hook(path);
    // fromLocalFile treats the string as a file path, so characters such as "#" stay part of the
    // name.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(toQString(path)));
}

int AfxMessageBox(const std::string& text, UINT nType)
{
    return showMessageBox(mainWindow(), text, LoadString(AFX_IDS_APP_TITLE),
                          detail::applicationBoxType(nType), true);
}

// m_pathName changes only when a file was chosen; after IDCANCEL it still holds its earlier value.
INT_PTR CFileDialog::DoModal()
{
    const FileDialogRequest request{m_bOpenFileDialog, m_title, m_defExt, m_fileName, m_flags, m_filter};
    const std::optional<std::string> chosen =
        detail::fileDialog(request, [&]() -> std::optional<std::string> {
            QFileDialog dialog(mainWindow(), toQString(m_title));
            dialog.setOption(QFileDialog::DontUseNativeDialog);
            dialog.setOption(QFileDialog::HideNameFilterDetails);
            if (m_bOpenFileDialog) {
                dialog.setAcceptMode(QFileDialog::AcceptOpen);
                // AnyFile also accepts a name that does not exist yet, so the flag decides whether
                // the dialog insists on an existing file.
                dialog.setFileMode((m_flags & OFN_FILEMUSTEXIST) ? QFileDialog::ExistingFile
                                                                 : QFileDialog::AnyFile);
            } else {
                dialog.setAcceptMode(QFileDialog::AcceptSave);
                dialog.setFileMode(QFileDialog::AnyFile);
                // Qt asks before overwriting by default, so the missing flag has to turn the
                // question off.
                if (!(m_flags & OFN_OVERWRITEPROMPT))
                    dialog.setOption(QFileDialog::DontConfirmOverwrite);
            }
            const QStringList filters = toQtFilters(m_filter);
            // An empty filter string gives no pairs, and the dialog then keeps its own default.
            if (!filters.isEmpty())
                dialog.setNameFilters(filters);
            // The suffix is added to a name typed without one: "report" with "txt" becomes
            // "report.txt".
            if (!m_defExt.empty())
                dialog.setDefaultSuffix(toQString(m_defExt));
            if (!m_fileName.empty())
                dialog.selectFile(toQString(m_fileName));
            // The second test protects constFirst below, which needs a list that is not empty.
            if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
                return std::nullopt;
            return dialog.selectedFiles().constFirst().toStdString();
        });
    if (!chosen)
        return IDCANCEL;
    m_pathName = *chosen;
    return IDOK;
}

} // namespace fw
