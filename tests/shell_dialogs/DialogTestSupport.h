// Running modal dialogs in tests: one QApplication for the whole program (offscreen platform)
// and a driver that acts on the modal dialog once its event loop runs.
#pragma once

#include <QStringList>
#include <QWidget>

#include <functional>

// Calls act with the active modal widget as soon as the modal loop that the caller starts next
// is running. act must end that dialog. Should no modal widget appear, the test fails and every
// open dialog is rejected, so the caller's run returns.
void WhenModal(std::function<void(QWidget* modal)> act);

// The object names of the dialog's focusable controls in the order the Tab key walks them,
// starting at first.
QStringList TabOrder(QWidget* first);
