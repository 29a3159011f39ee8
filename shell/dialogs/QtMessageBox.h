// The program's message boxes as real Qt boxes: caption and text from code page 932, the icon
// of the box type and an OK button.
#pragma once

#include "MessageBox.h"
#include "WinTypes.h"

#include <QMessageBox>

// The icon for a box type (MB_ICONHAND, MB_ICONEXCLAMATION, MB_ICONINFORMATION, ...).
QMessageBox::Icon MessageBoxIcon(UINT type);

// Makes every AfxMessageBox and ShowMessageBox show a modal QMessageBox over the active window;
// the box answers IDOK. Returns the handler it replaces.
MessageBoxHandler InstallQtMessageBoxHandler();
