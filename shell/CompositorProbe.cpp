/*
 * Looks up the selection's owner over Qt's own X11 connection, so the QGuiApplication must exist
 * first. The atom is interned once and kept, while the owner is asked for on each call, as a
 * manager may start or stop.
 */
#include "CompositorProbe.h"

#include <QGuiApplication>

#include <X11/Xlib.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <string>

namespace {

// The screen Qt makes its windows on: the display's default screen (":0.1" is screen 1).
int DefaultScreenNumber(QNativeInterface::QX11Application& x11)
{
    if (Display* display = x11.display())
        return DefaultScreen(display);
    int screen = 0;
    // The null name makes xcb read DISPLAY; if that cannot be parsed, screen 0 is assumed.
    return xcb_parse_display(nullptr, nullptr, nullptr, &screen) ? screen : 0;
}

} // namespace

bool CCompositorProbe::IsComposited()
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return true;
    if (m_atom == 0) {
        const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreenNumber(*x11));
        // The 0 creates the atom even if no manager has named it yet. A failed request leaves
        // m_atom at 0, so the next call tries again.
        xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr);
        if (atom)
            m_atom = atom->atom;
        std::free(atom);
        if (m_atom == 0)
            return false;
    }
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, m_atom), nullptr);
    const bool composited = owner && owner->owner != XCB_NONE;
    std::free(owner);
    return composited;
}
