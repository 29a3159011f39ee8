// The main window where users meet it, under a window manager: placement kept across runs, one
// map per start, chrome options, dialogs that belong to the window, sizes a script or a settings
// file cannot blow up, and signals that close it cleanly at any time.
#include "DesktopTest.h"

#include <csignal>
#include <cstdlib>
#include <functional>
#include <tuple>
#include <sstream>
#include <thread>

namespace {

using namespace e2e;

constexpr QRgb kNavy = 0x000080;
// Bits of _MOTIF_WM_HINTS: functions, decorations.
constexpr long kFuncMinimize = 8;
constexpr long kFuncMaximize = 16;
constexpr long kDecorMinimize = 32;
constexpr long kDecorMaximize = 64;

// Numbers of a property as xprop prints them: "NAME(CARDINAL) = 1, 2, 3" gives {1, 2, 3}, and
// "NAME(WINDOW): window id # 0x20, 0x21" gives {32, 33}.
std::vector<long> Numbers(const std::string& printed)
{
    std::vector<long> numbers;
    std::size_t eq = printed.find('#');
    if (eq == std::string::npos)
        eq = printed.find('=');
    if (eq == std::string::npos)
        return numbers;
    std::istringstream in(printed.substr(eq + 1));
    std::string item;
    while (std::getline(in, item, ','))
        numbers.push_back(std::stol(item, nullptr, 0));
    return numbers;
}

class ManagedWindowTest : public WindowManagerTest {
protected:
    // The program's main window, visible or not (a minimized window is not viewable): of its
    // windows with the title (xdotool matches names without regard to case, and Qt names its
    // hidden helper windows after the program) the one the window manager manages.
    std::string MainWindow()
    {
        std::string found;
        WaitUntil([&] {
            std::istringstream ids(
                Shell("xdotool search --pid " + std::to_string(program) + " --name '^Velmora' 2>/dev/null"));
            for (std::string id; std::getline(ids, id);)
                if (!Property(id, "WM_STATE").empty() && Property(id, "WM_NAME").find("\"Velmora") != std::string::npos)
                    found = id;
            return !found.empty();
        });
        return found;
    }
    // Frame extents the window manager reports: left, right, top, bottom.
    std::vector<long> FrameExtents(const std::string& id)
    {
        std::vector<long> extents;
        WaitUntil([&] { return (extents = Numbers(Property(id, "_NET_FRAME_EXTENTS"))).size() == 4; });
        return extents;
    }
    // The outer rectangle of the window with its frame, as the settings store it.
    std::string FrameRectText(const std::string& id)
    {
        const QRect client = WindowRect(id);
        const std::vector<long> e = FrameExtents(id);
        if (e.size() != 4)
            return "no frame extents";
        std::ostringstream out;
        out << client.left() - e[0] << "," << client.top() - e[2] << "," << client.right() + 1 + e[1] << ","
            << client.bottom() + 1 + e[3];
        return out.str();
    }
    std::string StoredWindow()
    {
        const std::string ini = Settings();
        const std::size_t at = ini.find("Window=");
        return at == std::string::npos ? "" : ini.substr(at + 7, ini.find('\n', at) - at - 7);
    }
    void Terminate()
    {
        kill(program, SIGTERM);
        ASSERT_EQ(WaitExit(program, kExitLimit), 0);
    }
};

// --- placement ---

struct PlacementCase {
    const char* name;
    const char* window;
    const char* state; // what _NET_WM_STATE must show, or "" for a normal window
};

class PlacementTest : public ManagedWindowTest, public ::testing::WithParamInterface<PlacementCase> {};

TEST_P(PlacementTest, TenStartsAndClosesLeaveTheStoredPlacementAsItWas)
{
    const PlacementCase& c = GetParam();
    // A run that goes astray leaves the program's account of what the window manager reported.
    setenv("QT_LOGGING_RULES", "velmora.placement.debug=true", 1);
    WriteSettings(std::string("[Velmora]\nWindow=") + c.window + "\n");
    for (int run = 1; run <= 10; ++run) {
        program = Spawn({dir + "/velmora"}, dir + "/log.txt");
        const std::string id = MainWindow();
        ASSERT_FALSE(id.empty()) << "run " << run;
        if (*c.state) {
            EXPECT_TRUE(WaitUntil([&] { return Property(id, "_NET_WM_STATE").find(c.state) != std::string::npos; }))
                << "run " << run << ": " << Property(id, "_NET_WM_STATE");
        } else {
            ASSERT_FALSE(FindWindow("^Velmora").empty());
            std::string rect;
            const std::string stored = std::string(c.window).substr(std::string(c.window).find(",-1,-1,-1,-1,") + 13);
            EXPECT_TRUE(WaitUntil([&] { return (rect = FrameRectText(id)) == stored; }, 10s))
                << "run " << run << ": the window with its frame lies at " << rect << ", stored " << stored;
        }
        Terminate();
        ASSERT_EQ(StoredWindow(), c.window) << "after run " << run << "\n" << ReadFile(dir + "/log.txt");
    }
}

INSTANTIATE_TEST_SUITE_P(Managed, PlacementTest,
                         ::testing::Values(PlacementCase{"Normal", "0,1,-1,-1,-1,-1,100,80,740,560", ""},
                                           PlacementCase{"Maximized", "2,3,-1,-1,-1,-1,100,80,740,560",
                                                         "_NET_WM_STATE_MAXIMIZED_VERT"},
                                           PlacementCase{"Minimized", "0,2,-1,-1,-1,-1,100,80,740,560",
                                                         "_NET_WM_STATE_HIDDEN"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Started minimized, the placed rectangle stands while the window manager settles it; once the
// user has restored the window and moved it, the new place is what is kept.
TEST_F(ManagedWindowTest, AMinimizedStartRestoredAndMovedKeepsTheNewPlace)
{
    WriteSettings("[Velmora]\nWindow=0,2,-1,-1,-1,-1,100,80,740,560\n");
    program = Spawn({dir + "/velmora"}, dir + "/log.txt");
    const std::string id = MainWindow();
    ASSERT_FALSE(id.empty());
    ASSERT_TRUE(WaitUntil([&] { return Property(id, "_NET_WM_STATE").find("_NET_WM_STATE_HIDDEN") != std::string::npos; }));
    Shell("xdotool windowactivate --sync " + id + " 2>/dev/null");
    ASSERT_TRUE(WaitUntil([&] { return Property(id, "_NET_WM_STATE").find("_NET_WM_STATE_HIDDEN") == std::string::npos; }))
        << Property(id, "_NET_WM_STATE");
    Shell("xdotool windowmove --sync " + id + " 260 190 2>/dev/null");
    // The client goes where it was asked to; positions seen on the way there are passing ones.
    ASSERT_TRUE(WaitUntil([&] { return WindowRect(id).topLeft() == QPoint(260, 190); }))
        << WindowRect(id).x() << "," << WindowRect(id).y();
    const std::string moved = FrameRectText(id);
    Terminate();
    EXPECT_EQ(StoredWindow(), "0,1,-1,-1,-1,-1," + moved);
}

TEST_F(ManagedWindowTest, PlacementsOffEveryScreenOrTooLargeComeBackOnTheScreen)
{
    struct Row {
        const char* window;
    } rows[] = {
        {"0,1,-1,-1,-1,-1,5000,4000,5640,4480"},
        {"0,1,-1,-1,-1,-1,-3000,-900,-2360,-420"},
        {"0,1,-1,-1,-1,-1,0,0,40000,40000"},
    };
    for (const Row& row : rows) {
        WriteSettings(std::string("[Velmora]\nWindow=") + row.window + "\n");
        program = Spawn({dir + "/velmora"}, dir + "/log.txt");
        window = FindWindow("^Velmora");
        ASSERT_FALSE(window.empty()) << row.window;
        const std::vector<long> e = FrameExtents(window);
        ASSERT_EQ(e.size(), 4u);
        const QRect client = WindowRect();
        const QRect screen(0, 0, X11Session::kWidth, X11Session::kHeight);
        EXPECT_TRUE(screen.contains(QPoint(client.left(), client.top() - static_cast<int>(e[2]))))
            << row.window << ": the title bar is on the screen, client at " << client.x() << "," << client.y();
        EXPECT_LE(client.width(), 2 * X11Session::kWidth) << row.window;
        EXPECT_LE(client.height(), 2 * X11Session::kHeight) << row.window;
        Terminate();
    }
}

// --- start-up ---

struct StartCase {
    const char* name;
    const char* settings;
    const char* script;
};

class StartTest : public ManagedWindowTest, public ::testing::WithParamInterface<std::tuple<StartCase, int>> {};

// Each instance starts the program 5 times; the twenty together (four kinds of start, five
// instances each, run side by side) make a hundred starts.
TEST_P(StartTest, EveryStartMapsTheWindowOnceAndItAppears)
{
    const StartCase& c = std::get<0>(GetParam());
    WriteSettings(c.settings);
    Script("s.txt", c.script);
    for (int run = 1; run <= 5; ++run) {
        MapWatch maps(x11->Display());
        program = Spawn({dir + "/velmora", dir + "/s.txt"}, dir + "/log.txt");
        ASSERT_FALSE(FindWindow("^Velmora").empty()) << "run " << run << " never appeared";
        // Whatever follows the map (the script, the window manager's reaction) has had its time.
        Settle();
        EXPECT_EQ(maps.Maps(), 1) << "run " << run;
        Terminate();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Managed, StartTest,
    ::testing::Combine(
        ::testing::Values(StartCase{"Plain", "", ".bc(000080)\r\n"},
                          StartCase{"AllChromeHidden", "[Window]\nHideTitleBar=1\nHideMenuBar=1\nHideFrame=1\n",
                                    ".bc(000080)\r\n"},
                          StartCase{"Topmost", "", ".tm(1)\r\n.bc(000080)\r\n"},
                          StartCase{"Placed", "[Velmora]\nWindow=0,1,-1,-1,-1,-1,30,40,500,400\n", ".wz(50,60,,)\r\n"}),
        ::testing::Range(1, 6)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + "_" + std::to_string(std::get<1>(info.param));
    });

TEST_F(ManagedWindowTest, AFirstStartWithoutSettingsShowsTheTitleBarOnTheScreen)
{
    Start("");
    const std::vector<long> e = FrameExtents(window);
    ASSERT_EQ(e.size(), 4u);
    EXPECT_GT(e[2], e[0]) << "a title bar";
    const QRect client = WindowRect();
    EXPECT_GE(client.top() - e[2], 0);
    EXPECT_GE(client.left() - e[0], 0);
    EXPECT_LE(client.right() + e[1], X11Session::kWidth - 1);
}

// --- chrome ---

TEST_F(ManagedWindowTest, TitleBarAndBorderAreHiddenIndependently)
{
    // What openbox makes of each request: it always draws a border under a title bar, so a
    // hidden border alone only takes the resize handle and resizing away.
    struct Row {
        int title, border;
        bool titleBar, frame, resizable;
    } rows[] = {
        {0, 0, true, true, true},
        {1, 0, false, true, true},
        {0, 1, true, true, false},
        {1, 1, false, false, false},
    };
    for (const Row& row : rows) {
        const std::string options =
            "HideTitleBar=" + std::to_string(row.title) + " HideFrame=" + std::to_string(row.border);
        WriteSettings("[Window]\nHideTitleBar=" + std::to_string(row.title) + "\nHideFrame=" +
                      std::to_string(row.border) + "\n");
        Start("");
        const std::vector<long> e = FrameExtents(window);
        ASSERT_EQ(e.size(), 4u) << options;
        EXPECT_EQ(e[2] > e[3], row.titleBar) << options << ": top " << e[2] << ", bottom " << e[3];
        EXPECT_EQ(e[0] > 0, row.frame) << options << ": left " << e[0];
        const std::string actions = Property(window, "_NET_WM_ALLOWED_ACTIONS");
        EXPECT_EQ(actions.find("_NET_WM_ACTION_RESIZE") != std::string::npos, row.resizable) << options << actions;
        if (row.titleBar && !row.resizable) {
            EXPECT_LT(e[3], 4) << options << ": no resize handle below";
        }
        Terminate();
        EXPECT_NE(Settings().find("HideTitleBar=" + std::to_string(row.title)), std::string::npos);
    }
}

// --- dialogs ---

TEST_F(ManagedWindowTest, DialogsBelongToTheWindowAndStayAboveItWhenItIsOnTop)
{
    // A caption window over the whole screen and on top: a dialog behind it would be modal and
    // out of reach.
    Script("s.txt", ".tm(1)\r\n.bc(000080)\r\n.wz(0,0,1024,768)\r\n");
    Start(dir + "/s.txt");
    ASSERT_TRUE(WaitUntil([&] { return Property(window, "_NET_WM_STATE").find("_NET_WM_STATE_ABOVE") != std::string::npos; }));
    struct Row {
        const char* keys;
        const char* name;
    } rows[] = {
        {"alt+e a", "about"},  {"ctrl+w", "window settings"}, {"ctrl+a", "attributes"},
        {"ctrl+h", "font"},    {"ctrl+s", "serial"},
    };
    const std::string pid = std::to_string(program);
    for (const Row& row : rows) {
        Shell("xdotool windowfocus --sync " + window + " key --delay 40 " + row.keys);
        std::string dialog;
        WaitUntil([&] {
            std::istringstream ids(Shell("xdotool search --onlyvisible --pid " + pid + " --name . 2>/dev/null"));
            // Managed windows only: the menu the keys pass through is a popup the window manager
            // never sees, and may still be visible.
            for (std::string id; std::getline(ids, id);)
                if (id != window && !Property(id, "WM_STATE").empty())
                    dialog = id;
            return !dialog.empty();
        });
        ASSERT_FALSE(dialog.empty()) << row.name << " did not open";
        const std::string owner = Property(dialog, "WM_TRANSIENT_FOR");
        EXPECT_NE(owner.find(Shell("printf '0x%x' " + window)), std::string::npos) << row.name << ": " << owner;
        // openbox offers to minimize any window whatever its hints say; maximizing it takes away
        // from a window of fixed size.
        const std::string actions = Property(dialog, "_NET_WM_ALLOWED_ACTIONS");
        EXPECT_EQ(actions.find("MAXIMIZE"), std::string::npos) << row.name << ": " << actions;
        const std::vector<long> motif = Numbers(Property(dialog, "_MOTIF_WM_HINTS"));
        ASSERT_EQ(motif.size(), 5u) << row.name;
        EXPECT_EQ(motif[1] & (kFuncMinimize | kFuncMaximize), 0) << row.name << " asks for no minimize or maximize";
        EXPECT_EQ(motif[2] & (kDecorMinimize | kDecorMaximize), 0) << row.name;
        // The stacking order lists the bottom first: the dialog's frame comes after the window's.
        const std::string order = Shell("xprop -root _NET_CLIENT_LIST_STACKING");
        const std::vector<long> clients = Numbers(order);
        const auto position = [&](const std::string& id) {
            for (std::size_t i = 0; i < clients.size(); ++i)
                if (clients[i] == std::stol(id))
                    return static_cast<long>(i);
            return -1L;
        };
        EXPECT_GT(position(dialog), position(window)) << row.name << ": " << order;
        Shell("xdotool windowfocus --sync " + dialog + " key Escape");
        EXPECT_TRUE(WaitUntil([&] { return Shell("xdotool search --onlyvisible --pid " + pid + " --name . 2>/dev/null")
                                               .find(dialog) == std::string::npos; }))
            << row.name << " did not close";
    }
}

TEST_F(ManagedWindowTest, AStartUpMessageBoxBelongsToTheWindowAndASignalThenClosesCleanly)
{
    program = Spawn({dir + "/velmora", dir + "/missing.txt"}, dir + "/log.txt");
    const std::string box = FindWindow("^Velmora$");
    ASSERT_FALSE(box.empty());
    // The main window is not shown yet: the box's owner is known by its title.
    const std::vector<long> owner = Numbers(Property(box, "WM_TRANSIENT_FOR"));
    ASSERT_EQ(owner.size(), 1u) << Property(box, "WM_TRANSIENT_FOR");
    EXPECT_NE(Property(std::to_string(owner[0]), "WM_NAME").find("\"Velmora ["), std::string::npos)
        << Property(std::to_string(owner[0]), "WM_NAME");
    const std::string actions = Property(box, "_NET_WM_ALLOWED_ACTIONS");
    EXPECT_EQ(actions.find("MAXIMIZE"), std::string::npos) << actions;
    // The box is still up: the program must close as on the exit command, settings written.
    Terminate();
    EXPECT_NE(Settings().find("Version=2.1(32)"), std::string::npos);
}

// --- sizes ---

TEST_F(ManagedWindowTest, ScriptSizesAreBoundedAndAnEmptySizeIsNotTheEnd)
{
    Script("s.txt", ".bc(000080)\r\n");
    Start(dir + "/s.txt");
    // One placement at a time, each sent once the one before has reached the screen.
    struct Step {
        const char* line;
        std::function<bool(const QRect&)> reached;
    } steps[] = {
        {".wz(0,0,0,0)", [](const QRect& r) { return r.width() <= 2; }},
        {".wz(10,20,,)", [](const QRect& r) { return r.left() == 10 && r.width() <= 2; }},
        {".wz(0,0,99999,99999)",
         [](const QRect& r) { return r.width() > X11Session::kWidth && r.width() <= 2 * X11Session::kWidth &&
                                     r.height() <= 2 * X11Session::kHeight; }},
        // The numbers place the page; the menu bar sits above it in the window.
        {".wz(40,50,300,200)",
         [](const QRect& r) { return r.left() == 40 && r.bottom() == 50 + 200 - 1 && r.width() == 300 && r.top() < 50; }},
    };
    for (const Step& step : steps) {
        ASSERT_EQ(std::system(("'" VELMORA_SEND "' --timeout 60000 '" + std::string(step.line) + "'").c_str()), 0) << step.line;
        QRect r;
        EXPECT_TRUE(WaitUntil([&] { return step.reached(r = WindowRect()); }))
            << step.line << ": the window is at " << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
    }
    EXPECT_GT(CountAtLeast(kNavy, QRect(40, 50, 300, 200), 300 * 199), 300 * 199) << "and it shows its page";
    EXPECT_EQ(WaitExit(program, 0ms), -1) << "still running";
    Terminate();
}

} // namespace
