#include "TelopView.h"

#include "CodePage.h"
#include "FreeTypeDC.h"
#include "KeyedAlpha.h"
#include "RegionBuilder.h"
#include "TelopDoc.h"
#include "TelopRenderer.h"
#include "TextReceiverWnd.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QUrl>

namespace {

constexpr int kEngineTickMs = 100;

// Straight from the document's text to bytes the document takes: code page 932.
std::string ToCodePage(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    return cp932::FromUtf8(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

} // namespace

CTelopView::CTelopView(CTelopDoc& doc, IViewFrame& frame, Transparency transparency, QWidget* parent)
    : QWidget(parent), m_doc(doc), m_frame(frame), m_transparency(transparency),
      m_pTextReceiver(new CTextReceiverWnd(this))
{
    // The buffer covers every pixel: nothing is erased before painting.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_InputMethodEnabled);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(false);
    m_pTextReceiver->setObjectName("textReceiver");
    connect(&m_timer, &QTimer::timeout, this, &CTelopView::OnTimer);
}

CTelopView::~CTelopView()
{
    m_timer.stop();
    LeaveClipboardViewer();
    m_pTextReceiver->m_pDoc = nullptr;
}

void CTelopView::OnInitialUpdate()
{
    if (!m_timer.isActive())
        m_timer.start(kEngineTickMs);
    if (!m_menuPopup)
        BuildPopupMenu();
    m_crLastKey = m_doc.m_attributes.m_crBack;
    m_pTextReceiver->m_pDoc = &m_doc;
    update();
}

void CTelopView::OnTimer()
{
    m_doc.PollSerial();
    m_doc.RunEngine();
}

HWND CTelopView::GetTextReceiver() { return m_pTextReceiver; }

void CTelopView::BuildPopupMenu()
{
    // The popup holds the menu bar's own actions, so checks, enabling and commands are shared.
    m_menuPopup = std::make_unique<QMenu>();
    const QList<QMenu*> menus = m_frame.MenuBarMenus();
    for (int i = 0; i < menus.size(); ++i) {
        if (i > 0)
            m_menuPopup->addSeparator();
        for (QAction* action : menus[i]->actions()) {
            if (action->isSeparator())
                m_menuPopup->addSeparator();
            else
                m_menuPopup->addAction(action);
        }
    }
    connect(m_menuPopup.get(), &QMenu::aboutToShow, this, [this] { m_frame.UpdateMenuStates(); });
}

// --- back buffer and rendering ---

void CTelopView::CreateBackBuffer()
{
    m_pDC = std::make_unique<CFreeTypeDC>(std::max(1, width()), std::max(1, height()));
    m_pageCache.Invalidate();
}

void CTelopView::ReleaseBackBuffer()
{
    if (m_transparency == Transparency::Shape && m_bShaped) {
        m_frame.MainWindow()->clearMask();
        m_bShaped = false;
        m_rgnLast = QRegion();
    }
    m_pDC.reset();
    m_pageCache.Invalidate();
}

void CTelopView::RenderTelops()
{
    if (!m_pDC)
        return; // no buffer before the first paint: that paint renders
    m_pDC->SetKeyColor(m_doc.m_attributes.m_crBack);
    // A shape has no partial pixels: an edge mixed with the key colour would stand as a fringe.
    // Alpha keeps the edges smooth.
    const bool shaped = m_doc.m_attributes.m_bTransparent && m_transparency == Transparency::Shape;
    m_pDC->SetEdgeMode(shaped ? EdgeMode::Hard : EdgeMode::Smooth);
    const bool drew = m_pageCache.Render(*m_pDC, m_doc.m_attributes, m_doc.m_displayList, RECT{0, 0, m_pDC->Width(), m_pDC->Height()});
    ApplyTransparency(drew);
}

void CTelopView::SetTransparency(Transparency transparency)
{
    if (transparency == m_transparency)
        return;
    if (m_bShaped) {
        m_frame.MainWindow()->clearMask();
        m_bShaped = false;
        m_rgnLast = QRegion();
    }
    m_imgKeyed = QImage();
    m_bKeyed = false;
    m_transparency = transparency;
    RenderTelops();
    m_frame.MainWindow()->update();
}

void CTelopView::ApplyTransparency(bool drew)
{
    const bool transparent = m_doc.m_attributes.m_bTransparent != FALSE;
    const COLORREF key = m_doc.m_attributes.m_crBack;
    if (m_transparency == Transparency::Alpha) {
        // A refresh that drew nothing (the same page, so the same key) keeps the picture it has.
        if (transparent && (drew || m_imgKeyed.size() != QSize(m_pDC->Width(), m_pDC->Height()))) {
            if (m_imgKeyed.size() != QSize(m_pDC->Width(), m_pDC->Height()))
                m_imgKeyed = QImage(m_pDC->Width(), m_pDC->Height(), QImage::Format_ARGB32_Premultiplied);
            BuildKeyedAlpha(m_pDC->Buffer(), key, reinterpret_cast<std::uint32_t*>(m_imgKeyed.bits()),
                            static_cast<std::size_t>(m_imgKeyed.bytesPerLine()));
        } else if (!transparent) {
            m_imgKeyed = QImage();
        }
        if (transparent != m_bKeyed || (transparent && key != m_crLastKey)) {
            m_bKeyed = transparent;
            m_crLastKey = key;
            m_frame.MainWindow()->update();
        }
        return;
    }

    QWidget* window = m_frame.MainWindow();
    if (transparent && m_frame.IsFrameless()) {
        QRegion region;
        const QPoint origin = mapTo(window, QPoint(0, 0));
        const std::vector<RECT> runs = BuildTextRegion(m_pDC->Pixels(), m_pDC->Width(), m_pDC->Height(),
                                                       m_pDC->Width(), key);
        QVector<QRect> rects;
        rects.reserve(static_cast<int>(runs.size()));
        for (const RECT& r : runs)
            rects.push_back(QRect(r.left + origin.x(), r.top + origin.y(), r.right - r.left, r.bottom - r.top));
        region.setRects(rects.constData(), rects.size());
        // One shape request per render at most, none when nothing changed.
        if (!m_bShaped || region != m_rgnLast) {
            // An empty mask would show the whole window; a page of background shows nothing, so it
            // gets a mask that lies outside the window.
            window->setMask(region.isEmpty() ? QRegion(-1, -1, 1, 1) : region);
            m_rgnLast = region;
            m_bShaped = true;
        }
    } else if (m_bShaped) {
        window->clearMask();
        m_bShaped = false;
        m_rgnLast = QRegion();
    }
}

void CTelopView::paintEvent(QPaintEvent* event)
{
    if (event->rect().isEmpty())
        return;
    if (!m_pDC) {
        CreateBackBuffer();
        RenderTelops();
    }
    QPainter painter(this);
    if (m_transparency == Transparency::Alpha && !m_imgKeyed.isNull()) {
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(event->rect(), m_imgKeyed, event->rect());
        return;
    }
    const QImage buffer(reinterpret_cast<const uchar*>(m_pDC->Pixels()), m_pDC->Width(), m_pDC->Height(),
                        m_pDC->Stride(), QImage::Format_RGB32);
    painter.drawImage(event->rect(), buffer, event->rect());
}

void CTelopView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    ReleaseBackBuffer();
    update();
}

// --- the main window ---

bool CTelopView::GetMainWindowRect(RECT& rc)
{
    QWidget* window = m_frame.MainWindow();
    if (!window)
        return false;
    const QRect r = window->frameGeometry();
    rc = RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
    return true;
}

bool CTelopView::GetViewClientScreenRect(RECT& rc)
{
    const QPoint topLeft = mapToGlobal(QPoint(0, 0));
    rc = RECT{topLeft.x(), topLeft.y(), topLeft.x() + width(), topLeft.y() + height()};
    return true;
}

void CTelopView::MoveMainWindow(int x, int y, int cx, int cy) { m_frame.MoveWindow(x, y, cx, cy); }

bool CTelopView::IsMainWindowTopmost(bool& topmost)
{
    topmost = m_frame.IsTopmost();
    return m_frame.MainWindow() != nullptr;
}

void CTelopView::RaiseMainWindow()
{
    if (QWidget* window = m_frame.MainWindow())
        window->raise();
}

void CTelopView::SetMainWindowTopmost(bool topmost) { m_frame.SetTopmost(topmost); }

void CTelopView::OpenWithDesktop(const std::string& path)
{
    // Handed to the desktop as a URL or a file, never to a shell.
    const QString text = QFile::decodeName(path.c_str());
    const QUrl url(text, QUrl::StrictMode);
    if (url.isValid() && url.scheme().size() > 1)
        QDesktopServices::openUrl(url);
    else
        QDesktopServices::openUrl(QUrl::fromLocalFile(QDir::current().absoluteFilePath(text)));
}

// --- input ---

void CTelopView::TypeText(const QString& text)
{
    // Every typed byte reaches the keyboard source, one at a time, as WM_CHAR delivered them.
    for (char byte : ToCodePage(text)) {
        m_doc.m_bKeyPending = FALSE;
        m_doc.OnKeyboardText(std::string(1, byte));
    }
}

void CTelopView::keyPressEvent(QKeyEvent* event)
{
    // A chord with Ctrl, Alt or Meta is an accelerator or a menu key, taken or refused by the frame
    // before it gets here; it never types.
    const bool chord = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (event->text().isEmpty() || chord) {
        QWidget::keyPressEvent(event);
        return;
    }
    TypeText(event->text());
}

void CTelopView::inputMethodEvent(QInputMethodEvent* event)
{
    if (!event->commitString().isEmpty())
        TypeText(event->commitString());
    event->accept();
}

void CTelopView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        m_doc.m_bClickPending = FALSE;
        m_ptDrag = event->globalPosition().toPoint();
        m_bDragging = true;
    } else if (event->button() == Qt::RightButton) {
        m_doc.m_bClickPending = FALSE;
        ShowPopupMenu(event->globalPosition().toPoint());
    }
    QWidget::mousePressEvent(event);
}

