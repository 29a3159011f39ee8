// The About box ("バージョン情報(Velmora)"): the program's name and version and an OK button.
#pragma once

#include <QDialog>

class CAboutDlg : public QDialog {
public:
    explicit CAboutDlg(QWidget* parent = nullptr);

    // Runs the box modally: IDOK from its button, IDCANCEL when closed otherwise.
    int DoModal();
};
