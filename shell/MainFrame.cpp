#include "MainFrame.h"

#include "AboutDlg.h"
#include "AttributeDialog.h"
#include "DialogSupport.h"
#include "FontChooser.h"
#include "WindowDialog.h"

#include "Clock.h"
#include "CodePage.h"
#include "DeviceSources.h"
#include "MessageBox.h"
#include "TelopDoc.h"
#include "TelopView.h"
#include "WindowManagerHints.h"

#include <QAction>
#include <QCloseEvent>
#include <QCursor>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QKeySequence>
#include <QLoggingCategory>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QScreen>
#include <QShortcut>
#include <QWindow>
#include <QTime>
#include <QUrl>

#include <xcb/xcb.h>

#include <cstdlib>

// Off unless asked for (QT_LOGGING_RULES="velmora.placement.debug=true"): what the window manager
// reported and what was kept as the normal placement, for a placement that went astray.
Q_LOGGING_CATEGORY(lcPlacement, "velmora.placement", QtInfoMsg)

namespace {

constexpr int kFrameTimerMs = 800;
constexpr DWORD kCursorRestMs = 5000;
const char kSection[] = "Velmora";
const char kWindowSection[] = "Window";

xcb_connection_t* X11Connection()
{
    if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>())
        return x11->connection();
    return nullptr;
}

// What the operator is told when the command service cannot be offered, in the manner of the
// duplicate-server message: the cause, then that the service is off; the system's words after.
std::string ServiceFailureText(const CCommandService::RegisterFailure& failure)
{
    const char* cause = u8"DDEｻｰﾋﾞｽを登録できなかったので、";
    switch (failure.reason) {
    case CCommandService::RegisterFailure::NameTaken: cause = u8"同名のDDEｻｰﾊﾞｰが応答しないので、"; break;
    case CCommandService::RegisterFailure::NameTooLong: cause = u8"DDEｻｰﾋﾞｽ名が長すぎるので、"; break;
    case CCommandService::RegisterFailure::NoFolder: cause = u8"DDEｻｰﾋﾞｽ用のﾌｫﾙﾀﾞを使えないので、"; break;
    default: break;
    }
    std::string text = std::string(cause) + u8"\nDDEｻｰﾋﾞｽ機能を無効にしました。";
    if (!failure.detail.empty())
        text += "\n(" + failure.detail + ")";
    return cp932::FromUtf8(text);
}

// A chosen or dropped file as the file system names it: its bytes, not code page 932 text.
std::string CommandLineFilePath(const QString& localFile) { return QFile::encodeName(localFile).toStdString(); }

} // namespace

CMainFrame::CMainFrame(CTelopDoc& doc, CDeviceSources& devices, const CProfile& profile,
                       std::function<bool(const std::string&)> openDocument)
    : m_ptLastCursor(QCursor::pos()), m_dwLastMoveTick(CSystemClock::Instance().GetTickCount()), m_doc(doc),
      m_devices(devices), m_profile(profile), m_openDocument(std::move(openDocument))
{
    setWindowTitle("Velmora");
    setAcceptDrops(true);
    // Every dialog and message box from here on belongs to this window.
    dialogs::SetOwnerWindow(this);
    // Without a compositor alpha does not reach the screen: a transparent page needs the window
    // shaped instead. Only a window made translucent can show alpha later.
    m_bTranslucent = m_compositor.IsComposited();
    const CTelopView::Transparency transparency =
        m_bTranslucent ? CTelopView::Transparency::Alpha : CTelopView::Transparency::Shape;
    if (m_bTranslucent)
        setAttribute(Qt::WA_TranslucentBackground);
    CreateMenus();
    m_pView = new CTelopView(doc, *this, transparency, this);
    setCentralWidget(m_pView);
    m_pView->setFocus();
    resize(640, 480);
    connect(&m_timer, &QTimer::timeout, this, &CMainFrame::OnTimer);
}

CMainFrame::~CMainFrame()
{
    m_service.Shutdown();
    m_timer.stop();
    qApp->removeEventFilter(this);
    ShowCursor(true);
}

