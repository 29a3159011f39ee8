// What the view needs from the main frame and the application: the top-level window it keys or
// shapes, the frameless question, the menus its popup mirrors, and opening a script. The
// frame implements it; the view never knows the frame's class.
#pragma once

#include "WinTypes.h"

#include <QList>
#include <string>

class QMenu;
class QWidget;

class IViewFrame {
public:
    virtual ~IViewFrame() = default;

    virtual QWidget* MainWindow() = 0;
    // True while title bar, menu bar and border are all hidden.
    virtual bool IsFrameless() = 0;
    // The menus of the menu bar, in order, for the right-button popup.
    virtual QList<QMenu*> MenuBarMenus() = 0;
    // Brings every menu item's check mark and enabled state up to date.
    virtual void UpdateMenuStates() = 0;
    // Moves and sizes the main window to a window rectangle (frame included).
    virtual void MoveWindow(int x, int y, int cx, int cy) = 0;
    virtual bool IsTopmost() = 0;
    virtual void SetTopmost(bool topmost) = 0;
    // The application's open of a script; false when it could not be opened.
    virtual bool OpenDocumentFile(const std::string& path) = 0;
    // The font dialog; true and lf filled on OK.
    virtual bool ChooseFont(LOGFONT& lf) = 0;
};
