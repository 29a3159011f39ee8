// The real program under a private X server, driven as a user would drive it (xdotool), judged
// by what the screen shows and what the settings file holds afterwards.
#include <QImage>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;

std::string Shell(const std::string& command)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return out;
    std::array<char, 512> buffer{};
    while (fgets(buffer.data(), buffer.size(), pipe))
        out += buffer.data();
    pclose(pipe);
    return out;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

pid_t Spawn(const std::vector<std::string>& args, const std::string& logFile)
{
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
        }
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

// Waits for the child to end; -1 when it is still running at the deadline.
int WaitExit(pid_t pid, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(50ms);
    }
    return -1;
}

class ProgramTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const std::string fd = std::to_string(fds[1]);
        s_xvfb = fork();
        if (s_xvfb == 0) {
            close(fds[0]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        char buffer[16] = {};
        const ssize_t n = read(fds[0], buffer, sizeof buffer - 1);
        close(fds[0]);
        ASSERT_GT(n, 0) << "Xvfb did not start";
        s_display = ":" + std::string(buffer, static_cast<std::size_t>(n - (buffer[n - 1] == '\n' ? 1 : 0)));
        setenv("DISPLAY", s_display.c_str(), 1);
        unsetenv("QT_QPA_PLATFORM");
    }
    static void TearDownTestSuite()
    {
        if (s_xvfb > 0) {
            kill(s_xvfb, SIGTERM);
            waitpid(s_xvfb, nullptr, 0);
        }
    }

    void SetUp() override
    {
        char tmpl[] = "/tmp/velmora-e2e-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        // A program directory of its own: its settings file starts fresh beside it.
        ASSERT_EQ(std::system(("cp '" VELMORA_BINARY "' '" + dir + "/velmora'").c_str()), 0);
        // Each test's programs and clients meet in a runtime folder of their own.
        const std::string run = dir + "/run";
        ASSERT_EQ(mkdir(run.c_str(), 0700), 0);
        setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
    }
    void TearDown() override
    {
        if (program > 0 && WaitExit(program, 0ms) == -1) {
            kill(program, SIGKILL);
            waitpid(program, nullptr, 0);
        }
        std::system(("rm -rf '" + dir + "'").c_str());
    }

    void Script(const std::string& name, const std::string& bytes) { std::ofstream(dir + "/" + name, std::ios::binary) << bytes; }
    void Start(const std::string& argument)
    {
        std::vector<std::string> args{dir + "/velmora"};
        if (!argument.empty())
            args.push_back(argument);
        program = Spawn(args, dir + "/log.txt");
        window = Shell("timeout 20 xdotool search --sync --onlyvisible --name '^Velmora' 2>/dev/null | head -1");
        while (!window.empty() && window.back() == '\n')
            window.pop_back();
        ASSERT_FALSE(window.empty()) << ReadFile(dir + "/log.txt");
        Settle();
    }
    // The engine ticks every 100 ms; a few ticks and a paint.
    void Settle() { std::this_thread::sleep_for(700ms); }
    // Keys go to the focused window through the XTEST extension, as a real keyboard's would.
    void Keys(const std::string& keys)
    {
        Shell("xdotool windowfocus --sync " + window + " key --delay 40 " + keys);
        Settle();
    }
    // The top of the caption surface: the first row under the menu bar in the background colour.
    int ViewTop(const QImage& screen, const QRect& area, QRgb background)
    {
        for (int y = area.top(); y <= area.bottom(); ++y)
            if ((screen.pixel(area.right() - 5, y) & 0xFFFFFF) == background)
                return y;
        return area.top();
    }
    QImage Screen()
    {
        const std::string file = dir + "/screen.png";
        Shell("'" SCREEN_GRAB "' '" + file + "'");
        return QImage(QString::fromStdString(file)).convertToFormat(QImage::Format_RGB32);
    }
    // The screen's count of a colour once it exceeds min, polling for a while: a slow machine may
    // take longer than one settle to start, render and paint.
    int CountAtLeast(QRgb color, QRect area, int min)
    {
        int n = 0;
        for (int attempt = 0; attempt < 30; ++attempt) {
            n = Count(Screen(), color, area);
            if (n > min)
                break;
            std::this_thread::sleep_for(300ms);
        }
        return n;
    }
    static int Count(const QImage& image, QRgb color, QRect area = QRect())
    {
        if (area.isNull())
            area = image.rect();
        int n = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                n += (image.pixel(x, y) & 0xFFFFFF) == (color & 0xFFFFFF);
        return n;
    }
    QRect WindowRect()
    {
        int x = 0, y = 0, w = 0, h = 0;
        std::istringstream in(Shell("xdotool getwindowgeometry --shell " + window));
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("X=", 0) == 0) x = std::stoi(line.substr(2));
            if (line.rfind("Y=", 0) == 0) y = std::stoi(line.substr(2));
            if (line.rfind("WIDTH=", 0) == 0) w = std::stoi(line.substr(6));
            if (line.rfind("HEIGHT=", 0) == 0) h = std::stoi(line.substr(7));
        }
        return QRect(x, y, w, h);
    }
    std::string Settings() { return ReadFile(dir + "/velmora.ini"); }

    static inline pid_t s_xvfb = -1;
    static inline std::string s_display;
    std::string dir;
    pid_t program = -1;
    std::string window;
};

