// velmora-render: runs a script against a virtual clock, without a window, and writes one PNG per
// display refresh, for video work, batch use and tests.
//
//   velmora-render [--size WxH] [--ini FILE] [--out DIR] [--until MS] SCRIPT
//
// The script opens at virtual time 0; the engine runs on ticks at 100, 200, 300 ... ms. Frames are
// DIR/SSSS-TTTTTTTT.png: sequence number from 1 and virtual time in ms. With no input devices, a
// key or click wait ends at the tick after the one that started it. ".wz" with a size resizes later
// frames; ".ex" opens nothing and names the path on stderr. While ".tp(1)" is in force the frame
// has an alpha channel: the background transparent, the drawing's coverage as alpha (no halo).
#include "Clock.h"
#include "CodePage.h"
#include "FreeTypeDC.h"
#include "Profile.h"
#include "TelopDoc.h"
#include "TelopRenderer.h"

#include <QImage>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr DWORD kTickMs = 100;

struct Options {
    int width = 640;
    int height = 480;
    std::string out = ".";
    DWORD until = 3600000;
    std::string settings;
    std::string script;
};

class CRenderClient final : public IDocumentClient {
public:
    CRenderClient(const Options& options, CTelopDoc& doc, const IClock& clock)
        : m_options(options), m_doc(doc), m_clock(clock), m_dc(options.width, options.height)
    {
    }

    void RenderTelops() override
    {
        CTelopRenderer::RenderTelops(m_dc, m_doc, RECT{0, 0, m_dc.Width(), m_dc.Height()});
        char name[64];
        std::snprintf(name, sizeof name, "%04d-%08u.png", ++m_nFrame, m_clock.GetTickCount());
        const std::string path = m_options.out + "/" + name;
        if (!ToImage().save(QString::fromStdString(path), "PNG")) {
            std::fprintf(stderr, "velmora-render: cannot write %s\n", path.c_str());
        }
    }
    void UpdateAllViews() override {}
    void RepaintViewNow() override {}
    bool GetMainWindowRect(RECT& rc) override
    {
        rc = RECT{0, 0, m_dc.Width(), m_dc.Height()};
        return true;
    }
    bool GetViewClientScreenRect(RECT& rc) override { return GetMainWindowRect(rc); }
    void MoveMainWindow(int, int, int cx, int cy) override
    {
        if (cx > 0 && cy > 0 && cx <= 16384 && cy <= 16384)
            m_dc.Resize(cx, cy);
    }
    bool IsMainWindowTopmost(bool&) override { return false; }
    void RaiseMainWindow() override {}
    void SetMainWindowTopmost(bool) override {}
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
        // Straight alpha: undo the blend over the background colour with the coverage.
        QImage image(buffer.Width(), buffer.Height(), QImage::Format_ARGB32);
        const COLORREF back = m_doc.m_crBack;
        const int bg[3] = {GetRValue(back), GetGValue(back), GetBValue(back)};
        for (int y = 0; y < buffer.Height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < buffer.Width(); ++x) {
                const std::uint32_t p = buffer.Pixel(x, y);
                const int a = buffer.InkAt(x, y);
                if (a == 0) {
                    line[x] = 0;
                    continue;
                }
                const int c[3] = {static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF),
                                  static_cast<int>(p & 0xFF)};
                int s[3];
                for (int i = 0; i < 3; ++i) {
                    const int v = (c[i] * 255 - bg[i] * (255 - a) + a / 2) / a;
                    s[i] = v < 0 ? 0 : (v > 255 ? 255 : v);
                }
                line[x] = qRgba(s[0], s[1], s[2], a);
            }
        }
        return image;
    }

    const Options& m_options;
    CTelopDoc& m_doc;
    const IClock& m_clock;
    CFreeTypeDC m_dc;
    int m_nFrame = 0;
};

int Usage()
{
    std::fprintf(stderr, "usage: velmora-render [--size WxH] [--ini FILE] [--out DIR] [--until MS] SCRIPT\n");
    return 2;
}

bool ParseArgs(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--size" && hasValue) {
            if (std::sscanf(argv[++i], "%dx%d", &o.width, &o.height) != 2 || o.width <= 0 || o.height <= 0 ||
                o.width > 16384 || o.height > 16384)
                return false;
        } else if (arg == "--out" && hasValue) {
            o.out = argv[++i];
        } else if (arg == "--until" && hasValue) {
            char* end = nullptr;
            const unsigned long v = std::strtoul(argv[++i], &end, 10);
            if (*end != '\0' || end == argv[i])
                return false;
            o.until = static_cast<DWORD>(v);
        } else if (arg == "--ini" && hasValue) {
            o.settings = argv[++i];
        } else if (!arg.empty() && arg[0] == '-' && arg != "-") {
            return false;
        } else if (o.script.empty()) {
            o.script = arg;
        } else {
            return false;
        }
    }
    return !o.script.empty();
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!ParseArgs(argc, argv, options))
        return Usage();
    struct stat st {};
    if (::stat(options.out.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        std::fprintf(stderr, "velmora-render: %s is not a folder\n", options.out.c_str());
        return 2;
    }

    CVirtualClock clock(0);
    const CProfile profile(options.settings);
    CTelopDoc doc(profile, clock);
    CRenderClient client(options, doc, clock);
    doc.AddView(&client);
    doc.OnNewDocument();
    if (access(options.out.c_str(), W_OK) != 0) {
        std::fprintf(stderr, "velmora-render: cannot write into %s\n", options.out.c_str());
        return 2;
    }
    if (!doc.OpenDocumentFile(options.script))
        return 2; // the reason is already on stderr

    while (!doc.m_lineQueue.empty() && clock.GetTickCount() + kTickMs <= options.until) {
        clock.Advance(kTickMs);
        doc.RunEngine();
        // Nobody is there to press a key: a wait that began on this tick ends on the next.
        doc.m_bKeyPending = FALSE;
        doc.m_bClickPending = FALSE;
    }
    return 0;
}
