// velmora-render: runs a script against a virtual clock, without a window, and writes one PNG per
// display refresh, for video work, batch use and tests.
//
//   velmora-render [--size WxH] [--ini FILE] [--out DIR] [--until MS] [--trace] [--dump] SCRIPT
//
// The script opens at virtual time 0; the engine runs on ticks at 100, 200, 300 ... ms until the
// queue is empty or the next tick would pass --until (default 3600000). Frames are
// DIR/SSSS-TTTTTTTT.png: sequence number from 1 and virtual time in ms. With no input devices, a
// key or click wait ends at the tick after the one that started it. ".wz" moves the page and
// resizes later frames; ".ex" opens nothing and names the path on stderr. While ".tp(1)" is in
// force the frame has an alpha channel, the picture the window shows on a composited screen: the
// background colour transparent, smooth edges as partial alpha without a halo, hollow text
// see-through.
//
// --trace prints, for every frame, "frame SEQ t=MS WxH FILE" and then one line per piece drawn:
//   piece x=X y=Y outline=O fill=F text=RRGGBB edge=RRGGBB vertical=V "TEXT"
// (TEXT in UTF-8, with " and \ escaped by a backslash). --dump prints the current-attribute text
// when the run ends, one line per attribute, in UTF-8.
//
// Bad arguments, a missing script or an unwritable folder: one line on stderr, exit status 2.
#include "AttributeDump.h"
#include "Clock.h"
#include "CodePage.h"
#include "FreeTypeDC.h"
#include "KeyedAlpha.h"
#include "MessageBox.h"
#include "PageRenderCache.h"
#include "Profile.h"
#include "TelopDoc.h"

#include <QImage>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr DWORD kTickMs = 100;
constexpr int kMaxSide = 16384;

struct Options {
    int width = 640;
    int height = 480;
    std::string out = ".";
    std::uint64_t until = 3600000;
    std::string settings;
    std::string script;
    bool trace = false;
    bool dump = false;
};

// Writes the pieces of the frame being rendered to stdout.
class CTracePrinter final : public IRenderTrace {
public:
    void OnPiece(int x, int y, int outline, BOOL bFill, COLORREF crText, COLORREF crOutline, BOOL bVertical,
                 const std::string& piece) override
    {
        std::string text;
        for (const char c : cp932::ToUtf8(piece)) {
            if (c == '"' || c == '\\')
                text += '\\';
            text += c;
        }
        std::printf("piece x=%d y=%d outline=%d fill=%d text=%s edge=%s vertical=%d \"%s\"\n", x, y, outline,
                    bFill ? 1 : 0, Hex(crText).c_str(), Hex(crOutline).c_str(), bVertical ? 1 : 0, text.c_str());
    }

private:
    static std::string Hex(COLORREF c)
    {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%02x%02x%02x", GetRValue(c), GetGValue(c), GetBValue(c));
        return hex;
    }
};

// The page stands in for the main window and its view: no frame around it, so the window and
// the client area are the same rectangle.
class CRenderClient final : public IDocumentClient {
public:
    CRenderClient(const Options& options, CTelopDoc& doc, const IClock& clock)
        : m_options(options), m_doc(doc), m_clock(clock), m_dc(options.width, options.height)
    {
    }

    RECT PageRect() const { return RECT{m_x, m_y, m_x + m_dc.Width(), m_y + m_dc.Height()}; }
    bool Topmost() const { return m_bTopmost; }

    void RenderTelops() override
    {
        char name[64];
        std::snprintf(name, sizeof name, "%04d-%08u.png", ++m_nFrame, static_cast<unsigned>(m_clock.GetTickCount()));
        const std::string path = m_options.out + (m_options.out.back() == '/' ? "" : "/") + name;
        if (m_options.trace)
            std::printf("frame %d t=%u %dx%d %s\n", m_nFrame, static_cast<unsigned>(m_clock.GetTickCount()),
                        m_dc.Width(), m_dc.Height(), path.c_str());
        CTracePrinter printer;
        m_dc.SetKeyColor(m_doc.m_crBack);
        m_cache.Render(m_dc, m_doc, RECT{0, 0, m_dc.Width(), m_dc.Height()}, m_options.trace ? &printer : nullptr);
        if (!ToImage().save(QString::fromStdString(path), "PNG"))
            std::fprintf(stderr, "velmora-render: cannot write %s\n", path.c_str());
    }
    void UpdateAllViews() override {}
    void RepaintViewNow() override {}
    bool GetMainWindowRect(RECT& rc) override
    {
        rc = PageRect();
        return true;
    }
    bool GetViewClientScreenRect(RECT& rc) override { return GetMainWindowRect(rc); }
    void MoveMainWindow(int x, int y, int cx, int cy) override
    {
        m_x = x;
        m_y = y;
        if (cx > 0 && cy > 0 && cx <= kMaxSide && cy <= kMaxSide && (cx != m_dc.Width() || cy != m_dc.Height())) {
            m_dc.Resize(cx, cy);
            m_cache.Invalidate();
        }
    }
    bool IsMainWindowTopmost(bool& topmost) override
    {
        topmost = m_bTopmost;
        return true;
    }
    void RaiseMainWindow() override {}
    void SetMainWindowTopmost(bool topmost) override { m_bTopmost = topmost; }
    void OpenWithDesktop(const std::string& path) override
    {
        std::fprintf(stderr, "velmora-render: not opening %s\n", cp932::ToUtf8(path).c_str());
    }
    bool OpenDocumentFile(const std::string& path) override { return m_doc.OpenDocumentFile(path) != FALSE; }
    bool GetViewFont(LOGFONT&) override { return false; }
    HWND GetViewWindow() override { return nullptr; }
    HWND GetTextReceiver() override { return nullptr; }

private:
    QImage ToImage() const
    {
        const CRgbBuffer& buffer = m_dc.Buffer();
        if (!m_doc.m_bTransparent)
            return QImage(reinterpret_cast<const uchar*>(buffer.Pixels()), buffer.Width(), buffer.Height(),
                          buffer.Stride(), QImage::Format_RGB32)
                .copy();
        // The window's own picture of a keyed page.
        QImage image(buffer.Width(), buffer.Height(), QImage::Format_ARGB32_Premultiplied);
        BuildKeyedAlpha(buffer, m_doc.m_crBack, reinterpret_cast<std::uint32_t*>(image.bits()),
                        static_cast<std::size_t>(image.bytesPerLine()));
        return image;
    }

