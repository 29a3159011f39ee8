// The About box: title, name and version, closed by OK.
#include "AboutDlg.h"
#include "DialogTestSupport.h"
#include "WinTypes.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

TEST(AboutDlg, ShowsNameAndVersionUnderItsTitle)
{
    CAboutDlg dlg;
    EXPECT_EQ(dlg.windowTitle(), QString::fromUtf8("バージョン情報(Velmora)"));
    EXPECT_EQ(dlg.property("resourceId").toInt(), 100);

    QStringList texts;
    for (QLabel* label : dlg.findChildren<QLabel*>()) {
        if (!label->text().isEmpty())
            texts << label->text();
    }
    EXPECT_EQ(texts, QStringList({"Velmora", "2.1(32)"}));

    auto* ok = dlg.findChild<QPushButton*>(QStringLiteral("1"));
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->text(), QStringLiteral("OK"));
    EXPECT_TRUE(ok->isDefault());
    EXPECT_EQ(dlg.findChildren<QPushButton*>().size(), 1);
}

TEST(AboutDlg, OkClosesTheBox)
{
    CAboutDlg dlg;
    bool wasModal = false;
    WhenModal([&](QWidget* modal) {
        wasModal = modal == &dlg;
        dlg.findChild<QPushButton*>(QStringLiteral("1"))->click();
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_TRUE(wasModal);
    EXPECT_FALSE(dlg.isVisible());
}