void CMainFrame::CreateMenus()
{
    menuBar()->setAutoFillBackground(true);
    for (const MenuPopupDef& popup : MenuBarResource()) {
        QMenu* menu = menuBar()->addMenu(QString::fromUtf8(popup.title));
        for (const MenuItemDef& item : popup.items) {
            if (item.id == ID_SEPARATOR) {
                menu->addSeparator();
                continue;
            }
            QAction* action = menu->addAction(QString::fromUtf8(item.label));
            action->setObjectName(QString::fromLatin1(item.name));
            if (item.key)
                action->setShortcut(QKeySequence(QString::fromLatin1(item.key)));
            const unsigned id = item.id;
            connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
            m_actions.insert(id, action);
            // Shortcuts keep working while the menu bar is hidden.
            addAction(action);
        }
        connect(menu, &QMenu::aboutToShow, this, &CMainFrame::UpdateMenuStates);
        m_menus.push_back(menu);
    }
    // Keys that open the system menu open the popup that stands in for it, which also holds the
    // menu bar's items while the menu bar is hidden.
    for (const QKeySequence& key : {QKeySequence(Qt::ALT | Qt::Key_Space), QKeySequence(Qt::Key_Menu),
                                    QKeySequence(Qt::SHIFT | Qt::Key_F10)})
        connect(new QShortcut(key, this), &QShortcut::activated, this, &CMainFrame::ShowPopupMenu);
    m_actions.value(ID_STOP_SCRIPT)->setStatusTip(QString::fromUtf8(u8"実行を中止する"));
    m_actions.value(ID_STOP_SCRIPT)->setToolTip(QString::fromUtf8(u8"実行中止"));
    for (unsigned id : {ID_SOURCE_SERIAL, ID_SOURCE_CLIPBOARD, ID_SOURCE_KEYBOARD, ID_SOURCE_SERVICE, ID_SOURCE_PLUGIN})
        m_actions.value(id)->setCheckable(true);
}

void CMainFrame::OnCreate()
{
    m_bTitleBarHidden = m_bHideTitleBar;
    m_bMenuBarHidden = m_bHideMenuBar;
    m_bFrameHidden = m_bHideFrame;
    if (!m_timer.isActive())
        m_timer.start(kFrameTimerMs);
    qApp->installEventFilter(this);
    LoadFrameSettings(nullptr);
    StartCommandService();
}

void CMainFrame::StartCommandService()
{
    m_service.SetTextCallback([this](const std::string& text) { m_doc.OnServiceText(text); });
    // A second copy with the same service name runs without the service and says so.
    if (!m_strServiceName.empty() && CCommandService::ProbeDuplicate(m_strServiceName)) {
        m_strServiceName.clear();
        QMetaObject::invokeMethod(this, [this] { OnCommand(ID_SERVICE_DISABLE); }, Qt::QueuedConnection);
        return;
    }
    // The title and the DDE menu item claim a service only once it is really served.
    CCommandService::RegisterFailure failure;
    if (!m_service.Register(m_strServiceName, &failure)) {
        m_strServiceName.clear();
        m_doc.m_bServiceIn = FALSE;
        m_doc.m_bServiceAvailable = FALSE;
        UpdateMenuStates();
        // An empty name is the settings' way of asking for no service: nothing to report.
        if (failure.reason != CCommandService::RegisterFailure::NoName) {
            const std::string text = ServiceFailureText(failure);
            QMetaObject::invokeMethod(this, [text] { AfxMessageBox(text, MB_ICONHAND); }, Qt::QueuedConnection);
        }
        return;
    }
    const QByteArray title = windowTitle().toUtf8();
    const std::string decorated = CCommandService::DecorateTitle(cp932::FromUtf8(title.constData()), m_strServiceName,
                                                                 m_bNoServiceNameOnTitleBar);
    setWindowTitle(QString::fromUtf8(cp932::ToUtf8(decorated).c_str()));
}

// --- settings ---

