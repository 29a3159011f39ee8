#include "TelopApp.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <gtest/gtest.h>

// Qt's standard buttons, as the file and font dialogs show them, read Japanese once the program
// has installed Qt's translations, whatever the locale (the tests run in the C locale).
TEST(QtTranslationTest, StandardButtonsAreJapanese)
{
    ASSERT_TRUE(InstallQtTranslations()) << "Qt's Japanese translations (qt6-translations-l10n) are missing";
    QDialogButtonBox box(QDialogButtonBox::Cancel | QDialogButtonBox::Open);
    EXPECT_EQ(box.button(QDialogButtonBox::Cancel)->text().toStdString(), "キャンセル");
    EXPECT_EQ(box.button(QDialogButtonBox::Open)->text().toStdString(), "開く");
}
