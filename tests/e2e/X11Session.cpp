/*
 * Runs a private X server and, when asked for, a window manager and a compositor as child
 * processes, and counts the windows mapped on a display. Start-up is strictly ordered: the server
 * reports its number through a pipe, a connection checks its screen, then each client is spawned
 * and polled until it owns its selection. The children stand in one list in start order, which
 * shutdown walks backwards. A child found to have exited during start-up gets pid -1 in that list,
 * because its pid has been reaped and must not be signalled again.
 */
#include "X11Session.h"

#include <xcb/xcb.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Generous: a machine running the whole suite in parallel under load starts servers slowly.
constexpr auto kStartLimit = 60s;

// A log that cannot be opened reads as an empty string, so an error message can still be built
// around it.
std::string ReadLog(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Never blocks. A true result has also reaped the child, so a second call for the same pid gives
// false: the caller must record the exit at once.
bool Exited(pid_t pid, int* status)
{
    return waitpid(pid, status, WNOHANG) == pid;
}

// keepFd: one descriptor the child inherits (the -displayfd pipe), -1 for none.
pid_t SpawnLogged(const std::vector<std::string>& args, const std::string& log, const std::string& display, int keepFd,
                  const std::string& home = "")
{
    // Taken before the fork, so the child can tell whether its parent is still the one that made
    // it.
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    // Die with the test process, whatever way it ends.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent may have died before prctl took effect, and then no signal would ever come; a
    // changed parent pid shows it.
    if (getppid() != parent)
        _exit(127);
    // The descriptor itself closes at exec, but the copies dup2 makes do not inherit that flag, so
    // stdout and stderr stay on the log.
    const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) {
        dup2(fd, 1);
        dup2(fd, 2);
    }
    // The pipe is created close-on-exec; clearing the flag lets just this end survive into the new
    // program.
    if (keepFd >= 0)
        fcntl(keepFd, F_SETFD, 0);
    if (!display.empty())
        setenv("DISPLAY", display.c_str(), 1);
    if (!home.empty()) {
        setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
        setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
        setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    }
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    // Reached only when exec failed. _exit skips the exit handlers and stream buffers copied from
    // the test process; the parent sees the failure as a child that exited.
    _exit(127);
}

xcb_atom_t InternAtom(xcb_connection_t* c, const std::string& name)
{
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(name.size()), name.c_str()), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

} // namespace

const char* DesktopName(Desktop desktop)
{
    switch (desktop) {
    case Desktop::Bare: return "bare Xvfb";
    case Desktop::WindowManager: return "Xvfb + openbox";
    case Desktop::Composited: return "Xvfb + openbox + xcompmgr";
    }
    return "?";
}

X11Session::X11Session(Desktop desktop, const std::string& workDir) : m_desktop(desktop), m_dir(workDir)
{
    // The destructor does not run for an object whose constructor threw, so the children started
    // so far are stopped here.
    try {
        StartXvfb();
        CheckVisuals();
        if (desktop == Desktop::WindowManager || desktop == Desktop::Composited) {
            // The system's default configuration: the user's own openbox files play no part.
            StartClient("openbox", {"openbox", "--sm-disable"});
            WaitForSelection(m_children.back(), "WM_S0");
        }
        if (desktop == Desktop::Composited) {
            StartClient("xcompmgr", {"xcompmgr"});
            WaitForSelection(m_children.back(), "_NET_WM_CM_S0");
        }
    } catch (...) {
        StopAll();
        throw;
    }
}

X11Session::~X11Session() { StopAll(); }

void X11Session::StartXvfb()
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    Child xvfb{-1, "Xvfb", m_dir + "/Xvfb.log"};
    xvfb.pid = SpawnLogged({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                            std::to_string(kWidth) + "x" + std::to_string(kHeight) + "x24", "-nolisten", "tcp",
                            "-noreset"},
                           xvfb.log, "", fds[1]);
    // With the parent's copy of the write end gone, read returns 0 once the server's end closes;
    // otherwise the end of the pipe would never show.
    close(fds[1]);
    m_displayFd = fds[0];
    if (xvfb.pid < 0)
        throw std::runtime_error("Xvfb: fork failed");
    // Listed before the wait below, so that a failure there still gets the server stopped.
    m_children.push_back(xvfb);

    // The number and its newline may come in separate writes: read up to the newline.
    std::string number;
    const auto end = Clock::now() + kStartLimit;
    while (number.empty() || number.back() != '\n') {
        if (Clock::now() > end)
            Fail(xvfb, "did not report its display number in time");
        pollfd p{m_displayFd, POLLIN, 0};
        // The short timeout lets the loop come round to the deadline and the exit check even when
        // the pipe stays silent.
        const int ready = poll(&p, 1, 200);
        if (ready < 0 && errno != EINTR)
            Fail(xvfb, std::string("poll: ") + std::strerror(errno));
        if (ready > 0) {
            char buffer[32];
            const ssize_t n = read(m_displayFd, buffer, sizeof buffer);
            if (n > 0)
                number.append(buffer, static_cast<std::size_t>(n));
            else if (n == 0)
                Fail(xvfb, "closed its display pipe without a number");
        }
        int status = 0;
        if (Exited(xvfb.pid, &status)) {
            // xvfb is a local copy; the entry in the list is the one StopAll reads.
            m_children.back().pid = -1;
            Fail(xvfb, "exited during start-up");
        }
    }
    // "99" and its newline become ":99"; a newline alone leaves nothing and is refused.
    number.pop_back();
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos)
        Fail(xvfb, "reported a display number that is not one: '" + number + "'");
    m_display = ":" + number;
}