void CMainFrame::LoadFrameSettings(WINDOWPLACEMENT* wp)
{
    if (wp)
        ParsePlacement(m_profile.GetProfileString(kSection, "Window", ""), *wp);
    if (m_strServiceName.empty())
        m_strServiceName = CCommandService::UpperServiceName(m_profile.GetProfileString(kSection, "DdeServiceName", "Velmora"));
    m_bNoServiceNameOnTitleBar = m_profile.GetProfileInt(kSection, "NoServiceNameOnTitleBar", m_bNoServiceNameOnTitleBar);
    m_bHideTitleBar = m_profile.GetProfileInt(kWindowSection, "HideTitleBar", m_bHideTitleBar);
    m_bHideMenuBar = m_profile.GetProfileInt(kWindowSection, "HideMenuBar", m_bHideMenuBar);
    m_bHideFrame = m_profile.GetProfileInt(kWindowSection, "HideFrame", m_bHideFrame);
    m_bNoScreenSave = m_profile.GetProfileInt(kWindowSection, "NoScreenSave", m_bNoScreenSave);
}

void CMainFrame::SaveFrameSettings(const WINDOWPLACEMENT* wp)
{
    m_profile.WriteProfileString(kSection, "Version", "2.1(32)");
    if (wp)
        m_profile.WriteProfileString(kSection, "Window", FormatPlacement(*wp));
    m_profile.WriteProfileInt(kWindowSection, "HideTitleBar", m_bHideTitleBar);
    m_profile.WriteProfileInt(kWindowSection, "HideMenuBar", m_bHideMenuBar);
    m_profile.WriteProfileInt(kWindowSection, "HideFrame", m_bHideFrame);
    m_profile.WriteProfileInt(kWindowSection, "NoScreenSave", m_bNoScreenSave);
}

// --- placement ---

namespace {

// A window manager that answers at all answers within a few milliseconds; a loaded machine gets
// a generous margin, and a display without a window manager is not asked.
constexpr std::chrono::milliseconds kFrameExtentsLimit(5000);

RECT ToRect(const QRect& r) { return RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }

QRect ToQRect(const RECT& r) { return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top); }

std::vector<RECT> ScreenRects()
{
    std::vector<RECT> screens;
    for (const QScreen* screen : QGuiApplication::screens())
        screens.push_back(ToRect(screen->availableGeometry()));
    return screens;
}

SIZE MaxSizeForScreens()
{
    const QScreen* primary = QGuiApplication::primaryScreen();
    const QRect all = primary ? primary->virtualGeometry() : QRect(0, 0, 1024, 768);
    return MaxWindowSize(all.width(), all.height());
}

} // namespace

WINDOWPLACEMENT CMainFrame::CurrentPlacement(const QMargins& frame) const
{
    WINDOWPLACEMENT wp;
    wp.length = sizeof(WINDOWPLACEMENT);
    // Until the window manager has iconified a window started minimized, the state it reports
    // may pass through normal for a moment: the window is still on its way to minimized.
    const bool minimized = isMinimized() || m_bAwaitingIconic;
    wp.showCmd = minimized ? SW_SHOWMINIMIZED : (isMaximized() ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL);
    wp.ptMinPosition = POINT{-1, -1};
    wp.ptMaxPosition = POINT{-1, -1};
    QRect normal = geometry();
    if (wp.showCmd != SW_SHOWNORMAL)
        normal = m_rcNormal.isValid() ? m_rcNormal : normalGeometry();
    wp.rcNormalPosition = ToRect(normal.marginsAdded(frame));
    return wp;
}

BOOL CMainFrame::GetWindowPlacement(WINDOWPLACEMENT& wp) const
{
    // Before the first show there is no placement of the user's to keep.
    if (!m_bPlaced)
        return FALSE;
    wp = CurrentPlacement(m_titledFrame);
    return TRUE;
}

void CMainFrame::SetWindowPlacement(const WINDOWPLACEMENT& wp)
{
    // The stored rectangle is the window's with its title bar, frame included (closing shows
    // the title bar first); the client goes inside that frame.
    RECT rc = BoundWindowRect(wp.rcNormalPosition, SIZE{1, 1}, MaxSizeForScreens());
    rc = PullOntoScreens(rc, ScreenRects());
    QRect client = ToQRect(rc).marginsRemoved(m_titledFrame);
    client.setSize(client.size().expandedTo(QSize(1, 1)));
    PlaceClient(client);
}

