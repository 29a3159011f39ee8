// gtest fixtures that run the real program on a private X display of a chosen kind, drive it as
// a user would (xdotool through XTEST), and judge it by the screen and by its settings file.
//
//   class MyTest : public WindowManagerTest {};          // or BareScreenTest, CompositedTest
//   TEST_F(MyTest, Something) {
//       Script("s.txt", ".bc(000080)\r\nHello\r\n");      // files in the test's program folder
//       WriteSettings("[Window]\nHideMenuBar=1\n");       // velmora.ini beside the program copy
//       Start(dir + "/s.txt");                            // spawns, waits for the main window
//       EXPECT_GT(CountAtLeast(0x000080, WindowRect(), 1000), 1000);
//       Keys("alt+e x");  ASSERT_EQ(WaitExit(program, 10s), 0);
//   }
//
// Each test gets its own X server (X11Session.h; a server that does not start fails the test in
// SetUp, never falls back to another display), its own program folder `dir` holding a copy of
// velmora (so its settings file starts empty), and its own XDG_RUNTIME_DIR, so no other copy's
// command service can answer. DISPLAY names the private server for every command the test runs.
// TearDown kills what the test left running and removes the folder. New test files are added to
// the list in tests/e2e/CMakeLists.txt; each becomes its own binary with these fixtures linked in.
#pragma once

#include "X11Session.h"

#include <QImage>
#include <QRect>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace e2e {

using namespace std::chrono_literals;

// popen of a shell command; its standard output (standard error is not captured).
std::string Shell(const std::string& command);
std::string ReadFile(const std::string& path);
// Polls done() every 50 ms until it holds or the limit passes; returns its last answer.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 30s);
// Waits for the child to end: its exit code (128 + signal when killed); -1 while still running
// at the limit.
int WaitExit(pid_t pid, std::chrono::milliseconds limit);
// How long a program may take to end: a sanitizer build checks the whole heap for leaks on its
// way out, which takes many seconds on a busy machine.
constexpr std::chrono::seconds kExitLimit(60);
// Pixels of image (within area, the whole image when area is null) whose RGB equals color.
int Count(const QImage& image, QRgb color, QRect area = QRect());

} // namespace e2e

class DesktopTest : public ::testing::Test {
protected:
    explicit DesktopTest(Desktop desktop) : m_desktop(desktop) {}
    void SetUp() override;
    void TearDown() override;

    // --- files in the program folder ---
    void Script(const std::string& name, const std::string& bytes);
    void WriteSettings(const std::string& text);
    std::string Settings();

    // --- the program ---
    // Spawns a process with its output in logFile (the program's PATH and DISPLAY are the test's).
    pid_t Spawn(const std::vector<std::string>& args, const std::string& logFile);
    // Starts dir/velmora (with one argument unless empty) into `program` and waits until its main
    // window is visible, into `window`; then Settle().
    void Start(const std::string& argument);
    // The first visible window whose title matches the regular expression, as xdotool's decimal
    // id; empty when none appears within the limit.
    std::string FindWindow(const std::string& titleRegex, std::chrono::seconds limit = std::chrono::seconds(30));
    // The engine ticks every 100 ms: a few ticks and a paint. For checks that something did NOT
    // happen; positive checks poll (CountAtLeast, WaitUntil).
    void Settle();
    // Keys to the focused `window` (xdotool key syntax), then Settle().
    void Keys(const std::string& keys);

    // --- what the screen shows ---
    QImage Screen();
    // Count of color in area once it exceeds min, polling the screen for a while.
    int CountAtLeast(QRgb color, QRect area, int min);
    // Client area of a window in root coordinates (`window` when empty).
    QRect WindowRect(const std::string& id = "");
    // One property of a window as xprop prints it ("" when unset).
    std::string Property(const std::string& id, const std::string& property);

    Desktop m_desktop;
    std::unique_ptr<X11Session> x11;
    std::string dir;       // the test's program folder
    pid_t program = -1;    // the program started by Start()
    std::string window;    // its main window
    std::vector<pid_t> m_spawned;
    std::vector<std::string> m_logs; // of the programs spawned, shown when the test fails
};

class BareScreenTest : public DesktopTest {
protected:
    BareScreenTest() : DesktopTest(Desktop::Bare) {}
};

class WindowManagerTest : public DesktopTest {
protected:
    WindowManagerTest() : DesktopTest(Desktop::WindowManager) {}
};

class CompositedTest : public DesktopTest {
protected:
    CompositedTest() : DesktopTest(Desktop::Composited) {}
};
