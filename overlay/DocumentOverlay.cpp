/*
 * Connects the document to the overlay server, in both directions. Text sent to the server becomes
 * lines in the document's queue through the cue methods, which also end waits, stop the script and
 * report status. Pages go the other way: a refresh seen by the tap, a resize or a successful
 * Listen leads to COverlay::Update, where the publisher draws the page, compares it with the last
 * picture and passes on a changed one as PNG to the server. Settings are read beforehand, and a
 * port of 0 in them means the overlay is off.
 */
#include "DocumentOverlay.h"

#include "CodePage.h"
#include "FreeTypeDC.h"
#include "OverlayPage.h"
#include "PageRenderCache.h"
#include "Profile.h"
#include "ScriptLine.h"
#include "TelopDoc.h"

#include <QEvent>
#include <QHostAddress>
#include <QLoggingCategory>
#include <QTimer>

#include <cstdio>

namespace {

// Largest width or height that CPagePublisher::Update accepts; it tests this before a drawing
// buffer of that size is made.
constexpr int kMaxPageSide = 16384;

QJsonObject Error(const std::string& text)
{
    return QJsonObject{{QStringLiteral("error"), QString::fromStdString(text)}};
}

// Pads to at least four hex digits: 0xE9 gives U+00E9 and 0x1F600 gives U+1F600. Even eight digits
// need just 11 of the 16 bytes, with the prefix and the NUL.
std::string CodePoint(char32_t c)
{
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(c));
    return text;
}

} // namespace

// --- cues ---

CDocumentCues::CDocumentCues(CTelopDoc& doc, std::function<QSize()> pageSize)
    : m_doc(doc), m_pageSize(std::move(pageSize))
{
}

