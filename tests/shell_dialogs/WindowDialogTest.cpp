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
    // The three overrides differ only in the tag they record and the state they set; Apply does
    // the work for them.
    void ApplyHideTitleBar(BOOL bHide) override { Apply("title", bHide, titleHidden); }
    void ApplyHideMenuBar(BOOL bHide) override { Apply("menu", bHide, menuHidden); }
    void ApplyHideFrame(BOOL bHide) override { Apply("frame", bHide, frameHidden); }
    // Looks at the last state applied for each part, so showing one part again makes it false.
    bool IsFrameless() const { return titleHidden && menuHidden && frameHidden; }

    // Holds the calls in order of arrival, repeats included. An empty list therefore proves that
    // nothing was previewed.
    std::vector<Call> calls;
    BOOL titleHidden = FALSE;
    BOOL menuHidden = FALSE;
    BOOL frameHidden = FALSE;

private:
    void Apply(const char* what, BOOL bHide, BOOL& state)
    {
        // Stores the value exactly as passed, so a flag handed over as 2 instead of 1 would show
        // up in a comparison.
        calls.emplace_back(what, bHide);
        state = bHide;
    }
};

// Searches by object name and gives null when no check box has it.
QCheckBox* Box(const CWindowDialog& dlg, const char* name) { return dlg.findChild<QCheckBox*>(name); }

void Click(const CWindowDialog& dlg, const char* name)
{
    // QAbstractButton covers the check boxes as well as OK and Cancel. click() does nothing on a
    // disabled button, which the test with the greyed cursor box relies on.
    auto* button = dlg.findChild<QAbstractButton*>(name);
    ASSERT_NE(button, nullptr) << name;
    button->click();
}

// The frame's fill-in before a run.
void Configure(CWindowDialog& dlg, BOOL title, BOOL menu, BOOL frame, BOOL noSave, IFramePreview* pFrame)
{
    dlg.m_bHideTitleBar = title;
    dlg.m_bHideMenuBar = menu;
    dlg.m_bHideFrame = frame;
    // Not a parameter: the cursor box is greyed, so no test varies this flag.
    dlg.m_bHideMouseCursor = FALSE;
    dlg.m_bNoScreenSave = noSave;
    // The dialog keeps a plain pointer. Tests declare the frame before the dialog, so the dialog
    // is destroyed first.
    dlg.m_pFrame = pFrame;
}

} // namespace

