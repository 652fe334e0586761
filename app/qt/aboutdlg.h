// The About box: dialog 100 with the application's icon, version and copyright.
#pragma once

#include <QDialog>

class CAboutDlg : public QDialog
{
    Q_OBJECT
public:
    enum
    {
        IDD = 100
    };

    // The main window owns the box when there is one.
    explicit CAboutDlg(QWidget* parent = nullptr);

    // Runs the box modally: IDOK for "확인", IDCANCEL for Esc or the close box.
    int DoModal();
};
