#include "MainFrame.h"

#include "AboutDlg.h"
#include "AttributeDialog.h"
#include "FontChooser.h"
#include "WindowDialog.h"

#include "Clock.h"
#include "CodePage.h"
#include "MessageBox.h"
#include "TelopDoc.h"
#include "TelopView.h"

#include <QAction>
#include <QCloseEvent>
#include <QCursor>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QShortcut>
#include <QTime>
#include <QUrl>

#include <xcb/xcb.h>

#include <cstdlib>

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

CMainFrame::CMainFrame(CTelopDoc& doc, const CProfile& profile, std::function<bool(const std::string&)> openDocument)
    : m_ptLastCursor(QCursor::pos()), m_dwLastMoveTick(CSystemClock::Instance().GetTickCount()), m_doc(doc),
      m_profile(profile), m_openDocument(std::move(openDocument))
{
    setWindowTitle("Velmora");
    setAcceptDrops(true);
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
            action->setObjectName(QString::number(item.id));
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
    for (unsigned id : {ID_SOURCE_SERIAL, ID_SOURCE_CLIPBOARD, ID_SOURCE_KEYBOARD, ID_SOURCE_DDE, ID_SOURCE_PLUGIN})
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
    m_service.SetTextCallback([this](const std::string& text) { m_doc.OnDdeText(text); });
    // A second copy with the same service name runs without the service and says so.
    if (!m_strServiceName.empty() && CCommandService::ProbeDuplicate(m_strServiceName)) {
        m_strServiceName.clear();
        QMetaObject::invokeMethod(this, [this] { OnCommand(ID_DDE_DISABLE); }, Qt::QueuedConnection);
        return;
    }
    // The title and the DDE menu item claim a service only once it is really served.
    CCommandService::RegisterFailure failure;
    if (!m_service.Register(m_strServiceName, &failure)) {
        m_strServiceName.clear();
        m_doc.m_bDdeIn = FALSE;
        m_doc.m_bDdeAvailable = FALSE;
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

BOOL CMainFrame::GetWindowPlacement(WINDOWPLACEMENT& wp) const
{
    wp = WINDOWPLACEMENT{};
    wp.length = sizeof(WINDOWPLACEMENT);
    wp.showCmd = isMinimized() ? SW_SHOWMINIMIZED : (isMaximized() ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL);
    wp.ptMinPosition = POINT{-1, -1};
    wp.ptMaxPosition = POINT{-1, -1};
    // The normal rectangle is the window's, frame included.
    const QRect frame = frameGeometry();
    const QRect client = geometry();
    const QRect normal = (isMaximized() || isMinimized()) ? normalGeometry() : client;
    const int left = normal.left() - (client.left() - frame.left());
    const int top = normal.top() - (client.top() - frame.top());
    wp.rcNormalPosition = RECT{left, top, left + normal.width() + (frame.width() - client.width()),
                               top + normal.height() + (frame.height() - client.height())};
    return TRUE;
}

void CMainFrame::SetWindowPlacement(const WINDOWPLACEMENT& wp)
{
    const RECT& r = wp.rcNormalPosition;
    MoveWindow(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

void CMainFrame::MoveWindow(int x, int y, int cx, int cy)
{
    const int extraW = frameGeometry().width() - geometry().width();
    const int extraH = frameGeometry().height() - geometry().height();
    move(x, y);
    resize(std::max(1, cx - extraW), std::max(1, cy - extraH));
}

void CMainFrame::ShowWithPlacement(UINT showCmd)
{
    WINDOWPLACEMENT wp;
    bool placed = false;
    if (GetWindowPlacement(wp)) {
        WINDOWPLACEMENT stored = wp;
        LoadFrameSettings(&stored);
        placed = FormatPlacement(stored) != FormatPlacement(wp);
        if (placed)
            SetWindowPlacement(stored);
        wp = stored;
        showCmd = stored.showCmd;
    }
    switch (showCmd) {
    case SW_SHOWMAXIMIZED: showMaximized(); break;
    case SW_SHOWMINIMIZED: showMinimized(); break;
    case SW_HIDE: break;
    default: show(); break;
    }
    // The window manager's frame is only known once the window is shown: place it again so the
    // stored rectangle, frame included, comes out exactly.
    if (placed && showCmd != SW_SHOWMAXIMIZED && showCmd != SW_SHOWMINIMIZED)
        SetWindowPlacement(wp);
    ApplyHideTitleBar(m_bHideTitleBar);
    ApplyHideMenuBar(m_bHideMenuBar);
    ApplyHideFrame(m_bHideFrame);
}

// --- chrome ---

void CMainFrame::ApplyWindowFlags()
{
    // The window manager draws title bar and border; it is asked through the window's hints.
    Qt::WindowFlags flags = Qt::Window;
    if (m_bTitleBarHidden && m_bFrameHidden)
        flags |= Qt::FramelessWindowHint;
    else if (m_bTitleBarHidden)
        flags |= Qt::CustomizeWindowHint;
    else if (m_bFrameHidden)
        flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint;
    if (windowFlags() & Qt::WindowStaysOnTopHint)
        flags |= Qt::WindowStaysOnTopHint;
    if (flags == windowFlags())
        return;
    const bool visible = isVisible();
    const QRect geometryBefore = geometry();
    setWindowFlags(flags);
    if (visible) {
        setGeometry(geometryBefore);
        show();
    }
}

void CMainFrame::ApplyHideTitleBar(BOOL hide)
{
    m_bTitleBarHidden = hide ? TRUE : FALSE;
    ApplyWindowFlags();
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
    ApplyWindowFlags();
    update();
}

bool CMainFrame::IsFrameless() { return m_bTitleBarHidden && m_bMenuBarHidden && m_bFrameHidden; }

bool CMainFrame::IsTopmost() { return (windowFlags() & Qt::WindowStaysOnTopHint) != 0; }

void CMainFrame::SetTopmost(bool topmost)
{
    if (topmost == IsTopmost())
        return;
    const bool visible = isVisible();
    const QRect geometryBefore = geometry();
    setWindowFlag(Qt::WindowStaysOnTopHint, topmost);
    if (visible) {
        setGeometry(geometryBefore);
        show();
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
    case ID_SOURCE_DDE: return {m_doc.m_bDdeAvailable != FALSE, m_doc.m_bDdeAvailable && m_doc.m_bDdeIn};
    case ID_SOURCE_PLUGIN: return {true, m_doc.m_plugin.IsOpen() != FALSE};
    case ID_SETTINGS_SERIAL: return {!m_doc.m_serial.IsOpen(), false};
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
    case ID_SOURCE_SERIAL: m_doc.OnSerialIn(); break;
    case ID_SOURCE_CLIPBOARD: m_doc.OnClipboardIn(); break;
    case ID_SOURCE_KEYBOARD: m_doc.OnKeyboardIn(); break;
    case ID_SOURCE_DDE: m_doc.OnDdeIn(); break;
    case ID_SOURCE_PLUGIN: m_doc.OnPluginIn(); break;
    case ID_DDE_DISABLE: m_doc.OnDdeDisable(); break;
    case ID_APP_ABOUT: OnAbout(); break;
    case ID_APP_EXIT: close(); break;
    case ID_SETTINGS_WINDOW: OnWindowSettings(); break;
    case ID_SETTINGS_SERIAL: m_doc.OnSerialSetup(); break;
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
    hide();
    WINDOWPLACEMENT wp;
    if (GetWindowPlacement(wp)) {
        wp.flags = isMaximized() ? WPF_RESTORETOMAXIMIZED : 0;
        SaveFrameSettings(&wp);
    } else {
        SaveFrameSettings(nullptr);
    }
    m_doc.OnCloseDocument();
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

void CMainFrame::CheckCursorMoved(bool allowHide)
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
    } else if (allowHide && !m_bCursorHidden && ElapsedTicks(now, m_dwLastMoveTick) > kCursorRestMs) {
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
        CheckCursorMoved(false);
    return QMainWindow::eventFilter(watched, event);
}

void CMainFrame::OnTimer()
{
    CheckCursorMoved(true);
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
