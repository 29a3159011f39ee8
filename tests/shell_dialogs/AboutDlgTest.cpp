// The About box: title, name and version, closed by OK.
#include "AboutDlg.h"
#include "DialogSupport.h"
#include "DialogTestSupport.h"
#include "WinTypes.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

TEST(AboutDlg, ShowsNameAndVersionUnderItsTitle)
{
    CAboutDlg dlg;
    EXPECT_EQ(dlg.windowTitle(), QString::fromUtf8("バージョン情報(Velmora)"));
    EXPECT_EQ(dlg.objectName(), QStringLiteral("about"));

    QStringList texts;
    for (QLabel* label : dlg.findChildren<QLabel*>()) {
        // Labels without text are skipped, so the comparison covers just the visible words, in the
        // order the labels are found.
        if (!label->text().isEmpty())
            texts << label->text();
    }
    EXPECT_EQ(texts, QStringList({"Velmora", "2.1(32)"}));

    auto* ok = dlg.findChild<QPushButton*>(QStringLiteral("ok"));
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->text(), QStringLiteral("OK"));
    EXPECT_TRUE(ok->isDefault());
    EXPECT_EQ(dlg.findChildren<QPushButton*>().size(), 1);
}

TEST(AboutDlg, OkClosesTheBox)
{
    CAboutDlg dlg;
    bool wasModal = false;
    // The driver is queued before DoModal, which blocks until the box closes; the click then
    // happens inside its loop.
    WhenModal([&](QWidget* modal) {
        wasModal = modal == &dlg;
        dlg.findChild<QPushButton*>(QStringLiteral("ok"))->click();
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_TRUE(wasModal);
    EXPECT_FALSE(dlg.isVisible());
}

TEST(AboutDlg, IsWideEnoughForItsTitleAndBelongsToTheMainWindow)
{
    QWidget main;
    // The owner is needed only while the dialog is constructed. It is reset at once because main
    // is a local, and a later dialog must not get a pointer to a dead window.
    dialogs::SetOwnerWindow(&main);
    // Declared after main, the dialog is destroyed first; otherwise its parent would try to delete
    // an object on the stack.
    CAboutDlg dlg;
    dialogs::SetOwnerWindow(nullptr);
    QFont bold = QApplication::font();
    bold.setBold(true);
    // The title bar also holds a close button and the frame's margins.
    EXPECT_GE(dlg.width(), QFontMetrics(bold).horizontalAdvance(dlg.windowTitle()) + 80);
    // A label narrower than its size hint would cut off its text.
    for (QLabel* label : dlg.findChildren<QLabel*>())
        EXPECT_GE(label->width(), label->sizeHint().width()) << label->text().toStdString();
    EXPECT_EQ(dlg.parentWidget(), &main);
    EXPECT_FALSE(dlg.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(dlg.minimumSize(), dlg.maximumSize()) << "a fixed size: nothing to maximize";
}
