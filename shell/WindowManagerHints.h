// What the main frame asks of an X11 window manager, which draws the title bar and border: the
// decorations and allowed functions (_MOTIF_WM_HINTS, written directly because Qt's window flags
// cannot ask for a border without a title bar) and the frame it will put around the window
// (_NET_REQUEST_FRAME_EXTENTS, so a stored window rectangle can be turned into the client
// geometry before the first map). Without X11 or without a window manager every call is a no-op
// and the frame is empty.
#pragma once

#include <QMargins>

#include <chrono>
#include <optional>

class QByteArray;
class QWidget;

namespace wmhints {

enum class TitleBar { Shown, Hidden };
enum class Border { Shown, Hidden };

// A window manager (the owner of WM_S0) runs on the window's display.
bool WindowManagerRunning();

// Title bar and sizing border independently: a hidden border also takes resizing away, a hidden
// title bar keeps a resizable border. The window's native handle is created if need be. A window
// manager may still refuse a combination (openbox keeps its border under a title bar, and shows
// no resize handle without one).
void SetDecorations(QWidget* window, TitleBar title, Border border);

// Asks the window manager to minimize the window (ICCCM WM_CHANGE_STATE); sent right after the
// first show it is handled after the window is managed.
void Iconify(QWidget* window);

// The window manager holds the window iconic (ICCCM WM_STATE); false without a window manager.
bool Iconic(QWidget* window);

// message, a native event of window's, says the window manager changed the window's WM_STATE.
bool IsStateChange(QWidget* window, const QByteArray& eventType, void* message);

// The frame the window manager puts around window with its current decorations, asked while it
// is not mapped; nothing when no window manager answers within the limit.
std::optional<QMargins> RequestFrameExtents(QWidget* window, std::chrono::milliseconds limit);

} // namespace wmhints
