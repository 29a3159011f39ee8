// The real program under a private X server, driven as a user would drive it (xdotool), judged
// by what the screen shows and what the settings file holds afterwards.
#include "DesktopTest.h"

#include <arpa/inet.h>
#include <csignal>
#include <fstream>
#include <netinet/in.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace e2e;

// What users run: a desktop with a window manager.
class ProgramTest : public WindowManagerTest {};
// The shape path needs a screen without a compositor; a bare server is the plainest such screen.
class ShapedWindowTest : public BareScreenTest {};

// The top byte is zero, so a grabbed pixel has to be masked with 0xFFFFFF before it can equal one
// of these, as ViewTop does.
constexpr QRgb kYellow = 0xFFFF00;
constexpr QRgb kNavy = 0x000080;
// The top of the caption surface: the first row under the menu bar in the background colour.
int ViewTop(const QImage& screen, const QRect& area, QRgb background)
{
    // Walks down a single column, five pixels in from the area's last one, and stops at the first
    // row whose pixel there has the wanted colour.
    for (int y = area.top(); y <= area.bottom(); ++y)
        if ((screen.pixel(area.right() - 5, y) & 0xFFFFFF) == background)
            return y;
    // Without a match the result is the area's own top, which a match in the first row would give
    // too. A caller must know beforehand that the colour is on the screen.
    return area.top();
}

} // namespace

// The script only sets colours and a font size, so yellow can come from nowhere but the typed
// text. The settings are read after the process has ended, when nothing can still change the file.
TEST_F(ProgramTest, TypedLinesShowAndTheFirstExitWritesTheSettings)
{
    Script("start.txt", ".bc(000080)\r\n.tc(ffff00)\r\n.fs(0,40)\r\n");
    Start(dir + "/start.txt");
    const QRect area = WindowRect();
    EXPECT_GT(CountAtLeast(kNavy, area, 10000), 10000);
    // The zero count is the baseline that makes the later yellow pixels proof of the typed line.
    EXPECT_EQ(Count(Screen(), kYellow, area), 0);

    Keys("alt+e k");                   // keyboard input on
    // With --sync, xdotool types only once the window has the focus; keys sent earlier could go
    // elsewhere. The delay leaves 30 ms between keystrokes.
    Shell("xdotool windowfocus --sync " + window + " type --delay 30 Hello");
    Keys("Return");
    EXPECT_GT(CountAtLeast(kYellow, area, 100), 100) << "the typed line is on the page";

    Keys("alt+e x");                   // the exit command
    ASSERT_EQ(WaitExit(program, kExitLimit), 0);
    const std::string ini = Settings();
    // Each string is searched for separately, so the list says nothing about the order of the
    // entries or which section a key belongs to.
    for (const char* expected : {"[Velmora]", "Version=2.1(32)", "Window=", "[Window]", "HideTitleBar=0",
                                 "HideMenuBar=0", "HideFrame=0", "NoScreenSave=1", "[FontHorz]", "Height=40",
                                 "[FontVert]", "[Serial]"})
        EXPECT_NE(ini.find(expected), std::string::npos) << expected << " in\n" << ini;
    EXPECT_EQ(ini.find("[Plugin]"), std::string::npos);
    EXPECT_EQ(ini.find("DdeServiceName"), std::string::npos);
}

