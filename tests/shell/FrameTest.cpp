// The main frame and its view under the offscreen platform: menus, popup, keyboard and mouse,
// frameless answer, placement, receiver window, settings path.
#include "QtEnvironment.h"

#include "Clock.h"
#include "CommandWire.h"
#include "CodePage.h"
#include "DeviceSources.h"
#include "MainFrame.h"
#include "MessageBox.h"
#include "TelopApp.h"
#include "TelopDoc.h"
#include "TelopView.h"
#include "TextReceiverWnd.h"

#include <QAbstractButton>
#include <QAction>
#include <QCursor>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QClipboard>
#include <QTimer>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include <cstdlib>
#include <functional>
#include <fstream>
#include <random>
#include <memory>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Runs a real CMainFrame with its view, document and device sources on a settings file in a
// temporary folder, and checks what shows on screen, in the script queue or in the saved settings.
// Most tests call Create, send commands, key, mouse or clipboard input, and call OnTimer by hand
// where a queued line has to run. Message boxes go to a handler that answers IDOK, so none blocks
// a run; tests that look at boxes install their own. The placement functions are also checked
// directly on numbers. Registering the environment in a global's initializer puts it in place
// before main runs, and gtest then owns it.
[[maybe_unused]] ::testing::Environment* const g_qt = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// The frame is built on references to the document, the devices and the profile, and the devices
// on the document and the profile, so these objects are always released from the frame downwards.
class FrameTest : public ::testing::Test {
protected:
    // Prepares only the folder, the profile path and the box handler. Each test calls Create
    // itself, so it can first write settings or change the environment that start-up reads.
    void SetUp() override
    {
        // mkdtemp writes the folder's name over the six X characters, so this has to be a writable
        // array and not a pointer to a literal.
        char tmpl[] = "/tmp/velmora-frame-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        profile.SetPath(dir + "/velmora.ini");
        oldBox = SetMessageBoxHandler([](const std::string&, const std::string&, UINT) { return IDOK; });
    }
    // Builds the whole set of objects on the fixture's profile, then creates the frame, starts an
    // empty document and loads the device settings. Only the devices are released here, so a test
    // that calls it a second time resets the frame first.
    void Create()
    {
        devices.reset(); // attached to the document it replaces
        doc = std::make_unique<CTelopDoc>(profile);
        devices = std::make_unique<CDeviceSources>(*doc, profile);
        // The callback reaches doc and frame through the fixture when it is called, so it may run
        // only after this assignment has finished. The view is initialised again only if the file
        // opened.
        frame = std::make_unique<CMainFrame>(*doc, *devices, profile, [this](const std::string& path) {
            const bool ok = doc->OpenDocumentFile(path);
            if (ok)
                frame->GetView()->OnInitialUpdate();
            return ok;
        });
        doc->AddView(frame->GetView());
        frame->OnCreate();
        doc->OnNewDocument();
        devices->LoadSettings();
        frame->GetView()->OnInitialUpdate();
    }
    // Releases in the reverse order of Create, so that nothing is left holding a reference to an
    // object already gone. The folder goes last, after the objects that use the settings file in
    // it.
    void TearDown() override
    {
        frame.reset();
        devices.reset();
        doc.reset();
        SetMessageBoxHandler(oldBox);
        std::system(("rm -rf '" + dir + "'").c_str());
    }
    // Finds an action by its Qt object name and gives nullptr if there is none. The label test
    // asserts on that for the names in its table; the other tests use the result directly.
    QAction* Action(const char* name) const { return frame->findChild<QAction*>(name); }

    std::string dir;
    CProfile profile;
    std::unique_ptr<CTelopDoc> doc;
    std::unique_ptr<CDeviceSources> devices;
    std::unique_ptr<CMainFrame> frame;
    MessageBoxHandler oldBox;
};

} // namespace

TEST_F(FrameTest, MenuBarLabelsAndAccelerators)
{
    Create();
    const QList<QMenu*> menus = frame->MenuBarMenus();
    ASSERT_EQ(menus.size(), 2);
    EXPECT_EQ(menus[0]->title().toStdString(), u8"実行(&E)");
    EXPECT_EQ(menus[1]->title().toStdString(), u8"設定(&S)");
    struct Row {
        const char* name;
        const char* label;
        // Compared with the shortcut the action really has, apart from the text after the tab in
        // the label. The two can differ: appExit shows Alt+F4 but has no shortcut of its own.
        const char* key;
    } rows[] = {
        {"fileOpen", u8"ﾌｧｲﾙを開く(&O)...\tCtrl+O", "Ctrl+O"},
        {"stopScript", u8"実行中止(&Q)\tCtrl+Q", "Ctrl+Q"},
        {"sourceSerial", u8"ｼﾘｱﾙﾎﾟｰﾄから読み込む(&S)", ""},
        {"sourceClipboard", u8"ｸﾘｯﾌﾟﾎﾞｰﾄﾞから読み込む(&C)", ""},
        {"sourceKeyboard", u8"ｷｰﾎﾞｰﾄﾞから読み込む(&K)", ""},
        {"sourceService", u8"DDEから読み込む(&D)", ""},
        {"sourcePlugin", u8"Parlorから読み込む(&L)", ""},
        {"appAbout", u8"ﾊﾞｰｼﾞｮﾝ情報(&A)...", ""},
        {"appExit", u8"ｱﾌﾟﾘｹｰｼｮﾝの終了(&X)\tAlt+F4", ""},
        {"settingsWindow", u8"ｳｨﾝﾄﾞｳ(&W)...\tCtrl+W", "Ctrl+W"},
        {"settingsSerial", u8"ｼﾘｱﾙ(&S)...\tCtrl+S", "Ctrl+S"},
        {"settingsFontHorz", u8"横書き用ﾌｫﾝﾄ(&H)...\tCtrl+H", "Ctrl+H"},
        {"settingsFontVert", u8"縦書き用ﾌｫﾝﾄ(&V)...\tCtrl+V", "Ctrl+V"},
        {"settingsAttributes", u8"現在の属性を表示(&A)...\tCtrl+A", "Ctrl+A"},
    };
    for (const Row& row : rows) {
        QAction* action = Action(row.name);
        ASSERT_NE(action, nullptr) << row.name;
        EXPECT_EQ(action->text().toStdString(), row.label) << row.name;
        EXPECT_EQ(action->shortcut().toString().toStdString(), row.key) << row.name;
    }
}

