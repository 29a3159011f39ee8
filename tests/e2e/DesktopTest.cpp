/*
 * Runs the program as a child process on a private X display, drives it with shell tools and reads
 * the result from screen grabs. SetUp prepares the folder, the display and the environment, which
 * children inherit, so it has to be complete before Spawn forks. Start records the program and its
 * window, which Keys and WindowRect then use. Spawn notes each child and log for TearDown, which
 * ends the children before it closes the display.
 */
#include "DesktopTest.h"

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace e2e {

std::string Shell(const std::string& command)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    // A pipe that cannot be opened gives the same empty string as a command that prints nothing.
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

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        // The condition is asked once more after the limit, so one that came true during the last
        // sleep still counts.
        if (std::chrono::steady_clock::now() > end)
            return done();
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

int WaitExit(pid_t pid, std::chrono::milliseconds limit)
{
    int code = -1;
    WaitUntil(
        [&] {
            int status = 0;
            // With WNOHANG, waitpid returns 0 while the child runs. Once it returns the pid the
            // child is reaped, and its status cannot be fetched again.
            if (waitpid(pid, &status, WNOHANG) != pid)
                return false;
            // A child killed by SIGKILL, signal 9, gives 137.
            code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return true;
        },
        limit);
    return code;
}

int Count(const QImage& image, QRgb color, QRect area)
{
    if (area.isNull())
        area = image.rect();
    // Clipping keeps pixel() inside the image; an area wholly outside it counts 0.
    area = area.intersected(image.rect());
    int n = 0;
    // QRect's bottom() and right() are the last row and column inside the area, hence the <=. The
    // mask drops alpha, so 0xFF000080 on screen matches 0x000080.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += (image.pixel(x, y) & 0xFFFFFF) == (color & 0xFFFFFF);
    return n;
}

} // namespace e2e

using namespace e2e;

void DesktopTest::SetUp()
{
    // Nothing this test starts may reach a display other than its own.
    unsetenv("DISPLAY");
    char tmpl[] = "/tmp/velmora-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    const std::string xdir = dir + "/x11";
    ASSERT_EQ(mkdir(xdir.c_str(), 0700), 0);
    // The constructor reports a failed start by throwing; caught here, it fails this test and
    // leaves SetUp before anything is spawned.
    try {
        x11 = std::make_unique<X11Session>(m_desktop, xdir);
    } catch (const std::exception& e) {
        FAIL() << "the X display did not start: " << e.what();
    }
    setenv("DISPLAY", x11->Display().c_str(), 1);
    // A platform set by the caller, such as offscreen, would keep the program's window off the X
    // display.
    unsetenv("QT_QPA_PLATFORM");
    // A program folder of its own: its settings file starts fresh beside it.
    ASSERT_EQ(std::system(("cp '" VELMORA_BINARY "' '" + dir + "/velmora'").c_str()), 0);
    // Each test's programs and clients meet in a runtime folder of their own.
    const std::string run = dir + "/run";
    ASSERT_EQ(mkdir(run.c_str(), 0700), 0);
    setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
}

void DesktopTest::TearDown()
{
    for (pid_t pid : m_spawned) {
        if (WaitExit(pid, 0ms) == -1) {
            // SIGKILL also ends a child that a test left stopped by SIGSTOP, and the blocking wait
            // then reaps it.
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    m_spawned.clear();
    // A program that died by a signal or went wrong says why on its standard error; the folder
    // kept for inspection is gone once CI ends.
    constexpr std::size_t kTail = 4000;
    for (const std::string& log : m_logs) {
        if (!HasFailure())
            break;
        const std::string text = ReadFile(log);
        // Only the end of a long log is printed: one of 10000 bytes starts at byte 6000.
        const std::size_t from = text.size() > kTail ? text.size() - kTail : 0;
        std::printf("--- end of %s ---\n%s\n", log.c_str(), text.c_str() + from);
    }
    m_logs.clear();
    // The X session works in a folder below dir, so it is closed before dir is removed.
    x11.reset();
    unsetenv("DISPLAY");
    if (!dir.empty() && !HasFailure())
        std::system(("rm -rf '" + dir + "'").c_str());
    else if (!dir.empty())
        std::printf("kept for inspection: %s\n", dir.c_str());
}

void DesktopTest::Script(const std::string& name, const std::string& bytes)
{
    // The temporary stream closes at the end of the statement, so the bytes are written before the
    // program starts. Binary mode keeps line ends as given.
    std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
}

void DesktopTest::WriteSettings(const std::string& text) { std::ofstream(dir + "/velmora.ini") << text; }

std::string DesktopTest::Settings() { return ReadFile(dir + "/velmora.ini"); }

pid_t DesktopTest::Spawn(const std::vector<std::string>& args, const std::string& logFile)
{
    // Taken before the fork: if the parent dies before prctl takes effect, no death signal comes,
    // and the changed getppid() tells the child to quit.
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(127);
        const int fd = open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
        }
        // The pointers refer to strings in args, which live on in the child until execv replaces
        // it. execv does not search PATH, so args[0] must be a path.
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and stream buffers copied
        // from the test process.
        _exit(127);
    }
    if (pid > 0) {
        m_spawned.push_back(pid);
        // A log name used twice is listed once, as the later child truncates the same file.
        if (std::find(m_logs.begin(), m_logs.end(), logFile) == m_logs.end())
            m_logs.push_back(logFile);
    }
    return pid;
}