void X11Session::CheckVisuals() const
{
    xcb_connection_t* c = xcb_connect(m_display.c_str(), nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        Fail(m_children.front(), "does not accept a connection on " + m_display);
    }
    // The screen data belongs to the connection, so what is needed later is copied out before the
    // disconnect.
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const int rootDepth = screen->root_depth;
    bool argb = false;
    for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d))
        if (d.data->depth == 32)
            for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
                argb = argb || v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR;
    xcb_disconnect(c);
    if (rootDepth != 24)
        Fail(m_children.front(), "has a root depth of " + std::to_string(rootDepth) + ", not 24");
    if (!argb)
        Fail(m_children.front(), "offers no 32-bit TrueColor visual for translucent windows");
}

void X11Session::StartClient(const std::string& name, const std::vector<std::string>& args)
{
    Child child{-1, name, m_dir + "/" + name + ".log"};
    child.pid = SpawnLogged(args, child.log, m_display, -1, m_dir);
    if (child.pid < 0)
        throw std::runtime_error(name + ": fork failed");
    m_children.push_back(child);
}

// child refers to an entry of m_children, so nothing may be added to the list during the wait.
void X11Session::WaitForSelection(const Child& child, const std::string& selection)
{
    const auto end = Clock::now() + kStartLimit;
    while (!SelectionOwned(selection)) {
        int status = 0;
        if (Exited(child.pid, &status)) {
            for (Child& c : m_children)
                if (c.pid == child.pid)
                    c.pid = -1;
            Fail(child, "exited before it owned " + selection);
        }
        if (Clock::now() > end)
            Fail(child, "did not take " + selection + " in time");
        std::this_thread::sleep_for(20ms);
    }
}

// Opens a connection of its own for each call; one that fails counts as no owner, so a caller that
// polls just tries again.
bool X11Session::SelectionOwned(const std::string& selection) const
{
    xcb_connection_t* c = xcb_connect(m_display.c_str(), nullptr);
    bool owned = false;
    if (!xcb_connection_has_error(c)) {
        const xcb_atom_t atom = InternAtom(c, selection);
        xcb_get_selection_owner_reply_t* owner =
            xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom), nullptr);
        owned = owner && owner->owner != XCB_NONE;
        std::free(owner);
    }
    xcb_disconnect(c);
    return owned;
}

void X11Session::Fail(const Child& child, const std::string& what) const
{
    throw std::runtime_error(child.name + " (" + DesktopName(m_desktop) + ") " + what + "; its log:\n" +
                             ReadLog(child.log));
}

void X11Session::StopAll()
{
    // Clients first, the server last, each given a moment to go before it is killed.
    for (auto it = m_children.rbegin(); it != m_children.rend(); ++it) {
        // kill treats 0 and -1 as groups of processes, not as one child, so such entries must
        // never reach it.
        if (it->pid <= 0)
            continue;
        kill(it->pid, SIGTERM);
        const auto end = Clock::now() + 5s;
        int status = 0;
        while (!Exited(it->pid, &status)) {
            if (Clock::now() > end) {
                kill(it->pid, SIGKILL);
                // SIGKILL cannot be caught, so this wait may block; it reaps the child.
                waitpid(it->pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(10ms);
        }
        it->pid = -1;
    }
    m_children.clear();
    if (m_displayFd >= 0) {
        close(m_displayFd);
        m_displayFd = -1;
    }
}

MapWatch::MapWatch(const std::string& display) : m_connection(xcb_connect(display.c_str(), nullptr))
{
    if (xcb_connection_has_error(m_connection))
        throw std::runtime_error("MapWatch: no connection to " + display);
    // On the root, this mask reports maps of its direct children only, not of windows nested
    // deeper.
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_void_cookie_t cookie = xcb_change_window_attributes_checked(
        m_connection, xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root, XCB_CW_EVENT_MASK, &mask);
    // Waits for the server: every map after this point is reported.
    if (xcb_generic_error_t* error = xcb_request_check(m_connection, cookie)) {
        std::free(error);
        throw std::runtime_error("MapWatch: cannot watch the root window");
    }
}

MapWatch::~MapWatch() { xcb_disconnect(m_connection); }

// The count is cumulative: two maps before the first call and one before the second give 2, then
// 3.
int MapWatch::Maps()
{
    // A round trip first, so everything the server did before this call has been sent.
    std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    // Reading the reply has queued the events sent before it, so polling finds them without
    // blocking.
    while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
        // The top bit marks events sent by another client; without it 0x93 is 0x13, or 19, a
        // MapNotify like any other.
        if ((event->response_type & 0x7F) == XCB_MAP_NOTIFY &&
            !reinterpret_cast<xcb_map_notify_event_t*>(event)->override_redirect)
            ++m_maps;
        std::free(event);
    }
    return m_maps;
}