TEST(WindowDialog, ControlsCarryTheirNamesTextsAndTabOrder)
{
    CWindowDialog dlg;
    EXPECT_EQ(dlg.windowTitle(), QString::fromUtf8("ｳｨﾝﾄﾞｳ"));
    EXPECT_EQ(dlg.objectName(), QStringLiteral("windowSettings"));

    const struct {
        const char* name;
        const char* text;
    } rows[] = {
        {"hideTitleBar", "ﾀｲﾄﾙﾊﾞｰを消す"}, {"hideMenuBar", "ﾒﾆｭｰﾊﾞｰを消す"},     {"hideFrame", "ｳｨﾝﾄﾞｳ枠線を消す"},
        {"hideMouseCursor", "ﾏｳｽｶｰｿﾙを消す"}, {"noScreenSave", "ｽｸﾘｰﾝｾｰﾊﾞｰを抑止"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QCheckBox* box = Box(dlg, row.name);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), QString::fromUtf8(row.text));
    }

    auto* ok = dlg.findChild<QPushButton*>("ok");
    auto* cancel = dlg.findChild<QPushButton*>("cancel");
    ASSERT_NE(ok, nullptr);
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(ok->text(), QStringLiteral("OK"));
    // The default button is the one the Return key presses, which the test of the four ways to
    // close depends on.
    EXPECT_TRUE(ok->isDefault());
    EXPECT_EQ(cancel->text(), QString::fromUtf8("ｷｬﾝｾﾙ"));
    EXPECT_FALSE(cancel->isDefault());

    // Walks the focus chain from the first box; the list must match exactly, with OK and Cancel
    // after the check boxes.
    EXPECT_EQ(TabOrder(Box(dlg, "hideTitleBar")), QStringList({"hideTitleBar", "hideMenuBar", "hideFrame",
                                                              "hideMouseCursor", "noScreenSave", "ok", "cancel"}));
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
        // Called directly, so the boxes are filled without showing the dialog or entering a modal
        // loop. With a frame set it answers TRUE.
        EXPECT_EQ(dlg.OnInitDialog(), TRUE);
        // The flag is a BOOL and isChecked() a bool; != 0 brings them to the same type.
        EXPECT_EQ(Box(dlg, "hideTitleBar")->isChecked(), row.title != 0);
        EXPECT_EQ(Box(dlg, "hideMenuBar")->isChecked(), row.menu != 0);
        EXPECT_EQ(Box(dlg, "hideFrame")->isChecked(), row.frame != 0);
        EXPECT_FALSE(Box(dlg, "hideMouseCursor")->isChecked());
        EXPECT_FALSE(Box(dlg, "hideMouseCursor")->isEnabled());
        EXPECT_EQ(Box(dlg, "noScreenSave")->isChecked(), row.noSave != 0);
        for (const char* name : {"hideTitleBar", "hideMenuBar", "hideFrame", "noScreenSave"})
            EXPECT_TRUE(Box(dlg, name)->isEnabled()) << name;
        // Filling the boxes must not count as clicking them, or merely opening the dialog would
        // change the frame.
        EXPECT_TRUE(frame.calls.empty());
    }
}

TEST(WindowDialog, WithoutAFrameTheStartAnswersFalseAndTheCursorBoxStaysGreyed)
{
    // Configure is not used here, so m_pFrame keeps its initial value and the title flag starts
    // out as FALSE.
    CWindowDialog dlg;
    dlg.m_bNoScreenSave = TRUE;
    EXPECT_EQ(dlg.OnInitDialog(), FALSE);
    EXPECT_FALSE(Box(dlg, "hideMouseCursor")->isEnabled());
    // The flags reach the boxes even though the start answered FALSE.
    EXPECT_TRUE(Box(dlg, "noScreenSave")->isChecked());
    // Clicks still flip the flags; there is nothing to preview on.
    Click(dlg, "hideTitleBar");
    EXPECT_EQ(dlg.m_bHideTitleBar, TRUE);
}

TEST(WindowDialog, ChromeClicksPreviewOnTheFrameInOrderAndTheScreenSaverBoxDoesNot)
{
    CFakeFrame frame;
    CWindowDialog dlg;
    Configure(dlg, FALSE, FALSE, FALSE, TRUE, &frame);
    dlg.OnInitDialog();

    Click(dlg, "hideTitleBar");
    Click(dlg, "noScreenSave");
    Click(dlg, "hideMenuBar");
    // Title and menu are hidden by now but the frame is not, so two of three must not be enough.
    EXPECT_FALSE(frame.IsFrameless());
    Click(dlg, "hideFrame");
    // All three chrome boxes ticked: the frame is bare while the dialog is still open.
    EXPECT_TRUE(frame.IsFrameless());
    Click(dlg, "hideMouseCursor"); // greyed: no effect
    Click(dlg, "hideTitleBar");

    // Six clicks leave four calls: the screen saver click and the one on the greyed box add
    // nothing, and the second title click adds the closing 0.
    const std::vector<Call> expected{{"title", 1}, {"menu", 1}, {"frame", 1}, {"title", 0}};
    EXPECT_EQ(frame.calls, expected);
    EXPECT_EQ(dlg.m_bHideTitleBar, FALSE);
    EXPECT_EQ(dlg.m_bHideMenuBar, TRUE);
    EXPECT_EQ(dlg.m_bHideFrame, TRUE);
    EXPECT_EQ(dlg.m_bHideMouseCursor, FALSE);
    // Began as TRUE and was clicked once: the flag flips although the frame hears nothing of it.
    EXPECT_EQ(dlg.m_bNoScreenSave, FALSE);
}

