// The top-level window that holds the caption view. It lets the operator strip the window to a
// bare caption surface (title bar, menu bar, border) and keeps that across runs with the
// placement, hides the mouse cursor while it rests, holds off the screen saver, and routes the
// menu commands. The command service and the dialogs are reached from here.
#pragma once

#include "CommandService.h"
#include "CompositorProbe.h"
#include "FramePreview.h"
#include "MenuResource.h"
#include "Profile.h"
#include "ViewFrame.h"
#include "WindowManagerHints.h"
#include "WindowPlacement.h"

#include <QHash>
#include <QMargins>
#include <QMainWindow>
#include <QPoint>
#include <QTimer>

#include <functional>
#include <string>

class CDeviceSources;
class CTelopDoc;
class CTelopView;
class QAction;

class CMainFrame final : public QMainWindow, public IViewFrame, public IFramePreview {
public:
    // openDocument: the application's open of a script.
    // devices: the serial port and plugin host the menu switches.
    CMainFrame(CTelopDoc& doc, CDeviceSources& devices, const CProfile& profile,
               std::function<bool(const std::string&)> openDocument);
    ~CMainFrame() override;

    // Creation: reads the frame settings (without placement) and starts the timer.
    void OnCreate();
    void ShowWithPlacement(UINT showCmd);
    void ApplyHideTitleBar(BOOL hide) override;
    void ApplyHideMenuBar(BOOL hide) override;
    void ApplyHideFrame(BOOL hide) override;
    void LoadFrameSettings(WINDOWPLACEMENT* wp);
    void SaveFrameSettings(const WINDOWPLACEMENT* wp);
    BOOL GetWindowPlacement(WINDOWPLACEMENT& wp) const;
    void SetWindowPlacement(const WINDOWPLACEMENT& wp);
    void OnCommand(unsigned id);
    // Whether a command may run now and whether its item shows a check mark, by its rule.
    struct CommandState {
        bool enabled;
        bool checked;
    };
    CommandState GetCommandState(unsigned id) const;
    // Opens the right-button popup from the keyboard, at the caption surface's corner.
    void ShowPopupMenu();
    void OnTimer();

    CTelopView* GetView() const { return m_pView; }

    // IViewFrame
    QWidget* MainWindow() override { return this; }
    bool IsFrameless() override;
    QList<QMenu*> MenuBarMenus() override { return m_menus; }
    void UpdateMenuStates() override;
    void MoveWindow(int x, int y, int cx, int cy) override;
    bool IsTopmost() override;
    void SetTopmost(bool topmost) override;
    bool OpenDocumentFile(const std::string& path) override { return m_openDocument(path); }
    bool ChooseFont(LOGFONT& lf) override;

    // Configured options (stored in the settings) and applied states (shown now).
    BOOL m_bHideTitleBar = FALSE;
    BOOL m_bHideMenuBar = FALSE;
    BOOL m_bHideFrame = FALSE;
    QPoint m_ptLastCursor;
    DWORD m_dwLastMoveTick;
    BOOL m_bCursorHidden = FALSE;
    BOOL m_bNoScreenSave = TRUE;
    std::string m_strServiceName;
    BOOL m_bNoServiceNameOnTitleBar = FALSE;
    BOOL m_bTitleBarHidden = FALSE;
    BOOL m_bMenuBarHidden = FALSE;
    BOOL m_bFrameHidden = FALSE;

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool nativeEvent(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    void CreateMenus();
    void OnWindowSettings();
    void OnAbout();
    void OnAttributes();
    void OnFileOpen();
    // Placement and chrome under a window manager.
    WINDOWPLACEMENT CurrentPlacement(const QMargins& frame) const;
    void RememberNormalGeometry();
    void PlaceClient(const QRect& client);
    QMargins TitledFrame();
    void ApplyDecorations(wmhints::TitleBar title);
    // A cursor at rest long enough is hidden only on the frame timer's beat.
    enum class RestingCursor { KeepShown, Hide };
    void CheckCursorMoved(RestingCursor resting);
    void ShowCursor(bool show);
    void HoldOffScreenSaver();
    void StartCommandService();
    void FollowCompositor();

    CTelopDoc& m_doc;
    CDeviceSources& m_devices;
    const CProfile& m_profile;
    std::function<bool(const std::string&)> m_openDocument;
    CTelopView* m_pView = nullptr;
    QTimer m_timer;
    QList<QMenu*> m_menus;
    QHash<unsigned, QAction*> m_actions;
    CCommandService m_service;
    bool m_bClosing = false;
    CCompositorProbe m_compositor;
    bool m_bTranslucent = false; // made with an alpha channel: a compositor running at start
    // Placement: shown at least once; the normal client geometry; the window manager's frame
    // around the window with its title bar.
    bool m_bPlaced = false;
    QRect m_rcNormal;
    // Started minimized or maximized: the placed normal geometry stands until the user has the
    // window in hand, whatever the window manager reports while it settles.
    bool m_bKeepPlacedNormal = false;
    // Started minimized and not yet iconified by the window manager: until then the window is
    // only passing through a normal state, and its being focused is not the user's doing.
    bool m_bAwaitingIconic = false;
    QMargins m_titledFrame;
    BOOL m_bTitledFrameBorderHidden = FALSE; // the border state m_titledFrame was measured with
};
