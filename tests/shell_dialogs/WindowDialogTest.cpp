// The window settings dialog: controls, the flags shown at start, the live preview on the frame
// and what OK and Cancel leave in the flags.
#include "DialogTestSupport.h"
#include "WindowDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QPushButton>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using Call = std::pair<std::string, BOOL>;

// Records the preview calls and keeps the applied states as the frame does.
class CFakeFrame : public IFramePreview {
public:
    void ApplyHideTitleBar(BOOL bHide) override { Apply("title", bHide, titleHidden); }
    void ApplyHideMenuBar(BOOL bHide) override { Apply("menu", bHide, menuHidden); }
    void ApplyHideFrame(BOOL bHide) override { Apply("frame", bHide, frameHidden); }
    bool IsFrameless() const { return titleHidden && menuHidden && frameHidden; }

    std::vector<Call> calls;
    BOOL titleHidden = FALSE;
    BOOL menuHidden = FALSE;
    BOOL frameHidden = FALSE;

private:
    void Apply(const char* what, BOOL bHide, BOOL& state)
    {
        calls.emplace_back(what, bHide);
        state = bHide;
    }
};

QCheckBox* Box(const CWindowDialog& dlg, int id) { return qobject_cast<QCheckBox*>(dlg.GetDlgItem(id)); }

void Click(const CWindowDialog& dlg, int id) { qobject_cast<QAbstractButton*>(dlg.GetDlgItem(id))->click(); }

// The frame's fill-in before a run.
void Configure(CWindowDialog& dlg, BOOL title, BOOL menu, BOOL frame, BOOL noSave, IFramePreview* pFrame)
{
    dlg.m_bHideTitleBar = title;
    dlg.m_bHideMenuBar = menu;
    dlg.m_bHideFrame = frame;
    dlg.m_bHideMouseCursor = FALSE;
    dlg.m_bNoScreenSave = noSave;
    dlg.m_pFrame = pFrame;
}

} // namespace

TEST(WindowDialog, ControlsCarryTheirIdsTextsAndTabOrder)
{
    CWindowDialog dlg;
    EXPECT_EQ(dlg.windowTitle(), QString::fromUtf8("ｳｨﾝﾄﾞｳ"));
    EXPECT_EQ(dlg.objectName(), QStringLiteral("windowSettings"));

    const struct {
        int id;
        const char* text;
    } rows[] = {
        {1000, "ﾀｲﾄﾙﾊﾞｰを消す"},    {1001, "ﾒﾆｭｰﾊﾞｰを消す"}, {1002, "ｳｨﾝﾄﾞｳ枠線を消す"},
        {1003, "ﾏｳｽｶｰｿﾙを消す"},    {1004, "ｽｸﾘｰﾝｾｰﾊﾞｰを抑止"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.id);
        QCheckBox* box = Box(dlg, row.id);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), QString::fromUtf8(row.text));
        EXPECT_EQ(box->objectName(), QString::number(row.id));
        EXPECT_EQ(box->property("controlId").toInt(), row.id);
        EXPECT_EQ(dlg.findChild<QCheckBox*>(QString::number(row.id)), box);
    }

    auto* ok = qobject_cast<QPushButton*>(dlg.GetDlgItem(IDOK));
    auto* cancel = qobject_cast<QPushButton*>(dlg.GetDlgItem(IDCANCEL));
    ASSERT_NE(ok, nullptr);
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(ok->text(), QStringLiteral("OK"));
    EXPECT_TRUE(ok->isDefault());
    EXPECT_EQ(ok->objectName(), QStringLiteral("1"));
    EXPECT_EQ(cancel->text(), QString::fromUtf8("ｷｬﾝｾﾙ"));
    EXPECT_FALSE(cancel->isDefault());
    EXPECT_EQ(cancel->objectName(), QStringLiteral("2"));

    EXPECT_EQ(TabOrder(Box(dlg, 1000)), QStringList({"1000", "1001", "1002", "1003", "1004", "1", "2"}));
}

TEST(WindowDialog, StartShowsTheConfiguredFlagsWithTheCursorBoxEmptyAndGreyed)
{
    const struct {
        BOOL title, menu, frame, noSave;
    } rows[] = {
        {0, 0, 0, 1}, // the frame's own defaults: only the screen saver held off
        {1, 0, 1, 0},
        {0, 1, 0, 0},
        {1, 1, 1, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.title << row.menu << row.frame << row.noSave);
        CFakeFrame frame;
        CWindowDialog dlg;
        Configure(dlg, row.title, row.menu, row.frame, row.noSave, &frame);
        EXPECT_EQ(dlg.OnInitDialog(), TRUE);
        EXPECT_EQ(Box(dlg, 1000)->isChecked(), row.title != 0);
        EXPECT_EQ(Box(dlg, 1001)->isChecked(), row.menu != 0);
        EXPECT_EQ(Box(dlg, 1002)->isChecked(), row.frame != 0);
        EXPECT_FALSE(Box(dlg, 1003)->isChecked());
        EXPECT_FALSE(Box(dlg, 1003)->isEnabled());
        EXPECT_EQ(Box(dlg, 1004)->isChecked(), row.noSave != 0);
        for (int id : {1000, 1001, 1002, 1004})
            EXPECT_TRUE(Box(dlg, id)->isEnabled()) << id;
        EXPECT_TRUE(frame.calls.empty());
    }
}

