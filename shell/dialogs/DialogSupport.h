// What the shell's dialogs share: text conversion at the Qt edge, the dialog font and the owner
// window. Every control of a dialog carries an object name that says what it is ("hideTitleBar",
// "ok"), by which code and tests find it.
#pragma once

#include <QFont>
#include <QString>

#include <string>

class QDialog;
class QWidget;

namespace dialogs {

// Code page 932 bytes as shown by Qt, and back.
QString FromCodePage(const std::string& bytes);
std::string ToCodePage(const QString& text);

// "ＭＳ ゴシック" 9 point, with the installed Japanese gothic behind it.
QFont DialogFont();

// The main window, which owns every dialog and message box; set by the main frame when it is made
// (null again when it goes).
void SetOwnerWindow(QWidget* window);
QWidget* OwnerWindow();

// Makes dialog belong to the owner window unless it has a parent of its own (the window manager
// then keeps it above its owner, also when the owner stays on top), with a title bar and a close
// button but no minimize or maximize button. Call before the dialog is shown.
void OwnDialog(QDialog* dialog);

} // namespace dialogs
