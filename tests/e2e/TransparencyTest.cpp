// A transparent page on a composited desktop, judged by what the compositor is given and by what
// it shows: the program's window contents with their alpha (a translucent window is redirected
// offscreen, and GetImage on it reads that picture, alpha byte included) and the screen over a
// white backdrop of our own, the bright "video" behind the captions. velmora-render must write the
// same picture. A compositor that stops and starts again switches the page to a shape and back.
#include "DesktopTest.h"

#include <QImage>

#include <xcb/xcb.h>

#include <csignal>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <sys/wait.h>
#include <vector>

using namespace e2e;

namespace {

constexpr QRgb kWhite = 0xFFFFFF;

// Our own client of the test's display: the backdrop window and the window-contents reader.
class XClient {
public:
    XClient() : m_c(xcb_connect(nullptr, nullptr)) {}
    ~XClient() { xcb_disconnect(m_c); }
    bool Ok() const { return xcb_connection_has_error(m_c) == 0; }

    // A white window over the whole screen, below every other window, left to the window manager.
    void Backdrop()
    {
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data;
        const xcb_window_t w = xcb_generate_id(m_c);
        const std::uint32_t values[] = {screen->white_pixel, 1};
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, w, screen->root, 0, 0, screen->width_in_pixels,
                          screen->height_in_pixels, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(m_c, w);
        m_backdrop = w;
        Lower();
    }
    // Kept at the bottom whatever was mapped since.
    void Lower()
    {
        const std::uint32_t below = XCB_STACK_MODE_BELOW;
        xcb_configure_window(m_c, m_backdrop, XCB_CONFIG_WINDOW_STACK_MODE, &below);
        std::free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr)); // a round trip
    }

    // The window's contents as premultiplied ARGB; a null image unless the window is 32 bits deep.
    QImage Contents(const std::string& id)
    {
        const xcb_window_t w = static_cast<xcb_window_t>(std::stoul(id));
        std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
            xcb_get_geometry_reply(m_c, xcb_get_geometry(m_c, w), nullptr), &std::free);
        if (!geometry || geometry->depth != 32)
            return QImage();
        std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> image(
            xcb_get_image_reply(m_c,
                                xcb_get_image(m_c, XCB_IMAGE_FORMAT_Z_PIXMAP, w, 0, 0, geometry->width,
                                              geometry->height, ~0u),
                                nullptr),
            &std::free);
        const int width = geometry->width;
        const int height = geometry->height;
        if (!image || xcb_get_image_data_length(image.get()) < width * height * 4)
            return QImage();
        return QImage(xcb_get_image_data(image.get()), width, height, width * 4, QImage::Format_ARGB32_Premultiplied)
            .copy();
    }

    // Where the window's contents lie on the screen: asked of the server, past any frame the
    // window manager put around it.
    QRect ScreenRect(const std::string& id)
    {
        const xcb_window_t w = static_cast<xcb_window_t>(std::stoul(id));
        std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
            xcb_get_geometry_reply(m_c, xcb_get_geometry(m_c, w), nullptr), &std::free);
        if (!geometry)
            return QRect();
        std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&std::free)> at(
            xcb_translate_coordinates_reply(m_c, xcb_translate_coordinates(m_c, w, geometry->root, 0, 0), nullptr),
            &std::free);
        return at ? QRect(at->dst_x, at->dst_y, geometry->width, geometry->height) : QRect();
    }

private:
    xcb_connection_t* m_c;
    xcb_window_t m_backdrop = 0;
};

// src (premultiplied) over an opaque colour.
QRgb Over(QRgb src, QRgb back)
{
    const int a = qAlpha(src);
    auto ch = [a](int s, int b) { return std::min(255, s + (b * (255 - a) + 127) / 255); };
    return qRgb(ch(qRed(src), qRed(back)), ch(qGreen(src), qGreen(back)), ch(qBlue(src), qBlue(back)));
}

int ChannelDistance(QRgb a, QRgb b)
{
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b)),
                     std::abs(qAlpha(a) - qAlpha(b))});
}

struct AlphaCounts {
    int clear = 0;
    int partial = 0;
    int opaque = 0;
};

AlphaCounts CountAlpha(const QImage& image)
{
    AlphaCounts n;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const int a = qAlpha(image.pixel(x, y));
            (a == 0 ? n.clear : a == 255 ? n.opaque : n.partial)++;
        }
    return n;
}

class TransparencyTest : public CompositedTest {
protected:
    void SetUp() override
    {
        CompositedTest::SetUp();
        if (HasFatalFailure())
            return;
        xc = std::make_unique<XClient>(); // on the test's display, named by DISPLAY only now
        ASSERT_TRUE(xc->Ok());
        xc->Backdrop();
    }