TEST_F(FrameTest, MenuStatesFollowTheDocument)
{
    Create();
    frame->UpdateMenuStates();
    EXPECT_FALSE(Action("stopScript")->isEnabled()) << "stop needs a queue";
    EXPECT_TRUE(Action("sourceService")->isChecked());
    EXPECT_FALSE(Action("sourceKeyboard")->isChecked());
    EXPECT_TRUE(Action("settingsSerial")->isEnabled()) << "serial settings while the port is closed";

    // Being queued is enough to enable the stop item. OnTimer is not called in this test, so the
    // wait itself is never started by hand.
    doc->QueueLine(".ws(60000)");
    frame->OnCommand(ID_SOURCE_KEYBOARD);
    frame->UpdateMenuStates();
    EXPECT_TRUE(Action("stopScript")->isEnabled());
    EXPECT_TRUE(Action("sourceKeyboard")->isChecked());

    // UpdateMenuStates is not called from here on, so OnCommand itself has to leave the actions up
    // to date.
    frame->OnCommand(ID_SERVICE_DISABLE);
    EXPECT_FALSE(Action("sourceService")->isEnabled());
    EXPECT_FALSE(Action("sourceService")->isChecked());
    frame->OnCommand(ID_STOP_SCRIPT);
    EXPECT_EQ(doc->GetQueueLength(), 0u);
    EXPECT_FALSE(Action("stopScript")->isEnabled());
}

TEST_F(FrameTest, PopupMirrorsTheMenusWithSeparators)
{
    Create();
    QMenu* popup = frame->GetView()->GetPopupMenu();
    ASSERT_NE(popup, nullptr);
    // Separators become "-", so a single comparison covers the items, their order and their
    // grouping.
    std::vector<std::string> items;
    for (QAction* action : popup->actions())
        items.push_back(action->isSeparator() ? "-" : action->objectName().toStdString());
    EXPECT_EQ(items, (std::vector<std::string>{"fileOpen", "stopScript", "-", "sourceSerial", "sourceClipboard",
                                               "sourceKeyboard", "sourceService", "sourcePlugin", "-", "appAbout",
                                               "appExit", "-", "settingsWindow", "settingsSerial", "settingsFontHorz",
                                               "settingsFontVert", "-", "settingsAttributes"}));
}

TEST_F(FrameTest, TypedCharactersReachTheKeyboardSourceAsCodePageBytes)
{
    Create();
    CTelopView* view = frame->GetView();
    // The wait has to be running before the first key, to show that a key press ends it even while
    // the keyboard source is off.
    doc->QueueLine(".wk");
    view->OnTimer();
    ASSERT_TRUE(doc->m_bWaiting);
    QTest::keyClick(view, Qt::Key_X); // keyboard source off: ends the wait, text dropped
    EXPECT_FALSE(doc->m_bKeyPending);
    frame->OnCommand(ID_SOURCE_KEYBOARD);
    QTest::keyClicks(view, "ab");
    QTest::keyClick(view, Qt::Key_Backspace);
    QTest::keyClicks(view, "c");
    // The kana has no key code of its own here: the event carries key 0, and the character comes
    // only as text.
    QKeyEvent kana(QEvent::KeyPress, 0, Qt::NoModifier, QString::fromUtf8(u8"あ"));
    QApplication::sendEvent(view, &kana);
    QTest::keyClick(view, Qt::Key_Escape);
    QTest::keyClick(view, Qt::Key_Return);
    // The .wk line still takes up entry 0, so the typed line, queued by Return, is entry 1.
    ASSERT_EQ(doc->GetQueueLength(), 2u);
    // Backspace does not remove the b but is queued as byte 08, and Escape as 1B; あ becomes the
    // two code page 932 bytes 82 A0. The literal is split after \x08 because the c would otherwise
    // be read as another hex digit.
    EXPECT_EQ(doc->GetQueue()[1], "ab\x08" "c\x82\xA0\x1B");
}

