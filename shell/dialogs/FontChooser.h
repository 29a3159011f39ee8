// The font dialog of the two font commands, over a LOGFONT, and the plain conversions between a
// LOGFONT and a QFont that it rests on. A face that begins with "@" names the vertical variant:
// the dialog lists the face without it and the chosen face gets it back.
#pragma once

#include "WinTypes.h"

#include <QFont>
#include <QFontDatabase>
#include <QList>
#include <QString>

#include <functional>
#include <string>

class QFontDialog;
class QWidget;

// Face without "@" (Unicode from code page 932), pixel size |lfHeight| (left at the default
// when 0), weight (0 reads as normal), italic and underline.
QFont LogFontToQFont(const LOGFONT& lf);

// Writes face, height, weight, italic and underline of font into lf and keeps every other
// field. The face goes to code page 932 behind an "@" when lf's face had one and is cut to at
// most 31 bytes, never inside a double-byte character. lfHeight becomes the positive pixel
// size; a font sized in points is converted at dpiY.
void QFontToLogFont(const QFont& font, LOGFONT& lf, int dpiY);

// Face bytes for lfFaceName: code page 932 text cut to at most 31 bytes on a character boundary.
std::string FitFaceName(const std::string& bytes);

// A family that covers no writing system but Symbol is a symbol font, which the dialog leaves out.
bool IsSymbolOnly(const QList<QFontDatabase::WritingSystem>& systems);

// Keeps the families for which hide answers true out of the dialog's family list, also after the
// dialog fills the list again (another writing system, another current font).
void HideFontFamilies(QFontDialog& dialog, std::function<bool(const QString& family)> hide);

// Runs the font dialog on lf: symbol fonts left out, no effects section. OK: lf takes the choice
// (face, positive height, weight, italic, underline; the character set is kept) and TRUE comes
// back. What the operator did not change keeps its stored value, so a face that stands for an
// installed family stays as written. Cancel: lf is untouched and FALSE comes back.
BOOL ChooseFontDialog(LOGFONT& lf, QWidget* parent);