// A, B and C are separated by a wait for a click and a timed wait, so the row each letter would
// land in tells how far the script has run.
TEST_F(ProgramTest, AClickEndsAWaitAndStopDropsTheRest)
{
    Script("wait.txt", ".bc(000080)\r\n.tc(ffff00)\r\nA\r\n.wm\r\nB\r\n.ws(60000)\r\nC\r\n");
    Start(dir + "/wait.txt");
    const QRect area = WindowRect();
    ASSERT_GT(CountAtLeast(kNavy, area, 10000), 10000) << "the page is painted";
    const int top = ViewTop(Screen(), area, kNavy);
    // Rows are taken as 24 pixels high, the script setting no font size. With top at 50, A covers
    // 50 to 73, this row 74 to 97 and the third 98 to 121.
    const QRect secondRow(area.left(), top + 24, 300, 24);
    EXPECT_EQ(Count(Screen(), kYellow, secondRow), 0) << "B waits for the click";
    Shell("xdotool mousemove --window " + window + " 300 300 click 1");
    Settle();
    EXPECT_GT(CountAtLeast(kYellow, secondRow, 10), 10) << "B after the click";
    // Stop arrives while the 60000 wait still holds C back. The click after it gives a script that
    // was still running a chance to go on, so an empty third row means more than that nobody
    // clicked.
    Keys("ctrl+q");
    Shell("xdotool mousemove --window " + window + " 300 300 click 1");
    Settle();
    const QRect thirdRow(area.left(), top + 48, 300, 24);
    EXPECT_EQ(Count(Screen(), kYellow, thirdRow), 0) << "C was dropped by stop";
    kill(program, SIGTERM);
    EXPECT_EQ(WaitExit(program, kExitLimit), 0);
    EXPECT_NE(Settings().find("Version=2.1(32)"), std::string::npos) << "SIGTERM closes like the exit command";
}

TEST_F(ProgramTest, DraggingMovesTheWindow)
{
    Start("");
    const QRect before = WindowRect();
    // Press, move and release go in one xdotool run. Both positions are relative to the window, so
    // the pointer travels 260 - 200 = 60 across and 230 - 200 = 30 down.
    Shell("xdotool mousemove --window " + window + " 200 200 mousedown 1 mousemove --window " + window +
        " 260 230 mouseup 1");
    Settle();
    const QRect after = WindowRect();
    // Only the difference is compared, so it doesn't matter where the window manager first put the
    // window.
    EXPECT_EQ(after.topLeft() - before.topLeft(), QPoint(60, 30));
}

TEST_F(ShapedWindowTest, TransparentPageOfABareWindowShowsOnlyTheText)
{
    // With title bar, menu bar and frame hidden, the page is all that is left of the window.
    WriteSettings("[Window]\nHideTitleBar=1\nHideMenuBar=1\nHideFrame=1\n");
    Script("tp.txt", ".bc(000080)\r\n.tp(1)\r\n.tc(ffff00)\r\n.fs(0,48)\r\nXX\r\n");
    Start(dir + "/tp.txt");
    // The text is checked before the background: on a screen where the page was not yet drawn, a
    // zero count of navy would prove nothing.
    EXPECT_GT(CountAtLeast(kYellow, QRect(), 200), 200) << "the text shows";
    const QImage screen = Screen();
    EXPECT_EQ(Count(screen, kNavy), 0) << "the background colour is nowhere on the screen";
}

TEST_F(ProgramTest, AMissingScriptIsReportedAndTheProgramRunsOn)
{
    // Several kinds of bad value at once: words where numbers belong, an empty face name and a
    // negative baud rate. The program has to start in spite of them.
    WriteSettings("[Velmora]\nWindow=junk\n[Window]\nHideTitleBar=abc\n"
                                            "[FontHorz]\nHeight=x\nFaceName=\n[Serial]\nBaudRate=-7\n");
    // The quotes and the space are part of the file name, and no such file was written.
    program = Spawn({dir + "/velmora", dir + "/\"quoted path.txt\""}, dir + "/log.txt");
    // The message box comes first; answering it lets the program go on with an empty page.
    const std::string box = FindWindow("^Velmora$");
    // The pattern is anchored at both ends, so it matches the bare title of the box and not the
    // main window, whose title goes on with the service name in brackets.
    ASSERT_FALSE(box.empty());
    std::this_thread::sleep_for(500ms);
    Shell("xdotool windowfocus --sync " + box + " key Return");
    window = FindWindow("^Velmora \\[VELMORA\\]$");
    ASSERT_FALSE(window.empty());
    Settle();
    // A zero limit asks once without waiting, and -1 means the process has not ended.
    EXPECT_EQ(WaitExit(program, 0ms), -1) << "still running";
    kill(program, SIGTERM);
    EXPECT_EQ(WaitExit(program, kExitLimit), 0);
}

