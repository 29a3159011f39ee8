// velmora-render: runs a script against a virtual clock, without a window, and writes one PNG per
// display refresh, for video work, batch use and tests.
//
//   velmora-render [--size WxH] [--ini FILE] [--out DIR|-] [--fps N] [--until MS] [--trace] [--dump] [--] SCRIPT
//
// The script opens at virtual time 0; the engine runs on ticks at 100, 200, 300 ... ms until the
// queue is empty or the next tick would pass --until (default 3600000). Frames are
// DIR/SSSS-TTTTTTTT.png: sequence number from 1 and virtual time in ms. Without --fps a frame is
// written per display refresh; with --fps N, one every 1/N s of virtual time (the page as shown at
// that moment, repeated while it does not change) up to the tick that empties the queue. --out -
// (with --fps) writes the frames to standard output instead, raw: width x height BGRA pixels with
// straight alpha, top row first, every frame --size (a larger page is cut, a smaller one padded). With no input devices, a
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
// Bad arguments, a missing script or an unwritable folder: the reason and the usage line on
// stderr, exit status 2. Anything reported during the run (see --help): exit status 1.
#include "AttributeDump.h"
#include "Clock.h"
#include "CodePage.h"
#include "FramePng.h"
#include "FreeTypeDC.h"
#include "KeyedAlpha.h"
#include "MessageBox.h"
#include "PageRenderCache.h"
#include "Profile.h"
#include "TelopDoc.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <getopt.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr DWORD kTickMs = 100;
// Something was told on stderr during the run: the exit status says so.
bool g_bReported = false;
constexpr int kMaxSide = 16384;

struct Options {
    int width = 640;
    int height = 480;
    std::string out = ".";
    int fps = 0; // 0: a frame per display refresh
    std::uint64_t until = 3600000;
    std::string settings;
    std::string script;
    bool trace = false;
    bool dump = false;
    bool Raw() const { return out == "-"; }
};

// Writes the pieces of the frame being rendered to stdout.
class CTracePrinter final : public IRenderTrace {
public:
    void OnPiece(const PagePiece& piece) override
    {
        std::string text;
        for (const char c : cp932::ToUtf8(piece.text)) {
            if (c == '"' || c == '\\')
                text += '\\';
            text += c;
        }
        std::printf("piece x=%d y=%d outline=%d fill=%d text=%s edge=%s vertical=%d \"%s\"\n", piece.pen.x,
                    piece.pen.y, piece.outline, piece.fill == OutlineFill::Band ? 1 : 0, Hex(piece.crText).c_str(),
                    Hex(piece.crOutline).c_str(), piece.writing == Writing::Vertical ? 1 : 0, text.c_str());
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
        if (m_options.fps > 0) {
            // Frames are taken on their own clock; a refresh only changes what they show.
            Draw(nullptr);
            return;
        }
        const std::string path = NextFramePath(m_clock.GetTickCount());
        if (m_options.trace)
            std::printf("frame %d t=%u %dx%d %s\n", m_nFrame, static_cast<unsigned>(m_clock.GetTickCount()),
                        m_dc.Width(), m_dc.Height(), path.c_str());
        CTracePrinter printer;
        Draw(m_options.trace ? &printer : nullptr);
        SavePng(path);
    }
    // The page as it is shown now, as frame number ++m_nFrame at virtual time ms.
    void WriteFrame(std::uint64_t ms)
    {
        if (!m_bDrawn)
            Draw(nullptr); // the window shows its empty page before the first refresh
        if (!m_options.Raw()) {
            const std::string path = NextFramePath(ms);
            if (m_options.trace)
                std::printf("frame %d t=%llu %dx%d %s\n", m_nFrame, static_cast<unsigned long long>(ms), m_dc.Width(),
                            m_dc.Height(), path.c_str());
            SavePng(path);
            return;
        }
        ++m_nFrame;
        // Every frame is --size: the page is cut or padded with transparent pixels.
        std::vector<std::uint32_t> keyed;
        const std::uint32_t* page = Picture(keyed);
        const int w = std::min(m_options.width, m_dc.Width());
        const std::size_t bytes = static_cast<std::size_t>(m_options.width) * 4;
        std::vector<unsigned char> row(bytes);
        for (int y = 0; y < m_options.height && !m_bOutClosed; ++y) {
            std::fill(row.begin(), row.end(), 0);
            if (y < m_dc.Height())
                for (int x = 0; x < w; ++x) {
                    const std::uint32_t p = page[static_cast<std::size_t>(y) * m_dc.Width() + x];
                    const std::uint32_t c = Keyed() ? Unpremultiply(p) : 0xFF000000u | p;
                    for (int i = 0; i < 4; ++i) // B, G, R, A
                        row[static_cast<std::size_t>(x) * 4 + i] = static_cast<unsigned char>(c >> (8 * i));
                }
            if (std::fwrite(row.data(), 1, bytes, stdout) != bytes)
                m_bOutClosed = true;
        }
        if (m_bOutClosed) {
            std::fprintf(stderr, "velmora-render: standard output closed after %d frames\n", m_nFrame - 1);
            g_bReported = true;
        }
    }
    bool OutClosed() const { return m_bOutClosed; }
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
        std::fprintf(stderr, "velmora-render: not opening %s\n", path.c_str());
    }
    bool OpenDocumentFile(const std::string& path) override { return m_doc.OpenDocumentFile(path) != FALSE; }
    bool GetViewFont(LOGFONT&) override { return false; }
    HWND GetViewWindow() override { return nullptr; }
    HWND GetTextReceiver() override { return nullptr; }