void CMainFrame::MoveWindow(int x, int y, int cx, int cy)
{
    // The numbers may come from a script: the size is bounded before anything is allocated for it.
    const QRect outer = frameGeometry();
    const QRect inner = geometry();
    const QMargins frame(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                         outer.bottom() - inner.bottom());
    // The page keeps at least one pixel: a view of no size has no place on the screen, and the
    // next placement, measured from it, would go astray.
    const QSize around = inner.size() - m_pView->size();
    const SIZE chrome{frame.left() + frame.right() + std::max(0, around.width()) + 1,
                      frame.top() + frame.bottom() + std::max(0, around.height()) + 1};
    const auto clamp = [](long v) { return static_cast<LONG>(std::clamp(v, -(1L << 30), 1L << 30)); };
    RECT rc{x, y, clamp(static_cast<long>(x) + cx), clamp(static_cast<long>(y) + cy)};
    rc = BoundWindowRect(rc, chrome, MaxSizeForScreens());
    PlaceClient(ToQRect(rc).marginsRemoved(frame));
}

QMargins CMainFrame::TitledFrame()
{
    // Asked of the window manager while the window is not mapped; without an answer (no window
    // manager, or one that does not say) the frame Qt knows of stands in.
    if (const std::optional<QMargins> asked = wmhints::RequestFrameExtents(this, kFrameExtentsLimit))
        return *asked;
    const QRect outer = frameGeometry();
    const QRect inner = geometry();
    return QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                    outer.bottom() - inner.bottom());
}

void CMainFrame::ShowWithPlacement(UINT showCmd)
{
    // The window is mapped once, already placed and dressed: a later change of hints, size or
    // position before it settles would be a second map or a jump under a window manager.
    if (m_bClosing)
        return; // a signal closed it during start-up
    WINDOWPLACEMENT wp = CurrentPlacement(QMargins());
    const std::string defaults = FormatPlacement(wp);
    LoadFrameSettings(&wp);
    const bool stored = FormatPlacement(wp) != defaults;
    winId();
    ApplyDecorations(wmhints::TitleBar::Shown);
    m_titledFrame = TitledFrame();
    qCDebug(lcPlacement) << "frame" << m_titledFrame << "stored" << stored << FormatPlacement(wp).c_str();
    m_bTitledFrameBorderHidden = m_bFrameHidden;
    if (stored) {
        SetWindowPlacement(wp);
        showCmd = wp.showCmd;
    }
    ApplyHideTitleBar(m_bHideTitleBar);
    ApplyHideMenuBar(m_bHideMenuBar);
    ApplyHideFrame(m_bHideFrame);
    m_bPlaced = true;
    // On the way to a minimized or maximized state the window manager may report passing
    // positions (a map, a reparent, a state shown as normal for a moment); none of them is a
    // normal placement of the user's.
    m_bKeepPlacedNormal = showCmd == SW_SHOWMAXIMIZED || showCmd == SW_SHOWMINIMIZED;
    m_bAwaitingIconic = showCmd == SW_SHOWMINIMIZED && wmhints::WindowManagerRunning();
    switch (showCmd) {
    case SW_SHOWMAXIMIZED: showMaximized(); break;
    case SW_SHOWMINIMIZED:
        // Qt maps the window normally whatever its state: the window manager minimizes it.
        show();
        wmhints::Iconify(this);
        setWindowState(Qt::WindowMinimized);
        break;
    case SW_HIDE: break;
    default: show(); break;
    }
}

void CMainFrame::moveEvent(QMoveEvent* event)
{
    RememberNormalGeometry();
    QMainWindow::moveEvent(event);
}

void CMainFrame::resizeEvent(QResizeEvent* event)
{
    RememberNormalGeometry();
    QMainWindow::resizeEvent(event);
}

void CMainFrame::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::WindowStateChange)
        qCDebug(lcPlacement) << "state" << windowState() << "geometry" << geometry() << "awaiting iconic"
                             << m_bAwaitingIconic;
    // A minimized window is never active: activation means the user has it. A window started
    // minimized is shown as normal for a moment on its way there, and may be focused then: only a
    // restore after the window manager has really iconified it counts.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && !isMinimized() && !m_bAwaitingIconic) {
        qCDebug(lcPlacement) << "activated; normal placement follows the window from now on";
        m_bKeepPlacedNormal = false;
    }
    QMainWindow::changeEvent(event);
}