// The name is spelled caption1 in the settings, and Caption1 and CAPTION1 when sending. All must
// reach the same program, so case may not matter in the lookup.
TEST_F(ProgramTest, CommandServiceTextShowsAndASecondCopyRunsWithoutIt)
{
    WriteSettings("[Velmora]\nDdeServiceName=caption1\n");
    Script("start.txt", ".bc(000080)\r\n.tc(ffff00)\r\n.fs(0,40)\r\n");
    program = Spawn({dir + "/velmora", dir + "/start.txt"}, dir + "/log.txt");
    window = FindWindow("^Velmora \\[CAPTION1\\]$");
    ASSERT_FALSE(window.empty()) << "titled with the upper-case service name";
    Settle();
    const QRect area = WindowRect();
    EXPECT_EQ(Count(Screen(), kYellow, area), 0);
    EXPECT_EQ(std::system("\'" VELMORA_SEND "\' --timeout 60000 --service Caption1 --raw '[Data(Hello)]'"), 0);
    Settle();
    EXPECT_GT(CountAtLeast(kYellow, area, 100), 100) << "the sent line is on the page";

    // A second copy (a program file of another name would have other settings; this one shares them).
    const pid_t second = Spawn({dir + "/velmora"}, dir + "/log2.txt");
    EXPECT_FALSE(FindWindow("^Velmora$").empty()) << "the second copy reports the duplicate and its title has no service name";
    kill(second, SIGTERM);
    // Any exit status will do for the second copy; only -1, still running, fails.
    EXPECT_NE(WaitExit(second, kExitLimit), -1);
    // Sent after the second copy has gone, so this also shows that its exit did not take the first
    // copy's name away.
    EXPECT_EQ(std::system("\'" VELMORA_SEND "\' --timeout 60000 --service CAPTION1 --raw '[Data(still the first)]'"), 0)
        << "the first copy keeps serving";
    kill(program, SIGTERM);
    EXPECT_EQ(WaitExit(program, kExitLimit), 0);
    EXPECT_NE(std::system("\'" VELMORA_SEND "\' --service CAPTION1 x 2>/dev/null"), 0) << "withdrawn at exit";
}

TEST_F(ProgramTest, AnEmptyServiceNameRegistersNothing)
{
    WriteSettings("[Velmora]\nDdeServiceName=\n");
    Start("");
    // VELMORA is the name in the title when the settings give none, as the missing-script test
    // expects. A key that is present but empty must not fall back to it.
    EXPECT_NE(std::system("\'" VELMORA_SEND "\' --service VELMORA x 2>/dev/null"), 0);
}

namespace {
// Binding with port 0, left by the zeroed address, makes the kernel pick an unused port, and
// getsockname reads back which one. The socket is closed so that the program can bind the port
// itself.
int FreePort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    // getsockname reads this as the size of the buffer and then overwrites it, so it must be set
    // before the call.
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    close(fd);
    return ntohs(addr.sin_port);
}

// Retries because the server may start listening only some time after the dialog is answered: 100
// tries, 100 ms apart, make about ten seconds. The caller owns the returned descriptor; after -1
// there is nothing to close.
int Connect(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int i = 0; i < 100; ++i) {
        if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)
            return fd;
        std::this_thread::sleep_for(100ms);
    }
    close(fd);
    return -1;
}
} // namespace

