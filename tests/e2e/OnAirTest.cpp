// An operator on air, under a window manager: the stop key while a script is held, the title
// and the box of a copy whose command service cannot run, and the keyboard way into the menu
// when the menu bar is hidden.
#include "DesktopTest.h"

#include <csignal>
#include <sstream>

namespace {

using namespace e2e;

class OnAirTest : public WindowManagerTest {};
// Openbox takes Alt+Space for its own window menu; on a screen without one the key reaches us.
class BareOnAirTest : public BareScreenTest {};

constexpr QRgb kYellow = 0xFFFF00;
constexpr QRgb kNavy = 0x000080;
constexpr QRgb kMagenta = 0xFF00FF;

const char kStart[] = ".bc(000080)\r\n.tc(ffff00)\r\n.fs(0,40)\r\n";

int Send(const std::string& arguments)
{
    // A loaded machine may keep the program busy past the default wait; a later option wins.
    return std::system(("'" VELMORA_SEND "' --timeout 60000 " + arguments).c_str());
}

// Titles of the visible windows of one process.
std::vector<std::string> WindowTitles(pid_t pid)
{
    std::vector<std::string> titles;
    std::istringstream ids(Shell("xdotool search --onlyvisible --pid " + std::to_string(pid) + " 2>/dev/null"));
    for (std::string id; std::getline(ids, id);) {
        std::string title = Shell("xdotool getwindowname " + id + " 2>/dev/null");
        while (!title.empty() && title.back() == '\n')
            title.pop_back();
        titles.push_back(title);
    }
    return titles;
}

// Presses keys that open a menu in the program's window and waits until the menu shows, so that
// the next key goes to the menu however slow the machine is.
bool OpenMenu(pid_t pid, const std::string& window, const std::string& keys)
{
    const std::size_t before = WindowTitles(pid).size();
    Shell("xdotool windowfocus --sync " + window + " key " + keys);
    return WaitUntil([&] { return WindowTitles(pid).size() > before; }, 20s);
}

// Chooses an item of the menu that keys open by its mnemonic, and waits until the menu is gone.
bool ChooseItem(pid_t pid, const std::string& window, const std::string& keys, const std::string& item)
{
    const std::size_t before = WindowTitles(pid).size();
    if (!OpenMenu(pid, window, keys))
        return false;
    Shell("xdotool key " + item);
    return WaitUntil([&] { return WindowTitles(pid).size() == before; }, 20s);
}

} // namespace

// Ctrl+Q stops a script held in a wait even when the stop item was last shown disabled (the menu
// was opened with an empty queue), and the key types nothing: a dot-command typed right after it
// runs as typed.
TEST_F(OnAirTest, TheStopKeyStopsAHeldScriptAndTypesNothing)
{
    Script("start.txt", kStart);
    Start(dir + "/start.txt");
    const QRect area = WindowRect();
    ASSERT_GT(CountAtLeast(kNavy, area, 10000), 10000);
    // The menu opened and closed with nothing queued, then keyboard input on.
    ASSERT_TRUE(ChooseItem(program, window, "alt+e", "Escape"));
    Keys("Escape");
    ASSERT_TRUE(ChooseItem(program, window, "alt+e", "k"));
    ASSERT_EQ(Send("held '.ws(60000)' X"), 0);
    ASSERT_GT(CountAtLeast(kYellow, area, 100), 100) << "held is on the page, X waits";

    Keys("ctrl+q");
    Shell("xdotool windowfocus --sync " + window + " type --delay 30 '.bc(ff00ff)'");
    Keys("Return");
    EXPECT_GT(CountAtLeast(kMagenta, area, 10000), 10000)
        << "the typed command ran: the script was stopped and nothing was typed before it";
}

// A second copy started while the first is stopped (so it neither answers the probe nor lets go of
// the name) serves nothing: its title must not name the service, and a box says why. Once the
// first goes on, it still serves.
TEST_F(OnAirTest, TheTitleNamesOnlyAServiceThatRuns)
{
    Start("");
    ASSERT_FALSE(FindWindow("^Velmora \\[VELMORA\\]$").empty()) << "the first copy serves";
    ASSERT_EQ(kill(program, SIGSTOP), 0);
    const pid_t second = Spawn({dir + "/velmora"}, dir + "/log2.txt");
    std::vector<std::string> titles;
    EXPECT_TRUE(WaitUntil([&] {
        titles = WindowTitles(second);
        return titles.size() >= 2;
    })) << "the second copy shows its window and a box";
    for (const std::string& title : titles)
        EXPECT_EQ(title, "Velmora") << "no service name in the title of a copy without the service";
    Shell("xdotool key Return"); // the box has the focus
    EXPECT_TRUE(WaitUntil([&] { return WindowTitles(second).size() == 1; })) << "the box was answered";

    ASSERT_EQ(kill(program, SIGCONT), 0);
    EXPECT_EQ(Send("--timeout 10000 'still served'"), 0) << "the first copy serves again";
    kill(second, SIGTERM);
    EXPECT_NE(WaitExit(second, kExitLimit), -1);
}

// With the menu bar hidden, the keys that open the system menu open the popup that stands in for
// it; its items work from the keyboard.
TEST_F(OnAirTest, MenuKeysOpenThePopupWhenTheMenuBarIsHidden)
{
    WriteSettings("[Window]\nHideMenuBar=1\n");
    Script("start.txt", kStart);
    Start(dir + "/start.txt");
    const QRect area = WindowRect();
    ASSERT_GT(CountAtLeast(kNavy, area, 10000), 10000);
    ASSERT_TRUE(ChooseItem(program, window, "Menu", "k")) << "Menu opens the popup"; // keyboard input on
    Shell("xdotool windowfocus --sync " + window + " type --delay 30 '.bc(ff00ff)'");
    Keys("Return");
    EXPECT_GT(CountAtLeast(kMagenta, area, 10000), 10000) << "Menu opened the popup";

    ASSERT_TRUE(ChooseItem(program, window, "shift+F10", "k")) << "Shift+F10 opens the popup"; // off again
    Shell("xdotool windowfocus --sync " + window + " type --delay 30 ZZZ");
    Keys("Return");
    Settle();
    EXPECT_EQ(Count(Screen(), kYellow, area), 0) << "keyboard input is off: nothing was typed";
}

TEST_F(BareOnAirTest, AltSpaceOpensThePopupWhenTheMenuBarIsHidden)
{
    WriteSettings("[Window]\nHideMenuBar=1\n");
    Script("start.txt", kStart);
    Start(dir + "/start.txt");
    const QRect area = WindowRect();
    ASSERT_GT(CountAtLeast(kNavy, area, 10000), 10000);
    ASSERT_TRUE(ChooseItem(program, window, "alt+space", "k")) << "Alt+Space opens the popup";
    Shell("xdotool windowfocus --sync " + window + " type --delay 30 '.bc(ff00ff)'");
    Keys("Return");
    EXPECT_GT(CountAtLeast(kMagenta, area, 10000), 10000) << "Alt+Space opened the popup";
}
