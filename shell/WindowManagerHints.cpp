/*
 * Reaches the window manager through xcb on the connection Qt already holds, by writing and
 * reading window properties and by sending client messages to the root window. The public
 * functions fetch that connection first and return a neutral result when there is none, so callers
 * need not test the platform. Replies are allocated by xcb and have to be freed here, also when
 * their content is unusable. RequestFrameExtents is the one that waits: it removes the old answer,
 * sends its request and polls until the property is back or the time is up.
 */
#include "WindowManagerHints.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

// The Motif hints' layout and bits, as window managers read them.
struct MotifWmHints {
    // Sent as it lies in memory, as five 32-bit items, so the order, width and number of the
    // fields must not change.
    uint32_t flags = 0;
    uint32_t functions = 0;
    uint32_t decorations = 0;
    int32_t inputMode = 0;
    uint32_t status = 0;
};
// Bits of flags: they say which of the words functions and decorations the window manager is to
// heed.
constexpr uint32_t kHintsFunctions = 1;
constexpr uint32_t kHintsDecorations = 2;
// Bits of functions. Bit 1 is left out because by the Motif convention it means all, and turns the
// other bits into exceptions.
constexpr uint32_t kFuncResize = 2;
constexpr uint32_t kFuncMove = 4;
constexpr uint32_t kFuncMinimize = 8;
constexpr uint32_t kFuncMaximize = 16;
constexpr uint32_t kFuncClose = 32;
// Bits of decorations, with bit 1 left out for the same reason.
constexpr uint32_t kDecorBorder = 2;
constexpr uint32_t kDecorResizeHandle = 4;
constexpr uint32_t kDecorTitle = 8;
constexpr uint32_t kDecorMenu = 16;
constexpr uint32_t kDecorMinimize = 32;
constexpr uint32_t kDecorMaximize = 64;
// ICCCM WM_STATE / WM_CHANGE_STATE value of a minimized window.
constexpr uint32_t kIconicState = 3;

// Null before the application object exists and on platforms other than X11. The connection stays
// Qt's and must not be closed here.
xcb_connection_t* Connection()
{
    if (auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr)
        return x11->connection();
    return nullptr;
}

xcb_window_t Root(xcb_connection_t* c) { return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root; }

xcb_atom_t Atom(xcb_connection_t* c, const char* name)
{
    // The 0 asks the server to create the atom if it does not exist yet, so XCB_ATOM_NONE comes
    // back only when the request itself fails. Each call is a round trip to the server.
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

bool RootSupports(xcb_connection_t* c, xcb_atom_t wanted)
{
    // Reads up to 4096 atoms. A root window without the property gives format 0, which counts as
    // not supported.
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, Root(c), Atom(c, "_NET_SUPPORTED"), XCB_ATOM_ATOM, 0, 4096), nullptr);
    bool found = false;
    if (reply && reply->format == 32) {
        const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
        const int n = xcb_get_property_value_length(reply) / 4;
        for (int i = 0; i < n && !found; ++i)
            found = atoms[i] == wanted;
    }
    std::free(reply);
    return found;
}

} // namespace

namespace wmhints {

bool WindowManagerRunning()
{
    xcb_connection_t* c = Connection();
    if (!c)
        return false;
    // An unowned selection gives XCB_NONE and a failed request a null reply; both mean no window
    // manager.
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, Atom(c, "WM_S0")), nullptr);
    const bool running = owner && owner->owner != XCB_NONE;
    std::free(owner);
    return running;
}

void SetDecorations(QWidget* window, TitleBar title, Border border)
{
    xcb_connection_t* c = Connection();
    if (!c || !window)
        return;
    MotifWmHints hints;
    // Both words are marked as valid, so a bit left unset below is a refusal and not merely
    // unsaid.
    hints.flags = kHintsFunctions | kHintsDecorations;
    hints.functions = kFuncMove | kFuncMinimize | kFuncMaximize | kFuncClose;
    if (border == Border::Shown)
        hints.functions |= kFuncResize;
    // With both shown, functions is 62 and decorations 126; without the sizing border they are 60
    // and 122. A border alone gives decorations 2, and with both hidden it stays 0.
    if (title == TitleBar::Shown) {
        // The title bar always comes with a thin border, as a caption does; the handle only
        // with a sizing border.
        hints.decorations = kDecorBorder | kDecorTitle | kDecorMenu | kDecorMinimize | kDecorMaximize;
        if (border == Border::Shown)
            hints.decorations |= kDecorResizeHandle;
    } else if (border == Border::Shown) {
        hints.decorations = kDecorBorder;
    }
    const xcb_atom_t atom = Atom(c, "_MOTIF_WM_HINTS");
    // The property's type is the same atom as its name.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window->winId()), atom, atom, 32, 5,
                        &hints);
    // xcb only queues requests; without the flush this one could wait until something else is
    // sent.
    xcb_flush(c);
}