TEST(WindowDialog, AFlipMakesZeroOneAndAnythingElseZero)
{
    // The flip is logical, not bitwise: 2 and -1 both count as set and become 0, where a bitwise
    // complement would turn 2 into -3.
    const struct {
        BOOL before, after;
    } rows[] = {{0, 1}, {1, 0}, {2, 0}, {-1, 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.before);
        CFakeFrame frame;
        CWindowDialog dlg;
        Configure(dlg, row.before, row.before, row.before, row.before, &frame);
        // The handlers are called directly, without OnInitDialog or a click, so the odd stored
        // values reach the flip unchanged.
        dlg.OnHideTitleBar();
        dlg.OnHideMenuBar();
        dlg.OnHideFrame();
        dlg.OnNoScreenSave();
        EXPECT_EQ(dlg.m_bHideTitleBar, row.after);
        EXPECT_EQ(dlg.m_bHideMenuBar, row.after);
        EXPECT_EQ(dlg.m_bHideFrame, row.after);
        EXPECT_EQ(dlg.m_bNoScreenSave, row.after);
        // The frame must receive the value after the flip: for a stored 2 that is 0. The screen
        // saver handler adds no entry.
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
        // Stays false if the callback never runs, so the later check also proves that the dialog
        // was really shown.
        bool shownAsConfigured = false;
        WhenModal([&](QWidget* modal) {
            // Makes sure that the modal widget is this dialog before anything in it is clicked.
            ASSERT_EQ(modal, &dlg);
            shownAsConfigured = !Box(dlg, "hideTitleBar")->isChecked() && Box(dlg, "hideMenuBar")->isChecked() &&
                                !Box(dlg, "hideMouseCursor")->isEnabled() && Box(dlg, "noScreenSave")->isChecked();
            Click(dlg, "hideTitleBar");
            Click(dlg, "noScreenSave");
            switch (row.end) {
            case End::OkButton:
                Click(dlg, "ok");
                break;
            case End::CancelButton:
                Click(dlg, "cancel");
                break;
            case End::ReturnKey:
            case End::EscapeKey: {
                // The event goes straight to the dialog, so the test does not depend on which
                // window has the keyboard focus. QDialog turns Return into a press of the default
                // button and Escape into a rejection.
                QKeyEvent press(QEvent::KeyPress, row.end == End::ReturnKey ? Qt::Key_Return : Qt::Key_Escape,
                                Qt::NoModifier);
                QApplication::sendEvent(&dlg, &press);
                break;
            }
            }
        });
        // Blocks until the callback has closed the dialog; the result must match the way it was
        // closed.
        EXPECT_EQ(dlg.DoModal(), row.result);
        EXPECT_TRUE(shownAsConfigured);
        // The preview ran in either case; undoing it after Cancel is the frame's business.
        EXPECT_EQ(frame.calls, std::vector<Call>({{"title", 1}}));
        // Only the two clicked flags change: title goes from FALSE to TRUE and the screen saver
        // from TRUE to FALSE, while menu stays TRUE. After Cancel the flags are not checked.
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
    // The title flag of 2 is the value under test; the screen saver's 1 is an ordinary one that
    // must survive unchanged.
    Configure(dlg, 2, 0, 0, 1, &frame);
    WhenModal([&](QWidget*) { Click(dlg, "ok"); });
    ASSERT_EQ(dlg.DoModal(), IDOK);
    // An exact comparison with 1, so a 2 left in place would fail.
    EXPECT_EQ(dlg.m_bHideTitleBar, TRUE);
    EXPECT_EQ(dlg.m_bNoScreenSave, TRUE);
    // Reading the boxes on OK must not trigger a preview.
    EXPECT_TRUE(frame.calls.empty());
}
