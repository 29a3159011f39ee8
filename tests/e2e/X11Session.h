// A private X display for whole-program tests, in one of the three forms users meet:
//
//   Desktop::Bare           Xvfb alone: no window manager, no compositor (the X Shape path).
//   Desktop::WindowManager  Xvfb + openbox: reparenting frames, placement, focus, transient hints.
//   Desktop::Composited     Xvfb + openbox + xcompmgr: a compositing manager owns _NET_WM_CM_S0,
//                           so translucent (ARGB) windows reach the screen with their alpha.
//
// The constructor returns only once the display is ready for a client: Xvfb has written its
// display number (read to the newline through -displayfd; the pipe stays open while the server
// lives), the window manager owns WM_S0, the compositor owns _NET_WM_CM_S0, and the screen has
// depth 24 with a 32-bit TrueColor visual for translucent windows. Anything else throws
// std::runtime_error naming the server that failed and quoting its log; there is never a fall
// back to another display. Every process runs with a parent-death signal, so a crashed test
// leaves no server behind; the destructor stops them in reverse order.
//
// Most tests want the gtest fixtures in DesktopTest.h rather than this class directly.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

enum class Desktop { Bare, WindowManager, Composited };

const char* DesktopName(Desktop desktop);

// Counts the top-level windows mapped on a display from its construction on: MapNotify on the
// root for windows that are not override-redirect. Under a reparenting window manager each map
// of a client shows as a map of the frame the manager made for it; without one, as the map of
// the client itself. Override-redirect windows (menus, tooltips) are not counted.
class MapWatch {
public:
    explicit MapWatch(const std::string& display);
    ~MapWatch();
    MapWatch(const MapWatch&) = delete;
    MapWatch& operator=(const MapWatch&) = delete;
    // Maps seen so far (reads what the server has sent up to now).
    int Maps();

private:
    struct xcb_connection_t* m_connection = nullptr;
    int m_maps = 0;
};

class X11Session {
public:
    static constexpr int kWidth = 1024;
    static constexpr int kHeight = 768;

    // workDir: an existing folder for the servers' logs and the window manager's files.
    X11Session(Desktop desktop, const std::string& workDir);
    ~X11Session();
    X11Session(const X11Session&) = delete;
    X11Session& operator=(const X11Session&) = delete;

    Desktop Kind() const { return m_desktop; }
    // ":N", for DISPLAY.
    const std::string& Display() const { return m_display; }

    // Whether a selection (e.g. "_NET_WM_CM_S0", "WM_S0") has an owner right now.
    bool SelectionOwned(const std::string& selection) const;

private:
    struct Child {
        pid_t pid = -1;
        std::string name;
        std::string log;
    };

    void StartXvfb();
    void StartClient(const std::string& name, const std::vector<std::string>& args);
    void WaitForSelection(const Child& child, const std::string& selection);
    void CheckVisuals() const;
    [[noreturn]] void Fail(const Child& child, const std::string& what) const;
    void StopAll();

    Desktop m_desktop;
    std::string m_dir;
    std::string m_display;
    int m_displayFd = -1; // read end of -displayfd, held open while Xvfb lives
    std::vector<Child> m_children;
};