// Every accelerator is judged by its rule when its key is pressed, not by what its menu last
// showed: stop was disabled when the queue was last looked at, and Ctrl+Q still stops the script
// held in a wait. No chord with Ctrl, Alt or Meta ever types into the keyboard source.
TEST_F(FrameTest, StopKeyIsJudgedWhenPressedAndChordsNeverType)
{
    Create();
    frame->show();
    // Qt matches shortcuts only for the active window, so without this wait Ctrl+Q might not reach
    // the stop action.
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame.get()));
    CTelopView* view = frame->GetView();
    view->setFocus();
    frame->OnCommand(ID_SOURCE_KEYBOARD); // keyboard input on; the menu states are taken with an empty queue
    ASSERT_FALSE(Action("stopScript")->isEnabled());
    for (const char* line : {"held", ".ws(60000)", "X"})
        doc->QueueLine(line);
    // One tick gets as far as the wait of 60000, which leaves X in the queue. The menu still shows
    // stop as disabled from the earlier look at an empty queue.
    view->OnTimer();
    ASSERT_TRUE(doc->m_bWaiting);
    ASSERT_NE(doc->GetQueueLength(), 0u) << "X waits behind the held wait";

    QTest::keyClick(view, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(doc->GetQueueLength(), 0u) << "Ctrl+Q stopped the script";
    EXPECT_FALSE(doc->m_bWaiting);

    // Chords that are disabled accelerators (stop with an empty queue), no accelerator at all, or
    // menu mnemonics: none of them puts a byte into the keyboard source.
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } chords[] = {
        {Qt::Key_Q, Qt::ControlModifier}, {Qt::Key_B, Qt::ControlModifier}, {Qt::Key_J, Qt::ControlModifier},
        {Qt::Key_X, Qt::AltModifier},     {Qt::Key_Z, Qt::MetaModifier},    {Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier},
    };
    for (const auto& chord : chords)
        QTest::keyClick(view, chord.key, chord.modifiers);
    // Typed bytes are held until Return. If a chord had left one behind, it would come out here in
    // front of the Z, in the same line.
    QTest::keyClicks(view, "Z");
    QTest::keyClick(view, Qt::Key_Return);
    ASSERT_EQ(doc->GetQueueLength(), 1u);
    EXPECT_EQ(doc->GetQueue()[0], "Z") << "only the typed letter, nothing before it";
}

// With the menu bar hidden the popup is the way into the menu: the keys that open the system
// menu open it, and a chosen item runs.
TEST_F(FrameTest, MenuKeysOpenThePopup)
{
    Create();
    frame->ApplyHideMenuBar(TRUE);
    frame->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame.get()));
    CTelopView* view = frame->GetView();
    view->setFocus();
    QMenu* popup = view->GetPopupMenu();
    ASSERT_NE(popup, nullptr);
    const struct {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } keys[] = {
        {"Alt+Space", Qt::Key_Space, Qt::AltModifier},
        {"Menu", Qt::Key_Menu, Qt::NoModifier},
        {"Shift+F10", Qt::Key_F10, Qt::ShiftModifier},
    };
    for (const auto& row : keys) {
        // Each key has to open the popup by itself; one left open by the row before would make the
        // check below pass for nothing.
        ASSERT_FALSE(popup->isVisible()) << row.name;
        QTest::keyClick(view, row.key, row.modifiers);
        EXPECT_TRUE(popup->isVisible()) << row.name;
        popup->hide();
    }
    // The popup's own keys work: the keyboard item is chosen by its mnemonic.
    QTest::keyClick(view, Qt::Key_Menu);
    ASSERT_TRUE(popup->isVisible());
    // The K comes from the (&K) in the label of the keyboard item. It is sent to the popup and not
    // to the view, because the popup has to handle it.
    QTest::keyClick(popup, Qt::Key_K);
    EXPECT_TRUE(doc->m_bKeyboardIn);
    EXPECT_FALSE(popup->isVisible());
}

TEST_F(FrameTest, ClicksEndWaitsAndDragMovesTheWindow)
{
    Create();
    frame->show();
    CTelopView* view = frame->GetView();
    doc->QueueLine(".wm");
    doc->QueueLine("after");
    view->OnTimer();
    ASSERT_TRUE(doc->m_bClickPending);
    QTest::mousePress(view, Qt::RightButton, {}, QPoint(5, 5));
    QApplication::processEvents();
    // A right press may also open the popup. It is closed here, or it would take the mouse events
    // meant for the view further down.
    if (QWidget* popup = QApplication::activePopupWidget())
        popup->close();
    EXPECT_FALSE(doc->m_bClickPending);
    // With the wait over, this tick gets to the line "after", which becomes the one entry in the
    // display list.
    view->OnTimer();
    EXPECT_EQ(doc->m_displayList.GetSize(), 1);

    const QPoint before = frame->pos();
    QTest::mousePress(view, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseMove(view, QPoint(30, 15));
    // The pointer stays where it is while the window follows it: the same screen point is now
    // (10, 10) in the moved view.
    QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(10, 10));
    // From the press at (10, 10) to the move at (30, 15) is (20, 5), and the window has to shift
    // by just that. The release adds nothing to it.
    EXPECT_EQ(frame->pos() - before, QPoint(20, 5));
}