TEST(WindowDialog, WithoutAFrameTheStartAnswersFalseAndTheCursorBoxStaysGreyed)
{
    CWindowDialog dlg;
    dlg.m_bNoScreenSave = TRUE;
    EXPECT_EQ(dlg.OnInitDialog(), FALSE);
    EXPECT_FALSE(Box(dlg, 1003)->isEnabled());
    EXPECT_TRUE(Box(dlg, 1004)->isChecked());
    // Clicks still flip the flags; there is nothing to preview on.
    Click(dlg, 1000);
    EXPECT_EQ(dlg.m_bHideTitleBar, TRUE);
}

TEST(WindowDialog, ChromeClicksPreviewOnTheFrameInOrderAndTheScreenSaverBoxDoesNot)
{
    CFakeFrame frame;
    CWindowDialog dlg;
    Configure(dlg, FALSE, FALSE, FALSE, TRUE, &frame);
    dlg.OnInitDialog();

    Click(dlg, 1000);
    Click(dlg, 1004);
    Click(dlg, 1001);
    EXPECT_FALSE(frame.IsFrameless());
    Click(dlg, 1002);
    // All three chrome boxes ticked: the frame is bare while the dialog is still open.
    EXPECT_TRUE(frame.IsFrameless());
    Click(dlg, 1003); // greyed: no effect
    Click(dlg, 1000);

    const std::vector<Call> expected{{"title", 1}, {"menu", 1}, {"frame", 1}, {"title", 0}};
    EXPECT_EQ(frame.calls, expected);
    EXPECT_EQ(dlg.m_bHideTitleBar, FALSE);
    EXPECT_EQ(dlg.m_bHideMenuBar, TRUE);
    EXPECT_EQ(dlg.m_bHideFrame, TRUE);
    EXPECT_EQ(dlg.m_bHideMouseCursor, FALSE);
    EXPECT_EQ(dlg.m_bNoScreenSave, FALSE);
}

TEST(WindowDialog, AFlipMakesZeroOneAndAnythingElseZero)
{
    const struct {
        BOOL before, after;
    } rows[] = {{0, 1}, {1, 0}, {2, 0}, {-1, 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.before);
        CFakeFrame frame;
        CWindowDialog dlg;
        Configure(dlg, row.before, row.before, row.before, row.before, &frame);
        dlg.OnHideTitleBar();
        dlg.OnHideMenuBar();
        dlg.OnHideFrame();
        dlg.OnNoScreenSave();
        EXPECT_EQ(dlg.m_bHideTitleBar, row.after);
        EXPECT_EQ(dlg.m_bHideMenuBar, row.after);
        EXPECT_EQ(dlg.m_bHideFrame, row.after);
        EXPECT_EQ(dlg.m_bNoScreenSave, row.after);
        const std::vector<Call> expected{{"title", row.after}, {"menu", row.after}, {"frame", row.after}};
        EXPECT_EQ(frame.calls, expected);
    }
}

TEST(WindowDialog, OkReadsTheBoxesIntoTheFlagsAndCancelEndsWithCancel)
{
    enum class End { OkButton, CancelButton, ReturnKey, EscapeKey };
    const struct {
        const char* name;
        End end;
        int result;
    } rows[] = {
        {"OK button", End::OkButton, IDOK},
        {"Cancel button", End::CancelButton, IDCANCEL},
        {"Return key", End::ReturnKey, IDOK},
        {"Escape key", End::EscapeKey, IDCANCEL},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CFakeFrame frame;
        CWindowDialog dlg;
        Configure(dlg, FALSE, TRUE, FALSE, TRUE, &frame);
        bool shownAsConfigured = false;
        WhenModal([&](QWidget* modal) {
            ASSERT_EQ(modal, &dlg);
            shownAsConfigured = !Box(dlg, 1000)->isChecked() && Box(dlg, 1001)->isChecked() &&
                                !Box(dlg, 1003)->isEnabled() && Box(dlg, 1004)->isChecked();
            Click(dlg, 1000);
            Click(dlg, 1004);
            switch (row.end) {
            case End::OkButton:
                Click(dlg, IDOK);
                break;
            case End::CancelButton:
                Click(dlg, IDCANCEL);
                break;
            case End::ReturnKey:
            case End::EscapeKey: {
                QKeyEvent press(QEvent::KeyPress, row.end == End::ReturnKey ? Qt::Key_Return : Qt::Key_Escape,
                                Qt::NoModifier);
                QApplication::sendEvent(&dlg, &press);
                break;
            }
            }
        });
        EXPECT_EQ(dlg.DoModal(), row.result);
        EXPECT_TRUE(shownAsConfigured);
        // The preview ran in either case; undoing it after Cancel is the frame's business.
        EXPECT_EQ(frame.calls, std::vector<Call>({{"title", 1}}));
        if (row.result == IDOK) {
            EXPECT_EQ(dlg.m_bHideTitleBar, TRUE);
            EXPECT_EQ(dlg.m_bHideMenuBar, TRUE);
            EXPECT_EQ(dlg.m_bHideFrame, FALSE);
            EXPECT_EQ(dlg.m_bHideMouseCursor, FALSE);
            EXPECT_EQ(dlg.m_bNoScreenSave, FALSE);
        }
    }
}

TEST(WindowDialog, OkStoresWhatTheBoxesShowEvenForAnOddStoredValue)
{
    // A hand-edited setting of 2 shows as ticked; OK without a click stores it as 1.
    CFakeFrame frame;
    CWindowDialog dlg;
    Configure(dlg, 2, 0, 0, 1, &frame);
    WhenModal([&](QWidget*) { Click(dlg, IDOK); });
    ASSERT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.m_bHideTitleBar, TRUE);
    EXPECT_EQ(dlg.m_bNoScreenSave, TRUE);
    EXPECT_TRUE(frame.calls.empty());
}