constexpr QRgb kYellow = 0xFFFF00;
constexpr QRgb kNavy = 0x000080;

} // namespace

TEST_F(ProgramTest, TypedLinesShowAndTheFirstExitWritesTheSettings)
{
    Script("start.txt", ".bc(000080)\r\n.tc(ffff00)\r\n.fs(0,40)\r\n");
    Start(dir + "/start.txt");
    const QRect area = WindowRect();
    EXPECT_GT(CountAtLeast(kNavy, area, 10000), 10000);
    EXPECT_EQ(Count(Screen(), kYellow, area), 0);

    Keys("alt+e k");                   // keyboard input on
    Shell("xdotool windowfocus --sync " + window + " type --delay 30 Hello");
    Keys("Return");
    EXPECT_GT(CountAtLeast(kYellow, area, 100), 100) << "the typed line is on the page";

    Keys("alt+e x");                   // the exit command
    ASSERT_EQ(WaitExit(program, 10s), 0);
    const std::string ini = Settings();
    for (const char* expected : {"[Velmora]", "Version=2.1(32)", "Window=", "[Window]", "HideTitleBar=0",
                                 "HideMenuBar=0", "HideFrame=0", "NoScreenSave=1", "[FontHorz]", "Height=40",
                                 "[FontVert]", "[Serial]"})
        EXPECT_NE(ini.find(expected), std::string::npos) << expected << " in\n" << ini;
    EXPECT_EQ(ini.find("[Plugin]"), std::string::npos);
    EXPECT_EQ(ini.find("DdeServiceName"), std::string::npos);
}

TEST_F(ProgramTest, AClickEndsAWaitAndStopDropsTheRest)
{
    Script("wait.txt", ".bc(000080)\r\n.tc(ffff00)\r\nA\r\n.wm\r\nB\r\n.ws(60000)\r\nC\r\n");
    Start(dir + "/wait.txt");
    const QRect area = WindowRect();
    ASSERT_GT(CountAtLeast(kNavy, area, 10000), 10000) << "the page is painted";
    const int top = ViewTop(Screen(), area, kNavy);
    const QRect secondRow(area.left(), top + 24, 300, 24);
    EXPECT_EQ(Count(Screen(), kYellow, secondRow), 0) << "B waits for the click";
    Shell("xdotool mousemove --window " + window + " 300 300 click 1");
    Settle();
    EXPECT_GT(CountAtLeast(kYellow, secondRow, 10), 10) << "B after the click";
    Keys("ctrl+q");
    Shell("xdotool mousemove --window " + window + " 300 300 click 1");
    Settle();
    const QRect thirdRow(area.left(), top + 48, 300, 24);
    EXPECT_EQ(Count(Screen(), kYellow, thirdRow), 0) << "C was dropped by stop";
    kill(program, SIGTERM);
    EXPECT_EQ(WaitExit(program, 10s), 0);
    EXPECT_NE(Settings().find("Version=2.1(32)"), std::string::npos) << "SIGTERM closes like the exit command";
}

TEST_F(ProgramTest, DraggingMovesTheWindow)
{
    Start("");
    const QRect before = WindowRect();
    Shell("xdotool mousemove --window " + window + " 200 200 mousedown 1 mousemove --window " + window +
        " 260 230 mouseup 1");
    Settle();
    const QRect after = WindowRect();
    EXPECT_EQ(after.topLeft() - before.topLeft(), QPoint(60, 30));
}