TEST_F(FrameTest, FramelessOnlyWhenAllChromeIsHidden)
{
    Create();
    struct Row {
        // The rows cover nothing hidden, each pair hidden with one part left showing, and all
        // three hidden. One visible part is enough to keep the frame from being frameless.
        BOOL title, menu, border;
        bool frameless;
    } rows[] = {{0, 0, 0, false}, {1, 1, 0, false}, {1, 0, 1, false}, {0, 1, 1, false}, {1, 1, 1, true}};
    for (const Row& row : rows) {
        frame->ApplyHideTitleBar(row.title);
        frame->ApplyHideMenuBar(row.menu);
        frame->ApplyHideFrame(row.border);
        EXPECT_EQ(frame->IsFrameless(), row.frameless) << row.title << row.menu << row.border;
    }
    EXPECT_FALSE(frame->menuBar()->isVisible() && frame->m_bMenuBarHidden);
}

TEST_F(FrameTest, PlacementTextTable)
{
    struct Row {
        const char* text;
        bool taken;
    } rows[] = {
        {"0,1,-1,-1,-1,-1,10,20,650,500", true},
        {"2,3,-1,-1,-8,-8,10,20,650,500 and more", true},
        {"0,1,-1,-1,-1,-1,10,20,650", false},
        {"0,1,-1,-1,-1,x,10,20,650,500", false},
        {"", false},
    };
    for (const Row& row : rows) {
        WINDOWPLACEMENT wp;
        // 77 is a marker that none of the texts contains. If it is still there after the call,
        // ParsePlacement has stored nothing, even where the first nine numbers could be read, as
        // in the third row.
        wp.showCmd = 77;
        EXPECT_EQ(ParsePlacement(row.text, wp), row.taken) << row.text;
        EXPECT_EQ(wp.showCmd != 77, row.taken) << "untouched unless all ten numbers read: " << row.text;
    }
    WINDOWPLACEMENT wp;
    // Reading and writing have to agree, or a window would drift or change size from one start to
    // the next.
    ASSERT_TRUE(ParsePlacement("2,3,-1,-1,-8,-8,10,20,650,500", wp));
    EXPECT_EQ(FormatPlacement(wp), "2,3,-1,-1,-8,-8,10,20,650,500");
}

TEST(WindowPlacementTest, SizesAreBoundedAndLostWindowsComeBackOnAScreen)
{
    EXPECT_EQ(MaxWindowSize(1920, 1080).cx, 3840);
    EXPECT_EQ(MaxWindowSize(1920, 1080).cy, 2160);
    // Twice the width of three such screens would be 23040, so here the cap decides and not the
    // doubling.
    EXPECT_EQ(MaxWindowSize(3 * 3840, 2160).cx, kMaxWindowSide) << "never more than the cap";

    const SIZE minimum{4, 30};
    const SIZE maximum{2048, 1536};
    struct Row {
        // A side below the minimum grows from the left or top edge: {5, 5, 5, 5} becomes 5 + 4 = 9
        // and 5 + 30 = 35, and a reversed rectangle is treated the same way. In the last row the
        // left edge is held at -65536 and the width cut to 2048. Its true width, 4294967294, does
        // not fit in an int, so it must not be worked out in one.
        RECT in, out;
    } sizes[] = {
        {{10, 20, 650, 500}, {10, 20, 650, 500}},
        {{0, 0, 40000, 40000}, {0, 0, 2048, 1536}},
        {{5, 5, 5, 5}, {5, 5, 9, 35}},
        {{100, 100, 50, 50}, {100, 100, 104, 130}},
        {{-2147483647, 0, 2147483647, 10}, {-65536, 0, -65536 + 2048, 30}},
    };
    for (const Row& row : sizes) {
        const RECT r = BoundWindowRect(row.in, minimum, maximum);
        // Turning both rectangles into text compares all four edges at once and prints them in
        // full when they differ.
        EXPECT_EQ(FormatPlacement(WINDOWPLACEMENT{0, 0, 0, {}, {}, r}),
                  FormatPlacement(WINDOWPLACEMENT{0, 0, 0, {}, {}, row.out}))
            << row.in.left << "," << row.in.top << "," << row.in.right << "," << row.in.bottom;
    }

    // Two screens side by side; the right one lower.
    const std::vector<RECT> screens{{0, 0, 1920, 1080}, {1920, 200, 3200, 1224}};
    struct Move {
        // A move keeps the size. In the second row 1920 - 1860 = 60 pixels of the title bar are on
        // the left screen, which is enough. In the third the rest of the bar lies above the right
        // screen's top at 200, so only the 20 pixels count. The far window ends in the right
        // screen's corner: 3200 - 640 = 2560 and 1224 - 480 = 744. In the last row only the top
        // changes, to 1080 - 480 = 600.
        RECT in, out;
    } moves[] = {
        {{100, 100, 740, 580}, {100, 100, 740, 580}},          // on a screen: unchanged
        {{1860, 100, 2500, 580}, {1860, 100, 2500, 580}},      // title bar still grabbable on the left one
        {{1900, 100, 2540, 580}, {1920, 200, 2560, 680}},      // only 20 pixels of it: moved
        {{5000, 4000, 5640, 4480}, {2560, 744, 3200, 1224}},   // far away: into the nearest screen
        {{-3000, -900, -2360, -420}, {0, 0, 640, 480}},
        {{2000, 50, 2640, 530}, {2000, 200, 2640, 680}},       // above the right screen's top
        {{100, 1070, 740, 1550}, {100, 600, 740, 1080}},       // title bar below the bottom edge
    };
    for (const Move& m : moves) {
        const RECT r = PullOntoScreens(m.in, screens);
        EXPECT_EQ(FormatPlacement(WINDOWPLACEMENT{0, 0, 0, {}, {}, r}),
                  FormatPlacement(WINDOWPLACEMENT{0, 0, 0, {}, {}, m.out}))
            << m.in.left << "," << m.in.top;
    }
}