bool CMainFrame::nativeEvent(const QByteArray& eventType, void* message, qintptr* result)
{
    if (m_bAwaitingIconic && wmhints::IsStateChange(this, eventType, message) && wmhints::Iconic(this)) {
        qCDebug(lcPlacement) << "iconic";
        m_bAwaitingIconic = false;
    }
    return QMainWindow::nativeEvent(eventType, message, result);
}

void CMainFrame::RememberNormalGeometry()
{
    if (!m_bPlaced || m_bKeepPlacedNormal || isMaximized() || isMinimized() || isFullScreen() || m_bClosing) {
        qCDebug(lcPlacement) << "passing geometry" << geometry() << "state" << windowState() << "kept" << m_rcNormal;
        return;
    }
    qCDebug(lcPlacement) << "normal geometry" << geometry();
    m_rcNormal = geometry();
}

void CMainFrame::PlaceClient(const QRect& client)
{
    qCDebug(lcPlacement) << "placed" << client;
    setGeometry(client);
    // Kept at once: the platform may report the new geometry only later.
    if (!isMaximized() && !isMinimized())
        m_rcNormal = client;
}

// --- chrome ---

void CMainFrame::ApplyDecorations(wmhints::TitleBar title)
{
    wmhints::SetDecorations(this, title, m_bFrameHidden ? wmhints::Border::Hidden : wmhints::Border::Shown);
}

void CMainFrame::ApplyHideTitleBar(BOOL hide)
{
    m_bTitleBarHidden = hide ? TRUE : FALSE;
    // Only the hints change: the window manager redraws its frame without the window being
    // mapped again.
    if (testAttribute(Qt::WA_WState_Created))
        ApplyDecorations(m_bTitleBarHidden ? wmhints::TitleBar::Hidden : wmhints::TitleBar::Shown);
    update();
}

void CMainFrame::ApplyHideMenuBar(BOOL hide)
{
    m_bMenuBarHidden = hide ? TRUE : FALSE;
    menuBar()->setVisible(!m_bMenuBarHidden);
    update();
}

void CMainFrame::ApplyHideFrame(BOOL hide)
{
    m_bFrameHidden = hide ? TRUE : FALSE;
    if (testAttribute(Qt::WA_WState_Created))
        ApplyDecorations(m_bTitleBarHidden ? wmhints::TitleBar::Hidden : wmhints::TitleBar::Shown);
    update();
}

bool CMainFrame::IsFrameless() { return m_bTitleBarHidden && m_bMenuBarHidden && m_bFrameHidden; }

bool CMainFrame::IsTopmost() { return (windowFlags() & Qt::WindowStaysOnTopHint) != 0; }

void CMainFrame::SetTopmost(bool topmost)
{
    if (topmost == IsTopmost())
        return;
    // Told to the existing native window: QWidget::setWindowFlags would create it anew and map
    // it again.
    const Qt::WindowFlags flags =
        topmost ? (windowFlags() | Qt::WindowStaysOnTopHint) : (windowFlags() & ~Qt::WindowStaysOnTopHint);
    overrideWindowFlags(flags);
    if (QWindow* native = windowHandle()) {
        native->setFlags(flags);
        // Qt writes its own decoration hints with the flags.
        ApplyDecorations(m_bTitleBarHidden ? wmhints::TitleBar::Hidden : wmhints::TitleBar::Shown);
    }
}

// --- commands ---

CMainFrame::CommandState CMainFrame::GetCommandState(unsigned id) const
{
    switch (id) {
    case ID_STOP_SCRIPT: return {m_doc.GetQueueLength() != 0, false};
    case ID_SOURCE_SERIAL: return {true, m_doc.m_bSerialIn != FALSE};
    case ID_SOURCE_CLIPBOARD: return {true, m_doc.m_bClipboardIn != FALSE};
    case ID_SOURCE_KEYBOARD: return {true, m_doc.m_bKeyboardIn != FALSE};
    case ID_SOURCE_SERVICE: return {m_doc.m_bServiceAvailable != FALSE, m_doc.m_bServiceAvailable && m_doc.m_bServiceIn};
    case ID_SOURCE_PLUGIN: return {true, m_devices.IsPluginOpen()};
    case ID_SETTINGS_SERIAL: return {!m_devices.m_serial.IsOpen(), false};
    default: return {true, false};
    }
}

