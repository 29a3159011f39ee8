/*
 * Plugs a modal Qt box into the program's message handler hook, using only the icon bits of the
 * type and answering IDOK however the box was closed.
 */
#include "QtMessageBox.h"

#include "DialogSupport.h"

#include <QApplication>

namespace {

constexpr UINT kIconMask = 0x000000F0;
constexpr UINT kIconQuestion = 0x00000020;

int ShowQtMessageBox(const std::string& text, const std::string& caption, UINT type)
{
    QMessageBox box(MessageBoxIcon(type), dialogs::FromCodePage(caption), dialogs::FromCodePage(text),
                    QMessageBox::Ok, dialogs::OwnerWindow());
    dialogs::OwnDialog(&box);
    box.setDefaultButton(QMessageBox::Ok);
    box.exec();
    return IDOK;
}

} // namespace

QMessageBox::Icon MessageBoxIcon(UINT type)
{
    // Bits outside the icon field are masked off first: 0x21 becomes 0x20 and gives the question
    // icon.
    switch (type & kIconMask) {
    case MB_ICONHAND:
        return QMessageBox::Critical;
    case kIconQuestion:
        return QMessageBox::Question;
    case MB_ICONEXCLAMATION:
        return QMessageBox::Warning;
    case MB_ICONINFORMATION:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

MessageBoxHandler InstallQtMessageBoxHandler() { return SetMessageBoxHandler(&ShowQtMessageBox); }