TEST_F(FrameTest, CloseWritesSettingsAndPlacement)
{
    // Written before Create, so the frame finds it as a stored setting at start-up.
    profile.WriteProfileString("Window", "HideMenuBar", "1");
    Create();
    frame->ShowWithPlacement(5);
    EXPECT_TRUE(frame->m_bMenuBarHidden);
    frame->MoveWindow(30, 40, 320, 200);
    frame->close();
    EXPECT_EQ(profile.GetProfileString("Velmora", "Version"), "2.1(32)");
    // The last four numbers are edges, not a size: 30 + 320 = 350 and 40 + 200 = 240.
    EXPECT_EQ(profile.GetProfileString("Velmora", "Window"), "0,1,-1,-1,-1,-1,30,40,350,240");
    EXPECT_EQ(profile.GetProfileInt("Window", "HideMenuBar", 0), 1);
    // The test never sets this value or the font height below, so closing has to write out the
    // defaults as well. Asking with a fallback of 0 tells a stored value from a missing key.
    EXPECT_EQ(profile.GetProfileInt("Window", "NoScreenSave", 0), 1);
    EXPECT_EQ(profile.GetProfileInt("FontHorz", "Height", 0), 24);
    // Getting the fallback back shows that no plugin name was stored.
    EXPECT_EQ(profile.GetProfileString("Plugin", "Name", "none"), "none");

    // The next start puts the window back where it was.
    frame.reset();
    Create();
    frame->ShowWithPlacement(5);
    EXPECT_EQ(frame->frameGeometry().topLeft(), QPoint(30, 40));
    EXPECT_EQ(frame->frameGeometry().size(), QSize(320, 200));
}

TEST_F(FrameTest, ReceiverTakesPluginTextOnlyWithADocument)
{
    // No frame or devices are needed here: the receiver is given its document by hand, first none
    // and then this one.
    CTelopDoc lone(profile);
    CTextReceiverWnd receiver(nullptr);
    EXPECT_EQ(SetWindowTextA(&receiver, "x\r"), TRUE) << "no document yet: ignored, still TRUE";
    receiver.m_pDoc = &lone;
    EXPECT_EQ(SendMessage(&receiver, WM_PLUGIN_TEXT, 0, reinterpret_cast<LPARAM>("y\r")), 0);
    EXPECT_EQ(SendMessage(&receiver, WM_CHAT_UNDO, 0, 0), 0);
    EXPECT_EQ(lone.GetQueueLength(), 0u) << "the plugin is not open: text dropped";
}

namespace {
// Runs fn on the modal dialog once it is up (the dialog's own event loop delivers the timer).
void WithModal(std::function<void(QWidget*)> fn)
{
    // Call this before the command that opens the dialog, because that command does not return
    // until the dialog closes. For the same reason fn has to end by closing it. The lambda keeps
    // its own copy of fn, since WithModal has returned long before the timer fires.
    QTimer::singleShot(0, [fn] {
        QWidget* modal = QApplication::activeModalWidget();
        ASSERT_NE(modal, nullptr);
        fn(modal);
    });
}

// A missing button fails the test, but ASSERT_NE leaves only this helper, so the caller carries on
// with its next step.
void Click(QWidget* dialog, const char* name)
{
    auto* button = dialog->findChild<QAbstractButton*>(name);
    ASSERT_NE(button, nullptr) << name;
    button->click();
}
} // namespace