    // Starts the program on the script with the menu bar hidden, so the view fills the window;
    // the title bar and the border stay, as a user sees them first.
    void StartTransparent(const std::string& page)
    {
        WriteSettings("[Window]\nHideMenuBar=1\n");
        Script("page.txt", page);
        Start(dir + "/page.txt");
        ASSERT_FALSE(HasFatalFailure());
        xc->Lower();
    }

    // The window's contents once the page is on it (some edge pixels are partly transparent).
    // The window is looked up again each time: while the program starts, the window manager may
    // still see it made anew.
    QImage Contents()
    {
        QImage image;
        WaitUntil([&] {
            const std::string id = FindWindow("^Velmora", std::chrono::seconds(2));
            if (id.empty())
                return false;
            window = id;
            image = xc->Contents(window);
            return !image.isNull() && CountAlpha(image).partial > 200;
        });
        return image;
    }

    // velmora-render's frame of the same script at the window's size.
    QImage Rendered(QSize size)
    {
        const std::string out = dir + "/frames";
        std::ostringstream command;
        command << "mkdir -p '" << out << "' && '" VELMORA_RENDER "' --size " << size.width() << "x" << size.height()
                << " --out '" << out << "' '" << dir << "/page.txt' >/dev/null";
        EXPECT_EQ(std::system(command.str().c_str()), 0);
        return QImage(QString::fromStdString(out + "/0001-00000100.png"))
            .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }

    // Every pixel of the window's contents against the rendered frame, and the screen inside the
    // window against the frame laid over the white backdrop.
    void ExpectRenderMatches(const QImage& contents)
    {
        const QImage frame = Rendered(contents.size());
        ASSERT_EQ(frame.size(), contents.size());
        const QRect area = xc->ScreenRect(window);
        const QImage screen = Screen();
        int worst = 0;
        int worstScreen = 0;
        for (int y = 0; y < frame.height(); ++y)
            for (int x = 0; x < frame.width(); ++x) {
                worst = std::max(worst, ChannelDistance(frame.pixel(x, y), contents.pixel(x, y)));
                const QPoint on = area.topLeft() + QPoint(x, y);
                if (screen.rect().contains(on))
                    worstScreen = std::max(worstScreen, ChannelDistance(Over(frame.pixel(x, y), kWhite) | 0xFF000000u,
                                                                        screen.pixel(on) | 0xFF000000u));
            }
        EXPECT_LE(worst, 2) << "velmora-render's frame differs from the window's contents";
        EXPECT_LE(worstScreen, 3) << "velmora-render's frame over white differs from the screen";
    }

    std::unique_ptr<XClient> xc;
};

} // namespace

// A 96 px outlined line: yellow letters with a red outline on a black key. Every pixel the
// window shows is yellow, red, a mix of the two, or those with some alpha: over the white
// backdrop none turns dark, and edges keep partial alpha.
TEST_F(TransparencyTest, OutlinedTextKeepsSmoothEdgesOverTheDesktop)
{
    StartTransparent(".bc(Black)\r\n.tc(Yellow)\r\n.ol(3)\r\n.oc(Red)\r\n.tp(1)\r\n.fs(0,96)\r\n"
                     "\x93\xa7\x96\xbe A\r\n"); // 透明 A
    const QImage contents = Contents();
    ASSERT_FALSE(contents.isNull()) << "the window has no alpha channel: the compositor was not seen";
    contents.save(QString::fromStdString(dir + "/contents.png"));
    const AlphaCounts n = CountAlpha(contents);
    EXPECT_GT(n.partial, 500) << "antialiased edges";
    EXPECT_GT(n.opaque, 3000);
    EXPECT_GT(n.clear, contents.width() * contents.height() / 2) << "the black key is see-through";
    for (int y = 0; y < contents.height(); ++y)
        for (int x = 0; x < contents.width(); ++x) {
            const QRgb p = contents.pixel(x, y);
            // Yellow and red both have full red: premultiplied, red equals alpha. A black (key)
            // fringe would pull it below.
            ASSERT_LE(std::abs(qRed(p) - qAlpha(p)), 2) << "fringe at " << x << "," << y;
        }

    const QRect area = xc->ScreenRect(window);
    const QImage screen = Screen();
    screen.copy(area).save(QString::fromStdString(dir + "/screen.png"));
    int pink = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = screen.pixel(x, y);
            ASSERT_GE(qRed(p), 250) << "dark pixel on the screen at " << x << "," << y;
            pink += qGreen(p) > 20 && qGreen(p) < 235 && std::abs(qGreen(p) - qBlue(p)) < 8;
        }
    EXPECT_GT(pink, 100) << "the outline's outer edge blends into the white backdrop";
    EXPECT_GT(Count(screen, kWhite, area), area.width() * area.height() / 2) << "the backdrop shows through";
    ExpectRenderMatches(contents);
}