void CTelopView::ShowPopupMenu(const QPoint& global)
{
    if (m_menuPopup)
        m_menuPopup->popup(global);
}

void CTelopView::DragTo(const QPoint& global)
{
    const QPoint delta = global - m_ptDrag;
    if (!delta.isNull()) {
        QWidget* window = m_frame.MainWindow();
        window->move(window->pos() + delta);
    }
    m_ptDrag = global;
}

void CTelopView::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_bDragging) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    DragTo(event->globalPosition().toPoint());
}

void CTelopView::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_bDragging || event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    DragTo(event->globalPosition().toPoint());
    m_bDragging = false;
}

// --- clipboard source ---

void CTelopView::JoinClipboardViewer()
{
    if (m_bInViewerChain)
        return;
    QClipboard* clipboard = QGuiApplication::clipboard();
    // Only text copied from now on is read.
    if (!clipboard->text().isEmpty())
        clipboard->clear();
    m_clipboardViewer = connect(clipboard, &QClipboard::dataChanged, this, &CTelopView::OnClipboardChanged);
    m_bInViewerChain = true;
}

void CTelopView::LeaveClipboardViewer()
{
    if (!m_bInViewerChain)
        return;
    disconnect(m_clipboardViewer);
    m_bInViewerChain = false;
}

void CTelopView::OnClipboardChanged()
{
    const QString text = QGuiApplication::clipboard()->text();
    if (!text.isEmpty())
        m_doc.OnClipboardText(WithCrLineEnds(ToCodePage(text)));
}

std::string CTelopView::WithCrLineEnds(const std::string& text)
{
    // Text on the clipboard of the platform the source was made for always has CR LF line ends;
    // Linux programs put LF alone. Both end a line here.
    std::string converted;
    converted.reserve(text.size() + text.size() / 8);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            converted += '\r';
        converted += text[i];
    }
    return converted;
}