void DesktopTest::Start(const std::string& argument)
{
    std::vector<std::string> args{dir + "/velmora"};
    if (!argument.empty())
        args.push_back(argument);
    program = Spawn(args, dir + "/log.txt");
    // The pattern is a prefix, so it also matches a title with a service name behind it.
    window = FindWindow("^Velmora");
    ASSERT_FALSE(window.empty()) << "no window on " << DesktopName(m_desktop);
    Settle();
}

std::string DesktopTest::FindWindow(const std::string& titleRegex, std::chrono::seconds limit)
{
    // Polled rather than --sync: a search that meets a window vanishing under it gives up early.
    std::string id;
    WaitUntil(
        [&] {
            id = Shell("xdotool search --onlyvisible --name '" + titleRegex + "' 2>/dev/null | head -1");
            // The id is pasted into later shell commands, where a trailing newline would end the
            // command early.
            while (!id.empty() && (id.back() == '\n' || id.back() == ' '))
                id.pop_back();
            return !id.empty();
        },
        limit);
    return id;
}

void DesktopTest::Settle() { std::this_thread::sleep_for(700ms); }

void DesktopTest::Keys(const std::string& keys)
{
    Shell("xdotool windowfocus --sync " + window + " key --delay 40 " + keys);
    Settle();
}

QImage DesktopTest::Screen()
{
    const std::string file = dir + "/screen.png";
    Shell("'" SCREEN_GRAB "' '" + file + "'");
    return QImage(QString::fromStdString(file)).convertToFormat(QImage::Format_RGB32);
}

int DesktopTest::CountAtLeast(QRgb color, QRect area, int min)
{
    int n = 0;
    // The count must exceed min, so 10000 needs at least 10001 pixels. On timeout the last count
    // is returned, and callers compare it again.
    WaitUntil([&] { return (n = Count(Screen(), color, area)) > min; }, 20s);
    return n;
}

QRect DesktopTest::WindowRect(const std::string& id)
{
    // xwininfo, not xdotool: xdotool counts a window manager's frame offset twice.
    int x = 0, y = 0, w = 0, h = 0;
    std::istringstream in(Shell("xwininfo -id " + (id.empty() ? window : id) + " 2>/dev/null"));
    std::string line;
    // Takes the number behind the first colon of the current line; stoi skips the blanks before
    // it.
    const auto value = [&line] { return std::stoi(line.substr(line.find(':') + 1)); };
    while (std::getline(in, line)) {
        if (line.find("Absolute upper-left X:") != std::string::npos) x = value();
        if (line.find("Absolute upper-left Y:") != std::string::npos) y = value();
        if (line.find("  Width:") != std::string::npos) w = value();
        if (line.find("  Height:") != std::string::npos) h = value();
    }
    // If xwininfo prints nothing, all four values stay 0 and the result is a null rectangle, which
    // Count takes as the whole image.
    return QRect(x, y, w, h);
}

std::string DesktopTest::Property(const std::string& id, const std::string& property)
{
    std::string out = Shell("xprop -id " + id + " " + property + " 2>/dev/null");
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    // xprop words an unset property and an unknown property name differently; both come back as
    // empty.
    if (out.find("not found") != std::string::npos || out.find("no such atom") != std::string::npos)
        return "";
    return out;
}
