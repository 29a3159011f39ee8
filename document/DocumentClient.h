// What the document needs from its view, main frame and application, so that it never needs a
// widget: the Qt view/frame implement it in the program, fakes in tests, the headless renderer
// its own. Operations on the main window report false when there is none.
#pragma once

#include "WinTypes.h"

#include <string>

class IDocumentClient {
public:
    virtual ~IDocumentClient() = default;

    // Draws the display list with the current attributes into the back buffer.
    virtual void RenderTelops() = 0;
    // Lets every view show the back buffer (invalidate; the paint copies).
    virtual void UpdateAllViews() = 0;
    // Invalidates the whole view with erase and paints it at once.
    virtual void RepaintViewNow() = 0;

    virtual bool GetMainWindowRect(RECT& rc) = 0;
    // The view's client rectangle in screen coordinates.
    virtual bool GetViewClientScreenRect(RECT& rc) = 0;
    virtual void MoveMainWindow(int x, int y, int cx, int cy) = 0;

    virtual bool IsMainWindowTopmost(bool& topmost) = 0;
    virtual void RaiseMainWindow() = 0;
    virtual void SetMainWindowTopmost(bool topmost) = 0;

    // Opens a file or URL with the desktop's default handler, never through a shell. Paths here
    // and below are the file system's bytes.
    virtual void OpenWithDesktop(const std::string& path) = 0;
    // The application's open: reads the script into the document and updates the view.
    // Returns false when the file could not be opened (the user has been told).
    virtual bool OpenDocumentFile(const std::string& path) = 0;

    // The view window's font, false when it has none.
    virtual bool GetViewFont(LOGFONT& lf) = 0;

    // The windows a plugin is bound to: the view (its instance key) and the view's hidden
    // receiver of plugin text.
    virtual HWND GetViewWindow() = 0;
    virtual HWND GetTextReceiver() = 0;

    // Optional: the clipboard source (emptying the clipboard first, then watching it) and the
    // font dialog. Without a clipboard nothing is watched; without a dialog nothing is chosen.
    virtual void JoinClipboardViewer() {}
    virtual void LeaveClipboardViewer() {}
    // Shows the font dialog on lf; true and lf filled when the user chose a font.
    virtual bool ChooseFont(LOGFONT& /*lf*/) { return false; }
};
