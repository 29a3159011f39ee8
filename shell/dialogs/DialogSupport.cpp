#include "DialogSupport.h"

#include "CodePage.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

namespace dialogs {

QString FromCodePage(const std::string& bytes) { return QString::fromStdString(cp932::ToUtf8(bytes)); }

std::string ToCodePage(const QString& text) { return cp932::FromUtf8(text.toStdString()); }

QFont DialogFont()
{
    QFont font;
    font.setFamilies({QString::fromUtf8("ＭＳ ゴシック"), QStringLiteral("IPAGothic"), QStringLiteral("monospace")});
    font.setPointSize(9);
    return font;
}

namespace {
QPointer<QWidget> g_owner;
} // namespace

void SetOwnerWindow(QWidget* window) { g_owner = window; }

QWidget* OwnerWindow() { return g_owner.data(); }

void OwnDialog(QDialog* dialog)
{
    QWidget* owner = dialog->parentWidget() ? dialog->parentWidget()->window() : OwnerWindow();
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                            Qt::WindowCloseButtonHint;
    // Not every window manager lifts a dialog into its owner's layer by itself.
    if (owner && (owner->windowFlags() & Qt::WindowStaysOnTopHint))
        flags |= Qt::WindowStaysOnTopHint;
    dialog->setParent(owner, flags);
    // A dialog has a fixed size; a window manager offers no maximize for it then.
    dialog->setFixedSize(dialog->sizeHint().expandedTo(dialog->minimumSize()));
}

} // namespace dialogs