TEST_F(ProgramTest, TransparentPageOfABareWindowShowsOnlyTheText)
{
    std::ofstream(dir + "/velmora.ini") << "[Window]\nHideTitleBar=1\nHideMenuBar=1\nHideFrame=1\n";
    Script("tp.txt", ".bc(000080)\r\n.tp(1)\r\n.tc(ffff00)\r\n.fs(0,48)\r\nXX\r\n");
    Start(dir + "/tp.txt");
    EXPECT_GT(CountAtLeast(kYellow, QRect(), 200), 200) << "the text shows";
    const QImage screen = Screen();
    EXPECT_EQ(Count(screen, kNavy), 0) << "the background colour is nowhere on the screen";
}

TEST_F(ProgramTest, AMissingScriptIsReportedAndTheProgramRunsOn)
{
    std::ofstream(dir + "/velmora.ini") << "[Velmora]\nWindow=junk\n[Window]\nHideTitleBar=abc\n"
                                            "[FontHorz]\nHeight=x\nFaceName=\n[Serial]\nBaudRate=-7\n";
    program = Spawn({dir + "/velmora", dir + "/\"quoted path.txt\""}, dir + "/log.txt");
    // The message box comes first; answering it lets the program go on with an empty page.
    const std::string box = Shell("timeout 20 xdotool search --sync --onlyvisible --name '^Velmora$' | head -1");
    ASSERT_FALSE(box.empty());
    std::this_thread::sleep_for(500ms);
    Shell("xdotool key --window " + box.substr(0, box.size() - 1) + " Return");
    window = Shell("timeout 20 xdotool search --sync --onlyvisible --name '^Velmora \\[VELMORA\\]$' | head -1");
    ASSERT_FALSE(window.empty());
    window.pop_back();
    Settle();
    EXPECT_EQ(WaitExit(program, 0ms), -1) << "still running";
    kill(program, SIGTERM);
    EXPECT_EQ(WaitExit(program, 10s), 0);
}

TEST_F(ProgramTest, CommandServiceTextShowsAndASecondCopyRunsWithoutIt)
{
    std::ofstream(dir + "/velmora.ini") << "[Velmora]\nDdeServiceName=caption1\n";
    Script("start.txt", ".bc(000080)\r\n.tc(ffff00)\r\n.fs(0,40)\r\n");
    program = Spawn({dir + "/velmora", dir + "/start.txt"}, dir + "/log.txt");
    window = Shell("timeout 20 xdotool search --sync --onlyvisible --name '^Velmora \\[CAPTION1\\]$' | head -1");
    ASSERT_FALSE(window.empty()) << "titled with the upper-case service name";
    window.pop_back();
    Settle();
    const QRect area = WindowRect();
    EXPECT_EQ(Count(Screen(), kYellow, area), 0);
    EXPECT_EQ(std::system("\'" VELMORA_SEND "\' --service Caption1 --raw '[Data(Hello)]'"), 0);
    Settle();
    EXPECT_GT(CountAtLeast(kYellow, area, 100), 100) << "the sent line is on the page";

    // A second copy (a program file of another name would have other settings; this one shares them).
    const pid_t second = Spawn({dir + "/velmora"}, dir + "/log2.txt");
    const std::string box = Shell("timeout 20 xdotool search --sync --onlyvisible --name '^Velmora$' | head -1");
    EXPECT_FALSE(box.empty()) << "the second copy reports the duplicate and its title has no service name";
    kill(second, SIGTERM);
    EXPECT_NE(WaitExit(second, 10s), -1);
    EXPECT_EQ(std::system("\'" VELMORA_SEND "\' --service CAPTION1 --raw '[Data(still the first)]'"), 0)
        << "the first copy keeps serving";
    kill(program, SIGTERM);
    EXPECT_EQ(WaitExit(program, 10s), 0);
    EXPECT_NE(std::system("\'" VELMORA_SEND "\' --service CAPTION1 x 2>/dev/null"), 0) << "withdrawn at exit";
}

TEST_F(ProgramTest, AnEmptyServiceNameRegistersNothing)
{
    std::ofstream(dir + "/velmora.ini") << "[Velmora]\nDdeServiceName=\n";
    Start("");
    EXPECT_NE(std::system("\'" VELMORA_SEND "\' --service VELMORA x 2>/dev/null"), 0);
}