private:
    // The one place the page is drawn.
    void Draw(IRenderTrace* trace)
    {
        m_dc.SetKeyColor(m_doc.m_attributes.m_crBack);
        m_cache.Render(m_dc, m_doc.m_attributes, m_doc.m_displayList, RECT{0, 0, m_dc.Width(), m_dc.Height()}, trace);
        m_bDrawn = true;
    }
    std::string NextFramePath(std::uint64_t ms)
    {
        char name[64];
        std::snprintf(name, sizeof name, "%04d-%08llu.png", ++m_nFrame, static_cast<unsigned long long>(ms));
        return m_options.out + (m_options.out.back() == '/' ? "" : "/") + name;
    }
    void SavePng(const std::string& path)
    {
        std::vector<std::uint32_t> keyed;
        if (!WritePngFile(path, Picture(keyed), m_dc.Width(), m_dc.Height(), static_cast<std::size_t>(m_dc.Width()) * 4,
                          Keyed() ? FrameAlpha::Premultiplied : FrameAlpha::Opaque)) {
            std::fprintf(stderr, "velmora-render: cannot write %s\n", path.c_str());
            g_bReported = true;
        }
    }
    bool Keyed() const { return m_doc.m_attributes.m_bTransparent; }
    // The page, Width() words 0x..RRGGBB a row; on a keyed page the window's own premultiplied
    // picture, built in `keyed`.
    const std::uint32_t* Picture(std::vector<std::uint32_t>& keyed) const
    {
        const CRgbBuffer& buffer = m_dc.Buffer();
        if (!Keyed())
            return buffer.Pixels();
        keyed.resize(static_cast<std::size_t>(buffer.Width()) * buffer.Height());
        BuildKeyedAlpha(buffer, m_doc.m_attributes.m_crBack, keyed.data(), static_cast<std::size_t>(buffer.Width()) * 4);
        return keyed.data();
    }

    const Options& m_options;
    CTelopDoc& m_doc;
    const IClock& m_clock;
    CFreeTypeDC m_dc;
    CPageRenderCache m_cache;
    int m_nFrame = 0;
    bool m_bDrawn = false;
    bool m_bOutClosed = false;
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

const char kUsage[] = "Usage: velmora-render [--size WxH] [--ini FILE] [--out DIR|-] [--fps N] [--until MS] [--trace] "
                      "[--dump] [--] SCRIPT\n";

