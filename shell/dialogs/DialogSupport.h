// What the shell's dialogs share: text conversion at the Qt edge, the dialog font and how a
// control carries its resource id.
#pragma once

#include <QFont>
#include <QString>

#include <string>

class QWidget;

namespace dialogs {

// Code page 932 bytes as shown by Qt, and back.
QString FromCodePage(const std::string& bytes);
std::string ToCodePage(const QString& text);

// "ＭＳ ゴシック" 9 point, with the installed Japanese gothic behind it.
QFont DialogFont();

// A control is found by its resource id: the object name holds it as decimal text and the
// property "controlId" as a number.
void SetControlId(QWidget* control, int id);

} // namespace dialogs