TEST_F(ProgramTest, ChatLinesFromTheParlorPluginBecomeCaptions)
{
    // The module has to lie beside the program before Start.
    ASSERT_EQ(std::system(("cp '" PARLOR_MODULE "' '" + dir + "/Parlor.so'").c_str()), 0);
    const int port = FreePort();
    // The port must be known before the program starts, since it is handed over through the
    // settings file.
    WriteSettings("[Parlor]\nPort=" + std::to_string(port) + "\n");
    Script("start.txt", ".bc(000080)\r\n.tc(ffff00)\r\n.fs(0,40)\r\n");
    Start(dir + "/start.txt");
    const QRect area = WindowRect();

    Shell("xdotool windowfocus --sync " + window + " key alt+e l"); // "Parlorから読み込む(&L)"
    const std::string dialog = FindWindow("ﾎﾟｰﾄ番号の設定");
    ASSERT_FALSE(dialog.empty()) << "the port dialog asks first";
    std::this_thread::sleep_for(300ms);
    Shell("xdotool windowfocus --sync " + dialog + " key Return");

    const int client = Connect(port);
    ASSERT_GE(client, 0) << "the chat server listens on the configured port";
    // A second client serves as witness: it sends nothing and shows what the server passes on to
    // others.
    const int other = Connect(port);
    ASSERT_GE(other, 0);
    Settle();
    char buffer[4096];
    // Emptying the socket here leaves only later traffic for the next read. MSG_DONTWAIT keeps the
    // call from blocking if nothing has come.
    recv(other, buffer, sizeof buffer, MSG_DONTWAIT); // its greeting and the join notices
    const char line[] = "Hello from chat\r\n";
    // One is taken off sizeof to leave out the terminating NUL: 15 characters and CR LF make 17
    // bytes.
    ASSERT_EQ(send(client, line, sizeof line - 1, 0), static_cast<ssize_t>(sizeof line - 1));
    Settle();
    EXPECT_GT(CountAtLeast(kYellow, area, 100), 100) << "the chat line is on the page";
    const ssize_t got = recv(other, buffer, sizeof buffer - 1, MSG_DONTWAIT);
    // recv gives -1 when nothing has arrived. Stopping here keeps that from being cast to a huge
    // length for the string below.
    ASSERT_GT(got, 0);
    EXPECT_NE(std::string(buffer, static_cast<std::size_t>(got)).find("Hello from chat\r\n"), std::string::npos)
        << "the other client gets the line";

    // A command is answered to its sender and never becomes a caption.
    recv(client, buffer, sizeof buffer, MSG_DONTWAIT);
    const char name[] = "/Name Taro\r\n";
    send(client, name, sizeof name - 1, 0);
    Settle();
    const ssize_t reply = recv(client, buffer, sizeof buffer - 1, MSG_DONTWAIT);
    ASSERT_GT(reply, 0);
    EXPECT_NE(std::string(buffer, static_cast<std::size_t>(reply)).find("Taro"), std::string::npos);

    // The page turns red only if the second command is still carried out after the load before it.
    const char load[] = ".ld(/etc/passwd)\r\n.bc(ff0000)\r\n";
    send(client, load, sizeof load - 1, 0);
    Settle();
    EXPECT_GT(CountAtLeast(0xFF0000, area, 10000), 10000) << "dot-commands from chat run, loads are dropped";

    // The clients are closed only after the exit has been checked, so open connections must not
    // hold the program up.
    Keys("alt+e x"); // both clients still connected
    ASSERT_EQ(WaitExit(program, kExitLimit), 0);
    close(client);
    close(other);
    EXPECT_NE(Settings().find("Port=" + std::to_string(port)), std::string::npos) << "the plugin wrote its settings";
}

// A pseudo-terminal stands in for the serial device: the program opens the slave side by its path,
// and what the test writes to the master arrives there as input.
TEST_F(ProgramTest, SerialLinesFromAMappedDeviceBecomeCaptions)
{
    int master = -1;
    int slave = -1;
    char name[256] = {};
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    // ComPort=0 goes with the COM1 entry, so the port setting counts from zero.
    WriteSettings("[Serial]\nCOM1=" + std::string(name) + "\nComPort=0\n");
    Script("start.txt", ".bc(000080)\r\n.tc(ffff00)\r\n.fs(0,40)\r\n");
    Start(dir + "/start.txt");
    const QRect area = WindowRect();
    Keys("alt+e s"); // "ｼﾘｱﾙﾎﾟｰﾄから読み込む(&S)"
    const char text[] = "Hello serial\r\n";
    ASSERT_EQ(write(master, text, sizeof text - 1), static_cast<ssize_t>(sizeof text - 1));
    Settle();
    EXPECT_GT(CountAtLeast(kYellow, area, 100), 100) << "the device's line is on the page";
    kill(program, SIGTERM);
    EXPECT_EQ(WaitExit(program, kExitLimit), 0);
    EXPECT_NE(Settings().find("COM1=" + std::string(name)), std::string::npos) << "the mapping is kept";
    close(master);
    close(slave);
}

