// What the loaded module does on its own: its boxes are real message boxes and its port dialog a
// real dialog. The module carries its own copy of the platform layer, so the host's box handler
// does not reach it.
#include "CodePage.h"
#include "MessageBox.h"
#include "PortDialog.h"
#include "ServerInstance.h"

#include <QApplication>
#include <QMessageBox>
#include <QString>
#include <QWidget>

namespace {

int ShowQtMessageBox(const std::string& text, const std::string& caption, UINT type)
{
    QString body = QString::fromStdString(cp932::ToUtf8(text));
    body.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(QString::fromStdString(cp932::ToUtf8(caption)));
    box.setText(body);
    const UINT icon = type & 0xF0;
    box.setIcon(icon == MB_ICONINFORMATION    ? QMessageBox::Information
                : icon == MB_ICONEXCLAMATION ? QMessageBox::Warning
                : icon == MB_ICONHAND        ? QMessageBox::Critical
                                             : QMessageBox::NoIcon);
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
    return IDOK;
}

__attribute__((constructor)) void OnModuleLoad()
{
    SetMessageBoxHandler(ShowQtMessageBox);
    SetPortDialogRunner(PortNumberDialog);
}

} // namespace