namespace {
int FreePort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    close(fd);
    return ntohs(addr.sin_port);
}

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
    ASSERT_EQ(std::system(("cp '" PARLOR_MODULE "' '" + dir + "/Parlor.so'").c_str()), 0);
    const int port = FreePort();
    std::ofstream(dir + "/velmora.ini") << "[Parlor]\nPort=" << port << "\n";
    Script("start.txt", ".bc(000080)\r\n.tc(ffff00)\r\n.fs(0,40)\r\n");
    Start(dir + "/start.txt");
    const QRect area = WindowRect();

    Shell("xdotool windowfocus --sync " + window + " key alt+e l"); // "Parlorから読み込む(&L)"
    const std::string dialog = Shell("timeout 20 xdotool search --sync --onlyvisible --name 'ﾎﾟｰﾄ番号の設定' | head -1");
    ASSERT_FALSE(dialog.empty()) << "the port dialog asks first";
    std::this_thread::sleep_for(300ms);
    Shell("xdotool windowfocus --sync " + dialog.substr(0, dialog.size() - 1) + " key Return");

    const int client = Connect(port);
    ASSERT_GE(client, 0) << "the chat server listens on the configured port";
    const int other = Connect(port);
    ASSERT_GE(other, 0);
    Settle();
    char buffer[4096];
    recv(other, buffer, sizeof buffer, MSG_DONTWAIT); // its greeting and the join notices
    const char line[] = "Hello from chat\r\n";
    ASSERT_EQ(send(client, line, sizeof line - 1, 0), static_cast<ssize_t>(sizeof line - 1));
    Settle();
    EXPECT_GT(CountAtLeast(kYellow, area, 100), 100) << "the chat line is on the page";
    const ssize_t got = recv(other, buffer, sizeof buffer - 1, MSG_DONTWAIT);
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

    const char load[] = ".ld(/etc/passwd)\r\n.bc(ff0000)\r\n";
    send(client, load, sizeof load - 1, 0);
    Settle();
    EXPECT_GT(CountAtLeast(0xFF0000, area, 10000), 10000) << "dot-commands from chat run, loads are dropped";

    Keys("alt+e x"); // both clients still connected
    ASSERT_EQ(WaitExit(program, 10s), 0);
    close(client);
    close(other);
    EXPECT_NE(Settings().find("Port=" + std::to_string(port)), std::string::npos) << "the plugin wrote its settings";
}

TEST_F(ProgramTest, SerialLinesFromAMappedDeviceBecomeCaptions)
{
    int master = -1;
    int slave = -1;
    char name[256] = {};
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    std::ofstream(dir + "/velmora.ini") << "[Serial]\nCOM1=" << name << "\nComPort=0\n";
    Script("start.txt", ".bc(000080)\r\n.tc(ffff00)\r\n.fs(0,40)\r\n");
    Start(dir + "/start.txt");
    const QRect area = WindowRect();
    Keys("alt+e s"); // "ｼﾘｱﾙﾎﾟｰﾄから読み込む(&S)"
    const char text[] = "Hello serial\r\n";
    ASSERT_EQ(write(master, text, sizeof text - 1), static_cast<ssize_t>(sizeof text - 1));
    Settle();
    EXPECT_GT(CountAtLeast(kYellow, area, 100), 100) << "the device's line is on the page";
    kill(program, SIGTERM);
    EXPECT_EQ(WaitExit(program, 10s), 0);
    EXPECT_NE(Settings().find("COM1=" + std::string(name)), std::string::npos) << "the mapping is kept";
    close(master);
    close(slave);
}

TEST_F(ProgramTest, SendingJapaneseFromAShellPutsACaptionOnTheScreen)
{
    Script("start.txt", ".bc(000080)\r\n.tc(ffff00)\r\n.fs(0,40)\r\n");
    Start(dir + "/start.txt");
    const QRect area = WindowRect();
    EXPECT_EQ(std::system("'" VELMORA_SEND "' 'こんにちは'"), 0);
    Settle();
    EXPECT_GT(CountAtLeast(kYellow, area, 100), 100);

    // A copy under another service name serves too.
    const std::string other = dir + "/other";
    ASSERT_EQ(mkdir(other.c_str(), 0700), 0);
    ASSERT_EQ(std::system(("cp '" VELMORA_BINARY "' '" + other + "/velmora'").c_str()), 0);
    std::ofstream(other + "/velmora.ini") << "[Velmora]\nDdeServiceName=Other\n";
    const pid_t second = Spawn({other + "/velmora"}, other + "/log.txt");
    EXPECT_FALSE(Shell("timeout 20 xdotool search --sync --onlyvisible --name '^Velmora \\[OTHER\\]$'").empty());
    EXPECT_EQ(std::system("'" VELMORA_SEND "' --service other x"), 0);
    EXPECT_EQ(std::system("'" VELMORA_SEND "' y"), 0);
    kill(second, SIGTERM);
    EXPECT_EQ(WaitExit(second, 10s), 0);
}