void CMainFrame::UpdateMenuStates()
{
    for (auto it = m_actions.cbegin(); it != m_actions.cend(); ++it) {
        const CommandState state = GetCommandState(it.key());
        it.value()->setEnabled(state.enabled);
        if (it.value()->isCheckable())
            it.value()->setChecked(state.checked);
    }
}

void CMainFrame::ShowPopupMenu()
{
    // The popup stands in for the system menu, which opens at the window's corner.
    m_pView->ShowPopupMenu(m_pView->mapToGlobal(QPoint(0, 0)));
}

void CMainFrame::OnCommand(unsigned id)
{
    // A command runs only if its rule allows it now, however it was reached: a menu, a key, the
    // popup or a post.
    if (!GetCommandState(id).enabled) {
        UpdateMenuStates();
        return;
    }
    switch (id) {
    case ID_FILE_OPEN: OnFileOpen(); break;
    case ID_STOP_SCRIPT: m_doc.OnStopScript(); break;
    case ID_SOURCE_SERIAL: m_devices.OnSerialIn(); break;
    case ID_SOURCE_CLIPBOARD: m_doc.OnClipboardIn(); break;
    case ID_SOURCE_KEYBOARD: m_doc.OnKeyboardIn(); break;
    case ID_SOURCE_SERVICE: m_doc.OnServiceIn(); break;
    case ID_SOURCE_PLUGIN: m_devices.OnPluginIn(); break;
    case ID_SERVICE_DISABLE: m_doc.OnServiceDisable(); break;
    case ID_APP_ABOUT: OnAbout(); break;
    case ID_APP_EXIT: close(); break;
    case ID_SETTINGS_WINDOW: OnWindowSettings(); break;
    case ID_SETTINGS_SERIAL: m_devices.OnSerialSetup(); break;
    case ID_SETTINGS_FONT_HORZ: m_doc.OnFontHorz(); break;
    case ID_SETTINGS_FONT_VERT: m_doc.OnFontVert(); break;
    case ID_SETTINGS_ATTRIBUTES: OnAttributes(); break;
    default: break;
    }
    UpdateMenuStates();
}

void CMainFrame::OnWindowSettings()
{
    CWindowDialog dlg(this);
    dlg.m_bHideTitleBar = m_bHideTitleBar;
    dlg.m_bHideMenuBar = m_bHideMenuBar;
    dlg.m_bHideFrame = m_bHideFrame;
    dlg.m_bHideMouseCursor = FALSE;
    dlg.m_bNoScreenSave = m_bNoScreenSave;
    dlg.m_pFrame = this;
    if (dlg.DoModal() == IDOK) {
        m_bHideTitleBar = dlg.m_bHideTitleBar;
        m_bHideMenuBar = dlg.m_bHideMenuBar;
        m_bHideFrame = dlg.m_bHideFrame;
        m_bNoScreenSave = dlg.m_bNoScreenSave;
    }
    // After Cancel this undoes the preview.
    ApplyHideTitleBar(m_bHideTitleBar);
    ApplyHideMenuBar(m_bHideMenuBar);
    ApplyHideFrame(m_bHideFrame);
}

void CMainFrame::OnAbout()
{
    CAboutDlg dlg(this);
    dlg.DoModal();
}

void CMainFrame::OnAttributes()
{
    CAttributeDialog dlg;
    dlg.m_pDoc = &m_doc;
    RECT rc;
    m_pView->GetViewClientScreenRect(rc);
    dlg.SetViewClientRect(rc);
    dlg.SetTopmost(IsTopmost());
    dlg.DoModal();
}

bool CMainFrame::ChooseFont(LOGFONT& lf) { return ChooseFontDialog(lf, nullptr) != FALSE; }

void CMainFrame::OnFileOpen()
{
    const QString file = QFileDialog::getOpenFileName(this);
    if (!file.isEmpty())
        m_openDocument(CommandLineFilePath(file));
}

// --- closing and files ---