void PrintHelp()
{
    std::printf("%s", kUsage);
    std::printf("Runs a script against a virtual clock, without a window, and writes one PNG per display refresh.\n"
                "\n"
                "  --size WxH     page size in pixels, 1 to 16384 each (default 640x480)\n"
                "  --ini FILE     settings file to read fonts and colours from (default none)\n"
                "  --out DIR      folder for the frames, made when missing; frames of an earlier run\n"
                "                 (files named like SSSS-TTTTTTTT.png) are removed first (default .);\n"
                "                 - writes raw BGRA frames (straight alpha) to standard output (needs --fps)\n"
                "  --fps N        a frame every 1/N s of virtual time, 1 to 240, unchanged pages repeated\n"
                "                 (default: a frame per display refresh)\n"
                "  --until MS     stop before virtual time MS (default 3600000)\n"
                "  --trace        print every frame and every piece drawn\n"
                "  --dump         print the attributes in force at the end\n"
                "  -h, --help     show this help and exit\n"
                "  -V, --version  show the version and exit\n"
                "\n"
                "Options take their value as --out DIR or --out=DIR; -- ends the options.\n"
                "A video with alpha, for example:\n"
                "  velmora-render --fps 30 --size 1920x1080 --out - s.txt |\n"
                "    ffmpeg -f rawvideo -pix_fmt bgra -s 1920x1080 -r 30 -i - -c:v qtrle captions.mov\n"
                "A script is code page 932, or UTF-8 when it starts with a byte-order mark or its bytes\n"
                "are UTF-8 holding characters of three or four bytes (all of Japanese is).\n"
                "\n"
                "Exit status:\n"
                "  0  every frame written, nothing to report\n"
                "  1  frames written, but something was reported on stderr (characters with no code\n"
                "     page 932 form left out, a frame not written, a loaded script not opened)\n"
                "  2  bad command line, the script cannot be opened, or the folder cannot be written\n");
}

enum : int { kOptSize = 1000, kOptIni, kOptOut, kOptUntil, kOptTrace, kOptDump, kOptFps };

// Returns -1 when the run goes on; else the exit status after --help or --version (0) or after
// naming what is wrong on stderr (2).
int ParseArgs(int argc, char** argv, Options& o)
{
    static const option kOptions[] = {
        {"size", required_argument, nullptr, kOptSize}, {"ini", required_argument, nullptr, kOptIni},
        {"out", required_argument, nullptr, kOptOut},   {"until", required_argument, nullptr, kOptUntil},
        {"trace", no_argument, nullptr, kOptTrace},     {"dump", no_argument, nullptr, kOptDump},
        {"fps", required_argument, nullptr, kOptFps},
        {"help", no_argument, nullptr, 'h'},            {"version", no_argument, nullptr, 'V'},
        {nullptr, 0, nullptr, 0},
    };
    std::string error;
    int c;
    while (error.empty() && (c = getopt_long(argc, argv, "hV", kOptions, nullptr)) != -1) {
        switch (c) {
        case 'h':
            PrintHelp();
            return 0;
        case 'V':
            std::printf("velmora-render %s\n", VELMORA_VERSION);
            return 0;
        case kOptSize:
            if (!ParseSize(optarg, o.width, o.height))
                error = "bad size " + std::string(optarg) + " (WxH, 1 to 16384 each)";
            break;
        case kOptOut:
            o.out = optarg;
            if (o.out.empty())
                error = "empty --out";
            break;
        case kOptUntil:
            if (!ParseUntil(optarg, o.until))
                error = "bad --until " + std::string(optarg) + " (milliseconds)";
            break;
        case kOptIni:
            o.settings = optarg;
            break;
        case kOptFps: {
            std::uint64_t fps = 0;
            if (!ParseUntil(optarg, fps) || fps < 1 || fps > 240)
                error = "bad --fps " + std::string(optarg) + " (1 to 240)";
            o.fps = static_cast<int>(fps);
            break;
        }
        case kOptTrace:
            o.trace = true;
            break;
        case kOptDump:
            o.dump = true;
            break;
        default: // getopt_long has named the option
            std::fprintf(stderr, "%s", kUsage);
            return 2;
        }
    }
    if (error.empty() && o.Raw() && o.fps == 0)
        error = "--out - needs --fps: a raw stream has no frame times";
    if (error.empty() && o.Raw() && (o.trace || o.dump))
        error = "--trace and --dump print to standard output, which --out - fills with frames";
    if (error.empty()) {
        if (optind >= argc)
            error = "no script";
        else if (optind + 1 < argc)
            error = "more than one script";
        else
            o.script = argv[optind];
    }
    if (error.empty())
        return -1;
    std::fprintf(stderr, "velmora-render: %s\n%s", error.c_str(), kUsage);
    return 2;
}