// Text in the key colour with a red outline: the letters are hollow on the screen and in
// velmora-render's frame alike.
TEST_F(TransparencyTest, HollowTextIsSeeThroughInsideItsOutline)
{
    StartTransparent(".bc(Black)\r\n.tc(Black)\r\n.ol(3)\r\n.oc(Red)\r\n.tp(1)\r\n.fs(0,96)\r\n"
                     "\x81\xa1\r\n\x93\xa7 A\r\n"); // ■, then 透 A
    const QImage contents = Contents();
    ASSERT_FALSE(contents.isNull()) << "the window has no alpha channel: the compositor was not seen";
    contents.save(QString::fromStdString(dir + "/contents.png"));
    for (int y = 0; y < contents.height(); ++y)
        for (int x = 0; x < contents.width(); ++x) {
            const QRgb p = contents.pixel(x, y);
            ASSERT_TRUE(std::abs(qRed(p) - qAlpha(p)) <= 2 && qGreen(p) <= 2 && qBlue(p) <= 2)
                << "not the red outline at " << x << "," << y << ": " << std::hex << p;
        }
    // Some row through the square crosses outside, outline, hollow body, outline, outside.
    bool hollow = false;
    for (int y = 10; y < 100 && !hollow; ++y) {
        std::string runs;
        for (int x = 0; x < 110 && x < contents.width(); ++x) {
            const char c = qAlpha(contents.pixel(x, y)) > 128 ? '#' : '.';
            if (runs.empty() || runs.back() != c)
                runs += c;
        }
        hollow = runs == ".#.#.";
    }
    EXPECT_TRUE(hollow) << "the square is not hollow";

    const QRect area = xc->ScreenRect(window);
    const QImage screen = Screen();
    screen.copy(area).save(QString::fromStdString(dir + "/screen.png"));
    EXPECT_GT(Count(screen, 0xFF0000, area), 2000) << "the outline";
    EXPECT_EQ(Count(screen, 0x000000, area), 0) << "no black letters";
    ExpectRenderMatches(contents);
}

// The window was made translucent because a compositor ran at start. When it stops, the ARGB
// pixels would show black on the plain screen: the bare page is shaped to its text instead; when
// a compositor runs again, the alpha is back. The compositor is the test's own, on a server
// without a window manager (switching needs none), once xcompmgr and once picom.
class CompositorComingAndGoingTest : public BareScreenTest,
                                     public ::testing::WithParamInterface<std::vector<std::string>> {};

INSTANTIATE_TEST_SUITE_P(Compositors, CompositorComingAndGoingTest,
                         ::testing::Values(std::vector<std::string>{"/usr/bin/xcompmgr"},
                                           std::vector<std::string>{"/usr/bin/picom", "--backend", "xrender"}),
                         [](const auto& info) { return info.index == 0 ? "xcompmgr" : "picom"; });

TEST_P(CompositorComingAndGoingTest, PageIsShapedWhileNoCompositorRuns)
{
    XClient xc;
    ASSERT_TRUE(xc.Ok());
    xc.Backdrop();
    auto startCompositor = [&] {
        const pid_t pid = Spawn(GetParam(), dir + "/compositor.log");
        EXPECT_TRUE(WaitUntil([&] { return x11->SelectionOwned("_NET_WM_CM_S0"); })) << ReadFile(dir + "/compositor.log");
        return pid;
    };
    pid_t compositor = startCompositor();
    WriteSettings("[Window]\nHideTitleBar=1\nHideMenuBar=1\nHideFrame=1\n");
    Script("page.txt", ".bc(000080)\r\n.tc(Yellow)\r\n.tp(1)\r\n.fs(0,96)\r\nAB\r\n");
    Start(dir + "/page.txt");
    ASSERT_FALSE(HasFatalFailure());
    xc.Lower();
    ASSERT_FALSE(xc.Contents(window).isNull()) << "made translucent while the compositor ran";
    const QRect area = xc.ScreenRect(window);
    ASSERT_GT(CountAtLeast(0xFFFF00, area, 1000), 1000);

    kill(compositor, SIGTERM);
    waitpid(compositor, nullptr, 0);
    // Shaped: the backdrop shows around the letters, nothing black where the key was.
    const bool shaped = WaitUntil([&] {
        const QImage screen = Screen();
        return Count(screen, 0x000000, area) == 0 && Count(screen, kWhite, area) > area.width() * area.height() / 2 &&
               Count(screen, 0xFFFF00, area) > 1000;
    });
    EXPECT_TRUE(shaped) << "the page was not shaped when the compositor stopped";

    compositor = startCompositor();
    // Alpha again: the letters' edges blend into the white backdrop (shaped edges would be hard).
    const bool smooth = WaitUntil([&] {
        const QImage screen = Screen();
        int blended = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                const QRgb p = screen.pixel(x, y);
                blended += qRed(p) == 255 && qGreen(p) == 255 && qBlue(p) > 20 && qBlue(p) < 235;
            }
        return blended > 50;
    });
    EXPECT_TRUE(smooth) << "no smooth edges once a compositor ran again";
    kill(compositor, SIGTERM);
    waitpid(compositor, nullptr, 0);
}