void CMainFrame::closeEvent(QCloseEvent* event)
{
    if (m_bClosing) {
        event->accept();
        return;
    }
    m_bClosing = true;
    if (m_bHideTitleBar)
        ApplyHideTitleBar(FALSE);
    const bool maximized = isMaximized();
    WINDOWPLACEMENT wp;
    const bool placed = GetWindowPlacement(wp);
    hide();
    if (placed) {
        // The frame measured at the start holds unless the border option changed since; then
        // the withdrawn window is asked again (a maximized or minimized one would be answered
        // for that state).
        if (m_bFrameHidden != m_bTitledFrameBorderHidden && wp.showCmd == SW_SHOWNORMAL)
            m_titledFrame = wmhints::RequestFrameExtents(this, kFrameExtentsLimit).value_or(m_titledFrame);
        const UINT showCmd = wp.showCmd;
        wp = CurrentPlacement(m_titledFrame);
        wp.showCmd = showCmd;
        wp.flags = maximized ? WPF_RESTORETOMAXIMIZED : 0;
        qCDebug(lcPlacement) << "closing: show" << wp.showCmd << "normal" << m_rcNormal << "frame" << m_titledFrame;
        SaveFrameSettings(&wp);
    } else {
        SaveFrameSettings(nullptr);
    }
    m_devices.CloseDocument();
    m_timer.stop();
    ShowCursor(true);
    event->accept();
}

void CMainFrame::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void CMainFrame::dropEvent(QDropEvent* event)
{
    // Each file of one drop is opened in turn; the last one stays.
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile())
            m_openDocument(CommandLineFilePath(url.toLocalFile()));
    event->acceptProposedAction();
}

// --- cursor and screen saver ---

void CMainFrame::ShowCursor(bool show)
{
    if (show) {
        while (QGuiApplication::overrideCursor())
            QGuiApplication::restoreOverrideCursor();
    } else if (!QGuiApplication::overrideCursor()) {
        QGuiApplication::setOverrideCursor(Qt::BlankCursor);
    }
}

void CMainFrame::CheckCursorMoved(RestingCursor resting)
{
    const DWORD now = CSystemClock::Instance().GetTickCount();
    const QPoint pos = QCursor::pos();
    // Moves of at most one pixel are the screen-saver nudges, not the operator.
    const bool moved = std::abs(pos.x() - m_ptLastCursor.x()) >= 2 || std::abs(pos.y() - m_ptLastCursor.y()) >= 2;
    if (moved) {
        m_ptLastCursor = pos;
        m_dwLastMoveTick = now;
        if (m_bCursorHidden) {
            ShowCursor(true);
            m_bCursorHidden = FALSE;
        }
    } else if (resting == RestingCursor::Hide && !m_bCursorHidden && ElapsedTicks(now, m_dwLastMoveTick) > kCursorRestMs) {
        ShowCursor(false);
        m_bCursorHidden = TRUE;
    }
}

bool CMainFrame::eventFilter(QObject* watched, QEvent* event)
{
    // Asked before any shortcut is matched: every accelerator is judged by its rule at the moment
    // its key is pressed, not by the state its menu last showed.
    if (event->type() == QEvent::ShortcutOverride)
        UpdateMenuStates();
    if (m_bCursorHidden && (event->type() == QEvent::MouseMove || event->type() == QEvent::HoverMove))
        CheckCursorMoved(RestingCursor::KeepShown);
    return QMainWindow::eventFilter(watched, event);
}

void CMainFrame::OnTimer()
{
    CheckCursorMoved(RestingCursor::Hide);
    if (m_bNoScreenSave && QTime::currentTime().second() % 20 == 0)
        HoldOffScreenSaver();
    FollowCompositor();
}

// A compositor that stops leaves the translucent window's see-through pixels black: the page is
// shaped until one runs again.
void CMainFrame::FollowCompositor()
{
    if (!m_bTranslucent)
        return;
    const CTelopView::Transparency now =
        m_compositor.IsComposited() ? CTelopView::Transparency::Alpha : CTelopView::Transparency::Shape;
    if (now != m_pView->GetTransparency())
        m_pView->SetTransparency(now);
}

void CMainFrame::HoldOffScreenSaver()
{
    const QPoint p = QCursor::pos();
    for (const QPoint& step : {QPoint(1, 0), QPoint(0, 1), QPoint(-1, 0), QPoint(0, -1), QPoint(0, 0)})
        QCursor::setPos(p + step);
    if (xcb_connection_t* connection = X11Connection()) {
        xcb_force_screen_saver(connection, XCB_SCREEN_SAVER_RESET);
        xcb_flush(connection);
    }
}