void Iconify(QWidget* window)
{
    xcb_connection_t* c = Connection();
    if (!c || !window)
        return;
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = static_cast<xcb_window_t>(window->winId());
    event.type = Atom(c, "WM_CHANGE_STATE");
    event.data.data32[0] = kIconicState;
    // The message goes to the root window with the substructure masks because the window manager
    // listens there; sent to the window itself it would come back to this program.
    xcb_send_event(c, 0, Root(c), XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(c);
}

bool Iconic(QWidget* window)
{
    xcb_connection_t* c = Connection();
    if (!c || !window)
        return false;
    const xcb_atom_t state = Atom(c, "WM_STATE");
    // The property holds the state and then an icon window; only the first word is compared. A
    // window not yet managed has no such property and counts as not iconic.
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, static_cast<xcb_window_t>(window->winId()), state, state, 0, 2), nullptr);
    const bool iconic = reply && reply->format == 32 && xcb_get_property_value_length(reply) >= 4 &&
                        *static_cast<const uint32_t*>(xcb_get_property_value(reply)) == kIconicState;
    std::free(reply);
    return iconic;
}

bool IsStateChange(QWidget* window, const QByteArray& eventType, void* message)
{
    xcb_connection_t* c = Connection();
    if (!c || !window || !message || eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit only marks events sent by another client, so it is masked off before the
    // comparison.
    if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
        return false;
    const auto* property = reinterpret_cast<const xcb_property_notify_event_t*>(event);
    // Looked up once and kept, after the cheap tests, so that the stream of native events does not
    // cost a round trip each.
    static const xcb_atom_t state = Atom(c, "WM_STATE");
    // Removal of the property matches as well, and the new state is not read here; Iconic tells
    // it.
    return property->window == static_cast<xcb_window_t>(window->winId()) && property->atom == state;
}

std::optional<QMargins> RequestFrameExtents(QWidget* window, std::chrono::milliseconds limit)
{
    xcb_connection_t* c = Connection();
    if (!c || !window || !WindowManagerRunning())
        return std::nullopt;
    const xcb_atom_t request = Atom(c, "_NET_REQUEST_FRAME_EXTENTS");
    // A window manager that does not list the request would leave the loop below waiting for the
    // whole limit.
    if (!RootSupports(c, request))
        return std::nullopt;
    const auto id = static_cast<xcb_window_t>(window->winId());
    const xcb_atom_t extents = Atom(c, "_NET_FRAME_EXTENTS");
    // Must come before the request: an earlier answer left on the window would be taken for the
    // new one.
    xcb_delete_property(c, id, extents);

    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = id;
    event.type = request;
    xcb_send_event(c, 0, Root(c), XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(c);

    const auto end = std::chrono::steady_clock::now() + limit;
    // The property is read at least once, even with a limit of zero. The calling thread is blocked
    // meanwhile.
    do {
        xcb_get_property_reply_t* reply =
            xcb_get_property_reply(c, xcb_get_property(c, 0, id, extents, XCB_ATOM_CARDINAL, 0, 4), nullptr);
        QMargins margins;
        bool answered = false;
        if (reply && reply->format == 32 && xcb_get_property_value_length(reply) >= 16) {
            const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(reply));
            // The property's order is left, right, top, bottom, while QMargins takes left, top,
            // right, bottom: 1, 2, 30, 4 becomes QMargins(1, 30, 2, 4).
            margins = QMargins(static_cast<int>(v[0]), static_cast<int>(v[2]), static_cast<int>(v[1]),
                               static_cast<int>(v[3]));
            answered = true;
        }
        std::free(reply);
        if (answered)
            return margins;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (std::chrono::steady_clock::now() < end);
    return std::nullopt;
}

} // namespace wmhints