    const Options& m_options;
    CTelopDoc& m_doc;
    const IClock& m_clock;
    CFreeTypeDC m_dc;
    CPageRenderCache m_cache;
    int m_nFrame = 0;
    int m_x = 0;
    int m_y = 0;
    bool m_bTopmost = false;
};

int Fail(const std::string& message)
{
    std::fprintf(stderr, "velmora-render: %s\n", message.c_str());
    return 2;
}

bool ParseSize(const char* text, int& width, int& height)
{
    char tail = 0;
    return std::sscanf(text, "%dx%d%c", &width, &height, &tail) == 2 && width > 0 && height > 0 &&
           width <= kMaxSide && height <= kMaxSide;
}

bool ParseUntil(const char* text, std::uint64_t& until)
{
    if (*text < '0' || *text > '9')
        return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text, &end, 10);
    if (*end != '\0' || errno == ERANGE || v > 0xFFFFFFFFull)
        return false;
    until = v;
    return true;
}

// Returns an empty string when the arguments are good, else what is wrong with them.
std::string ParseArgs(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool takesValue = arg == "--size" || arg == "--out" || arg == "--until" || arg == "--ini";
        if (takesValue && i + 1 >= argc)
            return arg + " needs a value";
        if (arg == "--size") {
            if (!ParseSize(argv[++i], o.width, o.height))
                return "bad size " + std::string(argv[i]) + " (WxH, 1 to 16384 each)";
        } else if (arg == "--out") {
            o.out = argv[++i];
            if (o.out.empty())
                return "empty --out";
        } else if (arg == "--until") {
            if (!ParseUntil(argv[++i], o.until))
                return "bad --until " + std::string(argv[i]) + " (milliseconds)";
        } else if (arg == "--ini") {
            o.settings = argv[++i];
        } else if (arg == "--trace") {
            o.trace = true;
        } else if (arg == "--dump") {
            o.dump = true;
        } else if (!arg.empty() && arg[0] == '-' && arg != "-") {
            return "unknown option " + arg;
        } else if (o.script.empty()) {
            o.script = arg;
        } else {
            return "more than one script";
        }
    }
    return o.script.empty() ? "no script" : "";
}

// Tried rather than asked of access(): permission bits do not tell for root or read-only mounts.
bool CanCreateFiles(const std::string& dir)
{
    std::string probe = dir + "/.velmora-render-XXXXXX";
    const int fd = ::mkstemp(probe.data());
    if (fd < 0)
        return false;
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
}

void PrintDump(const CTelopDoc& doc, const CRenderClient& client)
{
    const std::string dump = BuildAttributeDump(doc, client.PageRect(), client.Topmost());
    std::size_t start = 0;
    for (std::size_t end; (end = dump.find("\r\n", start)) != std::string::npos; start = end + 2)
        std::printf("%s\n", cp932::ToUtf8(dump.substr(start, end - start)).c_str());
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    const std::string error = ParseArgs(argc, argv, options);
    if (!error.empty())
        return Fail(error + "; usage: velmora-render [--size WxH] [--ini FILE] [--out DIR] [--until MS] [--trace] "
                            "[--dump] SCRIPT");
    struct stat st {};
    if (::stat(options.out.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return Fail(options.out + " is not a folder");
    if (!CanCreateFiles(options.out))
        return Fail("cannot write into " + options.out);

    // A box's text may hold line breaks; here every message is one line.
    SetMessageBoxHandler([](const std::string& text, const std::string&, UINT) {
        std::string line = cp932::ToUtf8(text);
        for (char& c : line)
            if (c == '\r' || c == '\n')
                c = ' ';
        std::fprintf(stderr, "velmora-render: %s\n", line.c_str());
        return IDOK;
    });

    CVirtualClock clock(0);
    const CProfile profile(options.settings);
    CTelopDoc doc(profile, clock);
    CRenderClient client(options, doc, clock);
    doc.AddView(&client);
    doc.OnNewDocument();
    if (!doc.OpenDocumentFile(options.script))
        return 2; // the reason is already on stderr

    std::uint64_t now = 0;
    while (!doc.m_lineQueue.empty() && now + kTickMs <= options.until) {
        now += kTickMs;
        clock.Advance(kTickMs);
        doc.RunEngine();
        // Nobody is there to press a key: a wait that began on this tick ends on the next.
        doc.m_bKeyPending = FALSE;
        doc.m_bClickPending = FALSE;
    }
    if (options.dump)
        PrintDump(doc, client);
    std::fflush(stdout);
    return 0;
}