// Makes the folder when it is missing and takes away the frames an earlier run left in it, and
// nothing else: a frame is SSSS-TTTTTTTT.png (four or more digits, then eight).
std::string PrepareOutDir(const std::string& dir)
{
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec || !std::filesystem::is_directory(dir, ec))
        return dir + " is not a folder" + (ec ? " (" + ec.message() + ")" : std::string());
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        const std::string name = entry.path().filename().string();
        const std::size_t dash = name.find('-');
        const auto digits = [&](std::size_t from, std::size_t to) {
            return from < to && name.find_first_not_of("0123456789", from) >= to;
        };
        const bool frame = dash != std::string::npos && dash >= 4 && digits(0, dash) && name.size() == dash + 13 &&
                           digits(dash + 1, dash + 9) && name.compare(dash + 9, 4, ".png") == 0;
        if (frame && entry.is_regular_file(ec) && !std::filesystem::remove(entry.path(), ec))
            return "cannot remove " + entry.path().string();
    }
    if (ec)
        return "cannot read " + dir + " (" + ec.message() + ")";
    return std::string();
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
    const std::string dump = BuildAttributeDump(doc.m_attributes, client.PageRect(), client.Topmost());
    std::size_t start = 0;
    for (std::size_t end; (end = dump.find("\r\n", start)) != std::string::npos; start = end + 2)
        std::printf("%s\n", cp932::ToUtf8(dump.substr(start, end - start)).c_str());
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (const int status = ParseArgs(argc, argv, options); status >= 0)
        return status;
    if (options.Raw()) {
        // A reader that goes away is reported as such, not as a killing signal.
        std::signal(SIGPIPE, SIG_IGN);
    } else {
        if (const std::string error = PrepareOutDir(options.out); !error.empty())
            return Fail(error);
        if (!CanCreateFiles(options.out))
            return Fail("cannot write into " + options.out);
    }

    // A box's text may hold line breaks; here every message is one line, and it sets the status.
    SetMessageBoxHandler([](const std::string& text, const std::string&, UINT) {
        g_bReported = true;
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
    const auto tick = [&] {
        now += kTickMs;
        clock.Advance(kTickMs);
        doc.RunEngine();
        // Nobody is there to press a key: a wait that began on this tick ends on the next.
        doc.m_bKeyPending = FALSE;
        doc.m_bClickPending = FALSE;
    };
    if (options.fps == 0) {
        while (!doc.m_lineQueue.empty() && now + kTickMs <= options.until)
            tick();
    } else {
        // Frame k is at k/fps s; it shows what the ticks up to that moment left on the page.
        for (std::uint64_t k = 0;; ++k) {
            const std::uint64_t at = k * 1000 / static_cast<std::uint64_t>(options.fps);
            if (at >= options.until)
                break;
            while (!doc.m_lineQueue.empty() && now + kTickMs <= at)
                tick();
            client.WriteFrame(at);
            if (client.OutClosed() || (doc.m_lineQueue.empty()))
                break;
        }
        std::fflush(stdout);
    }
    if (options.dump)
        PrintDump(doc, client);
    std::fflush(stdout);
    return g_bReported ? 1 : 0;
}
