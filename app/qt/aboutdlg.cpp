/*
 * Builds the About box from its dialog template and runs it. The constructor creates the
 * template's controls, puts the picture in the icon static and lets the OK button accept the
 * dialog; DoModal then turns the dialog's result into a button id.
 */
#include "app/qt/aboutdlg.h"

#include "res/app_resources.h"

#include "fw/dialog_template.h"
#include "fw/qt/form_host.h"
#include "fw/types.h"

#include <QAbstractButton>
#include <QIcon>
#include <QLabel>

namespace {

// An icon static names its icon as "#<number>".
QPixmap iconPicture(const char* caption, int size)
{
    // "#128" gives icon 128. A null caption, one without "#" or an unknown number gives a null
    // pixmap.
    if (!caption || caption[0] != '#')
        return {};
    const auto* icon = kelm::res::findIcon(std::atoi(caption + 1));
    if (!icon)
        return {};
    QIcon picture;
    for (const char* image : icon->images)
        picture.addPixmap(QPixmap(QString::fromUtf8(image)));
    return picture.pixmap(size, size);
}

} // namespace

CAboutDlg::CAboutDlg(QWidget* parent)
    : QDialog(parent ? parent : fw::mainWindow(), Qt::Dialog | Qt::WindowTitleHint |
                                                      Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                                                      Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("AboutBox"));
    const fw::DialogTemplate* dialogTemplate = fw::findDialogTemplate(IDD);
    if (!dialogTemplate)
        return;
    if (dialogTemplate->caption)
        setWindowTitle(QString::fromUtf8(dialogTemplate->caption));

    const auto controls = fw::createTemplateControls(*dialogTemplate, this);
    for (const auto& [control, widget] : controls) {
        // The low five bits of a static's style hold its type, the higher ones flags: 0x50000003 &
        // 0x1F is 3, SS_ICON in Win32.
        if (control->kind == fw::ControlKind::Static && (control->style & 0x1F) == fw::SS_ICON) {
            // An icon static takes the icon's own size, 32 x 32.
            if (auto* label = qobject_cast<QLabel*>(widget)) {
                label->setPixmap(iconPicture(control->caption, 32));
                label->resize(32, 32);
            }
        } else if (control->id == fw::IDOK) {
            if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
                connect(button, &QAbstractButton::clicked, this, &QDialog::accept);
                button->setFocus();
            }
        }
    }
    // The template's cx and cy are dialog units, which scale with the font, so the pixel size must
    // come from the template's own font.
    const QSize units = fw::dialogBaseUnits(fw::dialogFont(*dialogTemplate));
    setFixedSize(fw::mapDialogRect(units, QRect(0, 0, dialogTemplate->cx, dialogTemplate->cy)).size());
}

int CAboutDlg::DoModal()
{
    return exec() == QDialog::Accepted ? fw::IDOK : fw::IDCANCEL;
}
