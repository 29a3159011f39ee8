// The program's message boxes as real modal boxes: texts from code page 932, the icon of the
// box type, one OK button, IDOK back.
#include "CodePage.h"
#include "DialogTestSupport.h"
#include "MessageBox.h"
#include "QtMessageBox.h"

#include <QAbstractButton>
#include <QMessageBox>

#include <gtest/gtest.h>

namespace {

// Checks message box calls against real Qt boxes. The fixture installs the Qt handler before each
// test and puts the previous one back afterwards, so no test changes what the next one sees. A
// modal box blocks its caller, so each test first gives WhenModal a callback that inspects and
// closes the box, and only then makes the blocking call and checks its answer.
class QtMessageBoxTest : public ::testing::Test {
protected:
    void SetUp() override { m_old = InstallQtMessageBoxHandler(); }
    void TearDown() override { SetMessageBoxHandler(m_old); }

private:
    MessageBoxHandler m_old;
};

} // namespace

TEST_F(QtMessageBoxTest, ShowsTheTextUnderTheCaptionWithTheIconOfTheType)
{
    const struct {
        const char* name;
        UINT type;
        QMessageBox::Icon icon;
    } rows[] = {
        {"stop", MB_ICONHAND, QMessageBox::Critical},
        {"stop with OK", MB_OK | MB_ICONSTOP, QMessageBox::Critical},
        {"exclamation", MB_ICONEXCLAMATION, QMessageBox::Warning},
        {"information", MB_ICONINFORMATION, QMessageBox::Information},
        {"question", 0x20, QMessageBox::Question},
        {"plain", MB_OK, QMessageBox::NoIcon},
    };
    const std::string text = cp932::FromUtf8("同名のDDEｻｰﾊﾞｰが見つかったので、\nDDEｻｰﾋﾞｽ機能を無効にしました。");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The callback copies the box's state into these locals, so the comparisons can wait until
        // the call has returned.
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QString caption;
        QString shown;
        QMessageBox::StandardButtons buttons;
        WhenModal([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            ASSERT_NE(box, nullptr);
            icon = box->icon();
            caption = box->windowTitle();
            shown = box->text();
            buttons = box->standardButtons();
            // Ends the modal loop; until the box is closed, AfxMessageBox below does not return.
            box->button(QMessageBox::Ok)->click();
        });
        EXPECT_EQ(AfxMessageBox(text, row.type), IDOK);
        EXPECT_EQ(icon, row.icon);
        EXPECT_EQ(caption, QStringLiteral("Velmora"));
        EXPECT_EQ(shown, QString::fromUtf8("同名のDDEｻｰﾊﾞｰが見つかったので、\nDDEｻｰﾋﾞｽ機能を無効にしました。"));
        // Compares the whole button set, so an extra button beside OK fails too.
        EXPECT_EQ(buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        EXPECT_EQ(MessageBoxIcon(row.type), row.icon);
    }
}

TEST_F(QtMessageBoxTest, ClosingTheBoxOtherwiseStillAnswersOkAndTheCaptionIsConverted)
{
    WhenModal([](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->windowTitle(), QString::fromUtf8("ﾊﾟｰﾗｰ"));
        // Closes the box without pressing a button, yet the call must still answer IDOK.
        box->reject();
    });
    EXPECT_EQ(ShowMessageBox(cp932::FromUtf8("x"), cp932::FromUtf8("ﾊﾟｰﾗｰ"), MB_ICONHAND), IDOK);
}