TEST_F(FrameTest, WindowSettingsPreviewLiveAndCancelUndoesIt)
{
    Create();
    frame->ShowWithPlacement(5);
    // Two sets of flags are told apart here: m_bTitleBarHidden is what the window shows now,
    // m_bHideTitleBar what is configured. The preview changes only the first, and Cancel has to
    // bring it back in line with the second.
    WithModal([this](QWidget* dialog) {
        Click(dialog, "hideTitleBar");
        Click(dialog, "hideMenuBar");
        Click(dialog, "hideFrame");
        EXPECT_TRUE(frame->m_bTitleBarHidden) << "previewed at once";
        EXPECT_TRUE(frame->IsFrameless()) << "the frameless answer follows the preview";
        EXPECT_FALSE(frame->m_bHideTitleBar) << "configured only by OK";
        Click(dialog, "cancel");
    });
    frame->OnCommand(ID_SETTINGS_WINDOW);
    EXPECT_FALSE(frame->m_bTitleBarHidden);
    EXPECT_FALSE(frame->m_bMenuBarHidden);
    EXPECT_FALSE(frame->IsFrameless());

    WithModal([](QWidget* dialog) {
        Click(dialog, "hideMenuBar");
        // This option is on by default, so the click turns it off. That is why the stored value is
        // read back at the end with a fallback of 1.
        Click(dialog, "noScreenSave");
        Click(dialog, "ok");
    });
    frame->OnCommand(ID_SETTINGS_WINDOW);
    EXPECT_TRUE(frame->m_bHideMenuBar);
    EXPECT_TRUE(frame->m_bMenuBarHidden);
    EXPECT_FALSE(frame->m_bNoScreenSave);
    frame->close();
    EXPECT_EQ(profile.GetProfileInt("Window", "HideMenuBar", 0), 1) << "stored at close";
    EXPECT_EQ(profile.GetProfileInt("Window", "NoScreenSave", 1), 0);
}

TEST_F(FrameTest, ClipboardSourceReadsOnlyTextCopiedAfterItIsSwitchedOn)
{
    Create();
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText("old\r\n");
    frame->OnCommand(ID_SOURCE_CLIPBOARD);
    EXPECT_TRUE(clipboard->text().isEmpty()) << "emptied when switched on";
    // The x has no line end, so it is held back and joined with the next text: x and yあ become one
    // line, with あ as 82 A0.
    clipboard->setText("x");
    clipboard->setText(QString::fromUtf8(u8"yあ\r\n"));
    // The change is told through the event loop, later on a busy machine.
    ASSERT_TRUE(QTest::qWaitFor([&] { return doc->GetQueueLength() >= 1; }, 5000));
    ASSERT_EQ(doc->GetQueueLength(), 1u);
    EXPECT_EQ(doc->GetQueue()[0], "xy\x82\xA0");
    // The same command switches the source off again, and the text copied after it must not reach
    // the queue.
    frame->OnCommand(ID_SOURCE_CLIPBOARD);
    clipboard->setText("z\r\n");
    QApplication::processEvents();
    EXPECT_EQ(doc->GetQueueLength(), 1u) << "switched off";
}

