#include "AboutDlg.h"

#include "DialogSupport.h"
#include "WinTypes.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {
// A close button, an icon and the margins of a typical title bar, generously.
constexpr int kTitleBarButtonsWidth = 120;
} // namespace

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QString::fromUtf8("バージョン情報(Velmora)"));
    setObjectName(QStringLiteral("about"));
    setFont(dialogs::DialogFont());

    auto* texts = new QVBoxLayout;
    // The same stamp the settings file carries as its version.
    texts->addWidget(new QLabel(QStringLiteral("Velmora"), this));
    texts->addWidget(new QLabel(QStringLiteral("2.1(32)"), this));
    texts->addStretch();

    auto* top = new QHBoxLayout(this);
    const QIcon icon = QApplication::windowIcon();
    if (!icon.isNull()) {
        auto* picture = new QLabel(this);
        picture->setPixmap(icon.pixmap(32, 32));
        top->addWidget(picture, 0, Qt::AlignTop);
    }
    top->addLayout(texts);

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setDefault(true);
    ok->setObjectName(QStringLiteral("ok"));
    top->addWidget(ok, 0, Qt::AlignTop);
    connect(ok, &QPushButton::clicked, this, &CAboutDlg::accept);

    // The window manager's title bar shows the whole title: room for the title in a bold face of
    // the application font plus the close button and the frame's margins.
    QFont titleFont = QApplication::font();
    titleFont.setBold(true);
    const int titleWidth = QFontMetrics(titleFont).horizontalAdvance(windowTitle()) + kTitleBarButtonsWidth;
    setMinimumWidth(std::max(sizeHint().width(), titleWidth));
    dialogs::OwnDialog(this);
}

int CAboutDlg::DoModal() { return exec() == QDialog::Accepted ? IDOK : IDCANCEL; }