OverlayAnswer CDocumentCues::AddLines(const std::string& utf8)
{
    if (utf8.empty())
        return {400, Error("no text: send the lines as the body, one line per line")};
    // Cues obey the same two switches as the command service, since they enter the document
    // through the same OnServiceText call below.
    if (!m_doc.m_bServiceAvailable || !m_doc.m_bServiceIn)
        return {409, Error("command-service input is switched off in the program's menu")};
    // Every line is checked before any is queued: a cue arrives whole or not at all.
    std::vector<std::string> lines;
    // Traced on "a", CR LF, "b": the first end is 1 and start moves to 3; the second end is the
    // size, 4, and start becomes 5, which stops the loop. A line end at the very end adds no empty
    // line, but an empty line between two others is kept and queued.
    std::size_t start = 0;
    while (start < utf8.size()) {
        std::size_t end = utf8.find_first_of("\r\n", start);
        if (end == std::string::npos)
            end = utf8.size();
        std::u32string dropped;
        std::string line = cp932::FromUtf8Dropping(std::string_view(utf8).substr(start, end - start), dropped);
        if (!dropped.empty()) {
            const std::string what = dropped.front() == 0xFFFD ? "bytes that are not UTF-8"
                                                               : "characters code page 932 cannot hold";
            // The vector holds the lines accepted so far, so its size plus one is the number of
            // the refused line, counted from 1.
            return {422, Error("line " + std::to_string(lines.size() + 1) + " has " + what + " (the first is " +
                               CodePoint(dropped.front()) + "); nothing was queued")};
        }
        lines.push_back(std::move(line));
        // CR LF is one line end.
        start = end + (utf8.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
    for (const std::string& line : lines)
        m_doc.OnServiceText(line);
    // The first number counts this cue's lines; the second is the document's queue length after
    // they were handed over, which may include lines from other sources.
    return {200, QJsonObject{{QStringLiteral("queued"), static_cast<int>(lines.size())},
                             {QStringLiteral("queue"), static_cast<int>(m_doc.GetQueueLength())}}};
}

std::string CDocumentCues::WaitingFor() const
{
    // During a wait the command that caused it is still at the front of the queue, so its kind
    // tells what is awaited.
    if (!m_doc.m_bWaiting || m_doc.m_lineQueue.empty())
        return "none";
    switch (CScriptLine(m_doc.m_lineQueue.front()).GetKind()) {
    case CMD_WT:
    case CMD_WS:
        return "time";
    case CMD_WK:
        return "key";
    case CMD_WM:
        return "click";
    case CMD_WB:
        return "key or click";
    default:
        return "none";
    }
}

OverlayAnswer CDocumentCues::Next()
{
    const std::string waiting = WaitingFor();
    // What a key press and a click do: the wait ends at the engine's next tick. Pending flags are
    // raised again when a wait begins, so a cue sent early ends nothing later.
    m_doc.m_bKeyPending = FALSE;
    m_doc.m_bClickPending = FALSE;
    // A timed wait is reported under "waiting" but not ended here, so "ended" is then an empty
    // string, as it is when there is no wait.
    const bool ends = waiting == "key" || waiting == "click" || waiting == "key or click";
    return {200, QJsonObject{{QStringLiteral("ended"), ends ? QString::fromStdString(waiting) : QString()},
                             {QStringLiteral("waiting"), QString::fromStdString(waiting)}}};
}

OverlayAnswer CDocumentCues::Stop()
{
    m_doc.OnStopScript();
    return {200, QJsonObject{{QStringLiteral("queue"), static_cast<int>(m_doc.GetQueueLength())}}};
}

QJsonObject CDocumentCues::Status() const
{
    // Without a size function the default QSize is reported, which is -1 by -1.
    const QSize size = m_pageSize ? m_pageSize() : QSize();
    // The comparisons with FALSE turn BOOL values into bool, so that JSON shows true or false and
    // not a number.
    const QJsonObject sources{
        {QStringLiteral("keyboard"), m_doc.m_bKeyboardIn != FALSE},
        {QStringLiteral("clipboard"), m_doc.m_bClipboardIn != FALSE},
        {QStringLiteral("serial"), m_doc.m_bSerialIn != FALSE},
        {QStringLiteral("commandService"), m_doc.m_bServiceAvailable && m_doc.m_bServiceIn},
        {QStringLiteral("plugin"), m_doc.IsPluginOpen()},
    };
    return QJsonObject{
        {QStringLiteral("queue"), static_cast<int>(m_doc.GetQueueLength())},
        {QStringLiteral("waiting"), QString::fromStdString(WaitingFor())},
        {QStringLiteral("sources"), sources},
        {QStringLiteral("page"), QJsonObject{{QStringLiteral("width"), size.width()},
                                             {QStringLiteral("height"), size.height()},
                                             {QStringLiteral("transparent"), m_doc.m_attributes.m_bTransparent != FALSE}}},
    };
}

// --- page ---

CPagePublisher::CPagePublisher(const CTelopDoc& doc, std::function<void(const QImage&)> publish)
    : m_doc(doc), m_publish(std::move(publish)), m_pCache(std::make_unique<CPageRenderCache>())
{
}

// Defined here because the unique_ptr members need the complete cache and drawing types to delete
// them.
CPagePublisher::~CPagePublisher() = default;

// Returns true when a new picture was passed to the callback; false covers both a refused size and
// an unchanged page.
bool CPagePublisher::Update(QSize size)
{
    if (size.width() <= 0 || size.height() <= 0 || size.width() > kMaxPageSide || size.height() > kMaxPageSide)
        return false;
    if (!m_pDC) {
        m_pDC = std::make_unique<CFreeTypeDC>(size.width(), size.height());
    } else if (size != QSize(m_pDC->Width(), m_pDC->Height())) {
        m_pDC->Resize(size.width(), size.height());
        // The cache must forget its last page here, or it could take the resized buffer as still
        // holding that page.
        m_pCache->Invalidate();
    }
    m_pDC->SetKeyColor(m_doc.m_attributes.m_crBack);
    m_pDC->SetEdgeMode(EdgeMode::Smooth);
    const bool drew = m_pCache->Render(*m_pDC, m_doc.m_attributes, m_doc.m_displayList, RECT{0, 0, m_pDC->Width(), m_pDC->Height()});
    m_drawnAt = std::chrono::steady_clock::now();
    const bool transparent = m_doc.m_attributes.m_bTransparent != FALSE;
    // Even with nothing redrawn, the picture differs if transparency was switched, or if the key
    // colour of a transparent page changed. For an opaque page the key colour does not matter. The
    // null test lets the first picture through.
    if (!drew && !m_last.isNull() && transparent == m_bLastTransparent && (!transparent || m_doc.m_attributes.m_crBack == m_crLastKey))
        return false; // the same page: nothing to build, compare or encode
    ++m_nRenders;
    // Two pictures take turns, so that a new page needs no new memory.
    PageImage(m_pDC->Buffer(), transparent, m_doc.m_attributes.m_crBack, m_next);
    m_pictureAt = std::chrono::steady_clock::now();
    // Stored before the comparison below, so that a picture equal to the last one still lets the
    // next call leave early.
    m_bLastTransparent = transparent;
    m_crLastKey = m_doc.m_attributes.m_crBack;
    if (m_next == m_last)
        return false;
    // After the swap m_last is the page being published, and m_next holds the older picture, to be
    // overwritten next time.
    std::swap(m_last, m_next);
    m_publish(m_last);
    return true;
}

// --- tap ---

void CDocumentClientTap::RenderTelops()
{
    // Either hook may be empty, and calling an empty std::function throws, so both are tested.
    if (m_rendering)
        m_rendering();
    m_inner.RenderTelops();
    if (m_rendered)
        m_rendered();
}

// --- settings ---

OverlaySettings ReadOverlaySettings(const CProfile& profile, int portOverride, std::string& error)
{
    static const char kSection[] = "Overlay";
    OverlaySettings s;
    // An override of 0 or more wins over the file, so 0 turns the overlay off even if the file
    // names a port; a negative one leaves the choice to the file.
    s.port = portOverride >= 0 ? portOverride : profile.GetProfileInt(kSection, "Port", 0);
    // Leaving here keeps a switched-off overlay from creating a token and writing it to the
    // settings file.
    if (s.port == 0)
        return s;
    if (s.port < 0 || s.port > 65535) {
        error = "port " + std::to_string(s.port) + " is not a TCP port (1 to 65535)";
        s.port = 0;
        return s;
    }
    s.address = profile.GetProfileString(kSection, "Address", s.address);
    if (QHostAddress address; !address.setAddress(QString::fromStdString(s.address))) {
        error = "address \"" + s.address + "\" is not an IP address";
        s.port = 0;
        return s;
    }
    // Names are compared in lower case, trimmed, with blank parts skipped: "Desk, ,LAPTOP" gives
    // "desk" and "laptop".
    const std::string hosts = profile.GetProfileString(kSection, "Hosts", std::string());
    for (const QString& name : QString::fromStdString(hosts).split(QLatin1Char(','), Qt::SkipEmptyParts))
        if (const QString trimmed = name.trimmed().toLower(); !trimmed.isEmpty())
            s.hosts.push_back(trimmed.toStdString());
    s.token = profile.GetProfileString(kSection, "Token", std::string());
    if (s.token.empty()) {
        s.token = GenerateOverlayToken();
        // A token that cannot be stored counts as a failure, since the next start would make a
        // different one. An empty token is not written at all.
        if (s.token.empty() || !profile.WriteProfileString(kSection, "Token", s.token)) {
            error = s.token.empty() ? "no token could be made (the system's random source failed)"
                                    : "the new token could not be stored in " + profile.GetPath();
            s.port = 0;
        }
    }
    return s;
}

// --- the overlay in the program ---

namespace {

// Off unless asked for (QT_LOGGING_RULES="velmora.overlay.timing.debug=true"): for each page
// published, the steps of its way from the newest line's arrival to the socket, in milliseconds of
// the monotonic clock (the clock of the document's ticks).
Q_LOGGING_CATEGORY(lcTiming, "velmora.overlay.timing", QtWarningMsg)

double Ms(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration<double, std::milli>(t.time_since_epoch()).count();
}

// The document's 32-bit tick as a time on the steady clock, taken to lie in the last 49 days.
double TickMs(DWORD tick)
{
    const double now = Ms(std::chrono::steady_clock::now());
    // Goes through 64 bits because converting a double too large for DWORD directly is undefined;
    // the second cast then keeps the low 32 bits, as a wrapped tick does.
    const DWORD nowTick = static_cast<DWORD>(static_cast<unsigned long long>(now));
    return static_cast<double>(static_cast<unsigned long long>(now) - ElapsedTicks(nowTick, tick));
}

OverlayServerOptions ServerOptions(const OverlaySettings& settings)
{
    OverlayServerOptions o;
    o.address = QHostAddress(QString::fromStdString(settings.address));
    // The cast loses nothing for settings from ReadOverlaySettings, which leaves the port between
    // 0 and 65535.
    o.port = static_cast<quint16>(settings.port);
    o.token = settings.token;
    o.hosts = settings.hosts;
    return o;
}

} // namespace

COverlay::COverlay(CTelopDoc& doc, IDocumentClient& view, QObject* viewWidget, std::function<QSize()> pageSize,
                   const OverlaySettings& settings)
    : m_pageSize(pageSize),
      m_settings(settings),
      m_doc(doc),
      m_cues(doc, pageSize),
      m_server(m_cues, ServerOptions(settings)),
      m_publisher(doc,
                  [this](const QImage& image) {
                      // Runs inside the publisher's Update, so the encoding and sending times are
                      // set by the time COverlay::Update logs them.
                      QByteArray png = EncodePng(image);
                      m_encodedAt = std::chrono::steady_clock::now();
                      m_server.SetPage(std::move(png), image.size());
                      m_sentAt = std::chrono::steady_clock::now();
                  }),
      m_tap(
          view, [this] { m_viewAt = std::chrono::steady_clock::now(); Update(); },
          [this] { m_refreshAt = std::chrono::steady_clock::now(); })
{
    // Without a widget no resize is noticed, and the page follows at the next refresh.
    if (viewWidget)
        viewWidget->installEventFilter(this);
}

COverlay::~COverlay() = default;

bool COverlay::Listen(std::string& error)
{
    if (!m_server.Listen(error))
        return false;
    // Publishes the current page at once, so that the server need not wait for the next refresh to
    // have one.
    UpdateWithoutRefresh(std::chrono::steady_clock::now());
    return true;
}

std::string COverlay::Url() const
{
    const QHostAddress address(QString::fromStdString(m_settings.address));
    // A wildcard address is reached on loopback from this machine.
    QString host = address == QHostAddress::AnyIPv4 || address == QHostAddress::AnyIPv6 || address == QHostAddress::Any
                       ? QStringLiteral("127.0.0.1")
                       : address.toString();
    // Brackets keep the colons of an IPv6 address apart from the port's. A wildcard was already
    // replaced by IPv4 loopback and gets none.
    if (QHostAddress(host).protocol() == QHostAddress::IPv6Protocol)
        host = QLatin1Char('[') + host + QLatin1Char(']');
    return "http://" + host.toStdString() + ":" + std::to_string(m_server.Port()) + "/overlay";
}

void COverlay::UpdateWithoutRefresh(std::chrono::steady_clock::time_point cause)
{
    // No refresh led here: the log is to show this page's own cause, not the last refresh's times.
    m_refreshAt = m_viewAt = cause;
    Update();
}

void COverlay::Update()
{
    // The publisher's call must stay on the left: with logging off, the other order would skip
    // publishing itself.
    if (!m_publisher.Update(m_pageSize()) || !lcTiming().isDebugEnabled())
        return;
    qCDebug(lcTiming, "page %d queued %.1f refresh %.1f view %.1f drawn %.1f picture %.1f encoded %.1f sent %.1f",
            m_server.PageSequence(), TickMs(m_doc.GetLastQueuedTick()), Ms(m_refreshAt), Ms(m_viewAt),
            Ms(m_publisher.DrawnAt()), Ms(m_publisher.PictureAt()), Ms(m_encodedAt), Ms(m_sentAt));
}

bool COverlay::eventFilter(QObject* watched, QEvent* event)
{
    // The window re-lays out on a resize without a document refresh; the page follows once the
    // events of the resize are through.
    if (event->type() == QEvent::Resize && !m_bUpdateQueued) {
        // Further resizes before the timer fires join this update, which logs the time of the
        // first.
        m_bUpdateQueued = true;
        QTimer::singleShot(0, this, [this, resizedAt = std::chrono::steady_clock::now()] {
            // Cleared before the update, so that a resize arriving during it can queue another.
            m_bUpdateQueued = false;
            UpdateWithoutRefresh(resizedAt);
        });
    }
    // The base class returns false, so the widget still receives the event.
    return QObject::eventFilter(watched, event);
}