// Linux programs end clipboard lines with LF alone; LF and CR LF both end a line, a lone CR too.
TEST_F(FrameTest, ClipboardLinesEndAtLfAndCrLf)
{
    const struct {
        const char* in;
        // Only an LF without a CR before it gains one; everything else is kept. In "x\ry\n\rz" the
        // LF after y becomes CR LF, while the CR after x and the one before z stay alone.
        const char* out;
    } rows[] = {
        {"L1\nL2\n", "L1\r\nL2\r\n"}, {"a\r\nb", "a\r\nb"}, {"\n\n", "\r\n\r\n"},
        {"x\ry\n\rz", "x\ry\r\n\rz"}, {"no end", "no end"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(CTelopView::WithCrLineEnds(row.in), row.out) << row.in;

    Create();
    QClipboard* clipboard = QGuiApplication::clipboard();
    frame->OnCommand(ID_SOURCE_CLIPBOARD);
    clipboard->setText("L1\nL2\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return doc->GetQueueLength() >= 2; }, 5000));
    clipboard->setText("half");
    clipboard->setText(" done\r\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return doc->GetQueueLength() >= 3; }, 5000));
    // "half" ends no line, so it makes no entry of its own and only comes out once " done" has
    // brought the line end.
    EXPECT_EQ(std::vector<std::string>(doc->GetQueue().begin(), doc->GetQueue().end()),
              (std::vector<std::string>{"L1", "L2", "half done"}));
}

// The title and the DDE item say what is true: a service that could not be registered is
// neither in the title nor checked, and a box tells the operator why.
TEST_F(FrameTest, TitleAndDdeItemClaimOnlyAServedService)
{
    std::vector<std::pair<std::string, UINT>> boxes;
    SetMessageBoxHandler([&](const std::string& text, const std::string&, UINT type) {
        boxes.emplace_back(text, type);
        return IDOK;
    });
    // Settings strings are read up to 259 bytes, names may have 255.
    const std::string longName = "[Velmora]\nDdeServiceName=" + std::string(258, 'N') + "\n";
    // The 258-byte name is short enough to be read whole from the settings, yet three bytes too
    // long for a name, so the length check is what turns it down. An empty name gives no service
    // either, but no box.
    const struct {
        const char* name;
        const char* settings;
        bool nameHeld; // another copy holds the name without answering (stopped, or hanging)
        const char* title;
        bool served;
        const char* box; // UTF-8; nullptr: no box
    } rows[] = {
        {"served", "", false, "Velmora [VELMORA]", true, nullptr},
        {"held by a copy that does not answer", "", true, "Velmora", false,
         u8"同名のDDEｻｰﾊﾞｰが応答しないので、\nDDEｻｰﾋﾞｽ機能を無効にしました。"},
        {"name too long", longName.c_str(),
         false, "Velmora", false, u8"DDEｻｰﾋﾞｽ名が長すぎるので、\nDDEｻｰﾋﾞｽ機能を無効にしました。"},
        {"empty name", "[Velmora]\nDdeServiceName=\n", false, "Velmora", false, nullptr},
    };
    for (const auto& row : rows) {
        frame.reset();
        devices.reset(); // they hold the document
        doc.reset();
        boxes.clear();
        // Opening with "w" also clears whatever the row before has left in the settings file.
        std::FILE* ini = std::fopen((dir + "/velmora.ini").c_str(), "w");
        ASSERT_NE(ini, nullptr);
        std::fputs(row.settings, ini);
        std::fclose(ini);
        int lock = -1;
        if (row.nameHeld) {
            const std::string path = cmdwire::SocketPath("VELMORA", cmdwire::FolderAccess::Create);
            ASSERT_FALSE(path.empty());
            // Plays the other copy by locking the file beside the socket without ever answering on
            // it. An flock lock belongs to this one open of the file, so it counts against another
            // open of it even inside the same process.
            lock = open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            ASSERT_EQ(flock(lock, LOCK_EX | LOCK_NB), 0) << row.name;
        }
        Create();
        QApplication::processEvents(); // the box comes once creation is over
        // Closing the only descriptor drops the lock, so the next row starts with the name free
        // again.
        if (lock >= 0)
            close(lock);
        EXPECT_EQ(frame->windowTitle().toStdString(), row.title) << row.name;
        frame->UpdateMenuStates();
        EXPECT_EQ(Action("sourceService")->isEnabled(), row.served) << row.name;
        EXPECT_EQ(Action("sourceService")->isChecked(), row.served) << row.name;
        if (row.box) {
            ASSERT_EQ(boxes.size(), 1u) << row.name;
            // Boxes get their text in code page 932, so the expected UTF-8 text is converted
            // before comparing.
            EXPECT_EQ(boxes[0].first, cp932::FromUtf8(row.box)) << row.name;
            EXPECT_EQ(boxes[0].second, static_cast<UINT>(MB_ICONHAND)) << row.name;
        } else {
            EXPECT_TRUE(boxes.empty()) << row.name;
        }
    }
}

TEST_F(FrameTest, CursorHidesAfterRestAndOnlyRealMovesShowIt)
{
    Create();
    const QPoint pos = QCursor::pos();
    // The order of the rows matters, because each one starts from the hidden or shown state the
    // row before has left. The third row stays hidden only because the second has hidden the
    // cursor.
    struct Row {
        QPoint last;       // where the frame last saw the cursor
        DWORD restMs;      // how long ago that was
        bool hiddenAfter;
    } rows[] = {
        {pos, 4000, false},                  // resting, not long enough
        {pos, 6000, true},                   // rested over 5000 ms
        {pos + QPoint(1, 1), 0, true},       // a one-pixel nudge is not a move
        {pos + QPoint(2, 0), 0, false},      // a real move shows it
    };
    for (const Row& row : rows) {
        // The real cursor stays where it is. A move is made by changing where the frame believes
        // it last was, and a rest by setting the last move back in time.
        frame->m_ptLastCursor = row.last;
        frame->m_dwLastMoveTick = CSystemClock::Instance().GetTickCount() - row.restMs;
        frame->OnTimer();
        EXPECT_EQ(frame->m_bCursorHidden != FALSE, row.hiddenAfter) << row.restMs;
        EXPECT_EQ(QGuiApplication::overrideCursor() != nullptr, row.hiddenAfter);
    }
    // Hides the cursor once more, so that the frame is destroyed while the override cursor is
    // still set.
    frame->m_ptLastCursor = pos;
    frame->m_dwLastMoveTick = CSystemClock::Instance().GetTickCount() - 6000;
    frame->OnTimer();
    frame.reset();
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "the cursor is always shown again at the end";
}

TEST_F(FrameTest, AlwaysOnTopFollowsTheScript)
{
    Create();
    frame->ShowWithPlacement(5);
    doc->QueueLine(".tm(1)");
    // One tick runs the queued line, and the window has to have changed by the time it returns,
    // since no events are processed before the check.
    frame->GetView()->OnTimer();
    EXPECT_TRUE(frame->IsTopmost());
    doc->QueueLine(".tm(0)");
    frame->GetView()->OnTimer();
    EXPECT_FALSE(frame->IsTopmost());
}

TEST_F(FrameTest, NothingTypedCopiedOrDroppedCrashesIt)
{
    Create();
    frame->ShowWithPlacement(5);
    frame->OnCommand(ID_SOURCE_KEYBOARD);
    frame->OnCommand(ID_SOURCE_CLIPBOARD);
    CTelopView* view = frame->GetView();
    // A fixed seed gives the same input on every run, so a failure can be repeated.
    std::mt19937 rng(4);
    auto randomText = [&rng](int length) {
        QString text;
        for (int i = 0; i < length; ++i) {
            // Twelve of the thirteen choices are script punctuation or control characters and one
            // is any 16-bit unit, which may be half of a surrogate pair. The text is therefore
            // often close to a command and not always valid Unicode.
            const char16_t pick[] = {u'.', u'(', u')', u'$', u'#', u'<', u'>', u'\r', u'\n', u'\t', u'\0', u'\x1b',
                                     static_cast<char16_t>(rng() % 0x10000)};
            text += QChar(pick[rng() % std::size(pick)]);
        }
        return text;
    };
    QClipboard* clipboard = QGuiApplication::clipboard();
    for (int round = 0; round < 300; ++round) {
        QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, randomText(1 + static_cast<int>(rng() % 4)));
        QApplication::sendEvent(view, &key);
        if (round % 10 == 0)
            clipboard->setText(randomText(static_cast<int>(rng() % 200)));
        if (round % 50 == 0) {
            // A folder, a file that does not exist and a web address: none of them is a script
            // file that could be opened.
            QMimeData data;
            data.setUrls({QUrl::fromLocalFile(QString::fromStdString(dir)),
                          QUrl::fromLocalFile(QString::fromStdString(dir + "/missing.txt")), QUrl("http://x/")});
            QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(frame.get(), &drop);
        }
        view->OnTimer();
        QApplication::processEvents();
        doc->OnStopScript(); // random lines may start long waits
    }
    EXPECT_TRUE(frame->isVisible());
}

TEST_F(FrameTest, ClosingWhileMaximizedStoresTheMaximizedPlacement)
{
    Create();
    frame->ShowWithPlacement(5);
    // Gives the window a known normal rectangle before it is maximized, for the checks on the
    // stored placement to look for.
    frame->MoveWindow(30, 40, 320, 200);
    frame->showMaximized();
    QApplication::processEvents();
    ASSERT_TRUE(frame->isMaximized());
    frame->close();
    WINDOWPLACEMENT wp;
    ASSERT_TRUE(ParsePlacement(profile.GetProfileString("Velmora", "Window"), wp));
    // These two values set the maximized window apart from one closed in its normal state, which
    // is stored with 0 and 1.
    EXPECT_EQ(wp.flags, 2u);
    EXPECT_EQ(wp.showCmd, 3u);
    EXPECT_EQ(wp.rcNormalPosition.left, 30) << "the normal rectangle is kept";
    EXPECT_EQ(wp.rcNormalPosition.right - wp.rcNormalPosition.left, 320);
}

TEST_F(FrameTest, DroppedFilesReachTheDocumentAsFileSystemNames)
{
    Create();
    frame->ShowWithPlacement(5);
    // The first name can be written in code page 932, but the é of the second cannot. The path has
    // to stay in the file system's own bytes, or the second file would not be found.
    for (const std::string name : {u8"日本語.txt", u8"café.txt"}) {
        std::ofstream(dir + "/" + name, std::ios::binary) << "dropped\r\n";
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(QString::fromUtf8(dir + "/" + name))});
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(frame.get(), &enter);
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        std::string shown;
        // The handler writes into shown by reference, so the earlier one is put back before shown
        // goes out of scope at the end of the pass.
        const MessageBoxHandler quiet = SetMessageBoxHandler([&shown](const std::string& text, const std::string&, UINT) {
            shown += text;
            return IDOK;
        });
        QApplication::sendEvent(frame.get(), &drop);
        SetMessageBoxHandler(quiet);
        EXPECT_EQ(shown, "") << "nothing to report";
        EXPECT_EQ(doc->m_strScriptPath, dir + "/" + name);
        // This holds on the second pass too, so the lines of the first file must not pile up in
        // front of those of the second.
        ASSERT_EQ(doc->GetQueueLength(), 1u) << name;
        EXPECT_EQ(doc->GetQueue().front(), "dropped");
    }
}

TEST_F(FrameTest, AServiceFolderOthersCouldTakeIsRefusedAndSaidSo)
{
    // XDG_RUNTIME_DIR has to be set when the test starts, as its value is kept here and put back
    // after Create.
    const std::string saved = std::getenv("XDG_RUNTIME_DIR");
    const std::string open = dir + "/open";
    ASSERT_EQ(mkdir(open.c_str(), 0700), 0);
    // mkdir's mode is cut down by the umask, so the open permissions need a chmod of their own.
    ASSERT_EQ(chmod(open.c_str(), 0777), 0);
    // The folder in use is itself private; only its parent is open. Whoever can write to the
    // parent can rename or replace what is in it, so the check has to look further up than the
    // last folder.
    ASSERT_EQ(mkdir((open + "/run").c_str(), 0700), 0);
    setenv("XDG_RUNTIME_DIR", (open + "/run").c_str(), 1);
    std::vector<std::pair<std::string, UINT>> boxes;
    SetMessageBoxHandler([&](const std::string& text, const std::string&, UINT type) {
        boxes.emplace_back(text, type);
        return IDOK;
    });
    Create();
    setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    // The box comes through the event loop after Create, so events are processed until it shows
    // up, in at most 20 passes.
    for (int i = 0; i < 20 && boxes.empty(); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_EQ(boxes.size(), 1u);
    // The text has to name the open parent and not the run folder inside it, so the user knows
    // which permissions to change.
    EXPECT_NE(boxes[0].first.find(open + " is open to other users"), std::string::npos) << boxes[0].first;
    EXPECT_EQ(boxes[0].second, static_cast<UINT>(MB_ICONHAND));
    EXPECT_EQ(frame->windowTitle().toStdString(), "Velmora") << "the title names no service that does not run";
}