TEST_F(ProgramTest, SendingJapaneseFromAShellPutsACaptionOnTheScreen)
{
    Script("start.txt", ".bc(000080)\r\n.tc(ffff00)\r\n.fs(0,40)\r\n");
    Start(dir + "/start.txt");
    const QRect area = WindowRect();
    // No service is named, so the line must reach the program under its default name.
    EXPECT_EQ(std::system("'" VELMORA_SEND "' --timeout 60000 'こんにちは'"), 0);
    Settle();
    EXPECT_GT(CountAtLeast(kYellow, area, 100), 100);

    // A copy under another service name serves too.
    const std::string other = dir + "/other";
    // The second copy gets a directory of its own, and with it its own velmora.ini.
    ASSERT_EQ(mkdir(other.c_str(), 0700), 0);
    ASSERT_EQ(std::system(("cp '" VELMORA_BINARY "' '" + other + "/velmora'").c_str()), 0);
    // The stream is a temporary: it is flushed and closed at the end of this statement, before the
    // copy starts and reads the file.
    std::ofstream(other + "/velmora.ini") << "[Velmora]\nDdeServiceName=Other\n";
    const pid_t second = Spawn({other + "/velmora"}, other + "/log.txt");
    EXPECT_FALSE(FindWindow("^Velmora \\[OTHER\\]$").empty());
    EXPECT_EQ(std::system("'" VELMORA_SEND "' --timeout 60000 --service other x"), 0);
    // Sent with both copies running: the default name must still be answered.
    EXPECT_EQ(std::system("'" VELMORA_SEND "' --timeout 60000 y"), 0);
    kill(second, SIGTERM);
    EXPECT_EQ(WaitExit(second, kExitLimit), 0);
}

TEST_F(ProgramTest, LoadingADeviceOrAFifoIsReportedAndTheProgramServesOn)
{
    const std::string fifo = dir + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    Script("start.txt", ".bc(000080)\r\n.tc(ffff00)\r\n.fs(0,40)\r\n");
    Start(dir + "/start.txt");
    const QRect area = WindowRect();
    // /dev/zero never comes to an end, and opening a FIFO for reading normally blocks until a
    // writer appears. A plain read of either would hang the program.
    for (const std::string& target : {std::string("/dev/zero"), fifo}) {
        ASSERT_EQ(std::system(("'" VELMORA_SEND "' --timeout 60000 '.ld(" + target + ")'").c_str()), 0) << target;
        // The "cannot open" box; while it is up the program is alive and answering.
        std::string box = Shell("timeout 20 xdotool search --sync --onlyvisible --name '^Velmora$' | head -1");
        ASSERT_FALSE(box.empty()) << target;
        // Drops the newline after the window id, which would otherwise split the next shell
        // command in two.
        box.pop_back();
        // Answered until it goes: a key sent before the box has the focus is lost.
        bool gone = false;
        // Each attempt waits 300 ms, sends Return and then looks up to ten times, 100 ms apart, so
        // twenty attempts take at least 26 seconds before giving up.
        for (int attempt = 0; attempt < 20 && !gone; ++attempt) {
            std::this_thread::sleep_for(300ms);
            Shell("xdotool windowfocus --sync " + box + " key Return 2>/dev/null");
            for (int i = 0; i < 10 && !gone; ++i) {
                // The search prints no id when no such window is visible, so empty output means
                // the box is gone.
                gone = Shell("xdotool search --onlyvisible --name '^Velmora$' 2>/dev/null").empty();
                if (!gone)
                    std::this_thread::sleep_for(100ms);
            }
        }
        // The box must be gone before the next target, or the next search would find this one
        // again.
        ASSERT_TRUE(gone) << target;
        ASSERT_EQ(WaitExit(program, 0ms), -1) << target;
    }
    EXPECT_EQ(std::system("'" VELMORA_SEND "' --timeout 60000 Hello"), 0);
    EXPECT_GT(CountAtLeast(kYellow, area, 100), 100) << "the service still serves and the page still paints";
    kill(program, SIGTERM);
    EXPECT_EQ(WaitExit(program, kExitLimit), 0);
}
