// A transparent page on the real window: keyed by alpha with smooth edges where the screen
// composites, shaped to the hard-edged text where it does not, and only while the window is bare.
#include "QtEnvironment.h"

#include "FreeTypeDC.h"
#include "TelopDoc.h"
#include "TelopView.h"

#include <QImage>
#include <QMenu>
#include <QWidget>

namespace {

// A real QWidget stands behind the interface, so a mask set on the main window can be read back
// through window.mask(). The other calls do nothing or refuse.
class CFakeFrame : public IViewFrame {
public:
    QWidget window;
    // This only feeds IsFrameless(), so a test that changes it calls Page afterwards before
    // looking at the mask.
    bool frameless = true;

    QWidget* MainWindow() override { return &window; }
    bool IsFrameless() override { return frameless; }
    QList<QMenu*> MenuBarMenus() override { return {}; }
    void UpdateMenuStates() override {}
    void MoveWindow(int, int, int, int) override {}
    bool IsTopmost() override { return false; }
    void SetTopmost(bool) override {}
    bool OpenDocumentFile(const std::string&) override { return false; }
    bool ChooseFont(LOGFONT&) override { return false; }
};

class TransparencyTest : public ::testing::Test {
protected:
    // Builds the view inside the window in the given mode and attaches it before the new document
    // is made. Call it once at the start of a test, before Page, because the checks read the
    // view's back buffer.
    void Make(CTelopView::Transparency mode)
    {
        view = std::make_unique<CTelopView>(doc, frame, mode, &frame.window);
        doc.AddView(view.get());
        doc.OnNewDocument();
        view->OnInitialUpdate();
        view->resize(200, 60);
        frame.window.resize(200, 60);
        view->grab(); // the first paint makes and renders the back buffer
    }
    // Replaces the whole page with one line of white text, or with none when text is null, which
    // leaves only background.
    void Page(bool transparent, const char* text)
    {
        doc.m_displayList.RemoveAllLines();
        if (text)
            doc.m_displayList.AddLine(text, RGB(255, 255, 255), 0, RGB(255, 0, 0), FALSE, nullptr, 0);
        doc.m_attributes.m_bTransparent = transparent;
        // The refresh comes last, once both the lines and the flag are set, since the callers read
        // buffer and mask straight after this returns.
        doc.RefreshDisplay();
    }

    CProfile profile{"/nonexistent/velmora.ini"};
    CTelopDoc doc{profile};
    CFakeFrame frame;
    // The window is also the Qt parent of the view. Declared after frame, the view is destroyed
    // first and leaves its parent's child list, so it is not deleted twice.
    std::unique_ptr<CTelopView> view;
};

} // namespace

TEST_F(TransparencyTest, ShapedToTheTextOnlyWhileBareAndTransparent)
{
    Make(CTelopView::Transparency::Shape);
    Page(true, "XX");
    // A shape has no partial pixels: every pixel is the text or the key.
    const CRgbBuffer& buffer = view->GetBackBuffer()->Buffer();
    for (int y = 0; y < buffer.Height(); ++y)
        for (int x = 0; x < buffer.Width(); ++x) {
            // The top byte is dropped so that only the colour is compared: 0xFFFFFF is the text, 0
            // the page background.
            const std::uint32_t p = buffer.Pixel(x, y) & 0xFFFFFF;
            ASSERT_TRUE(p == 0xFFFFFF || p == 0) << "mixed edge pixel at " << x << "," << y;
        }
    const QRegion shaped = frame.window.mask();
    // QWidget::mask() is empty when no mask is set, so an empty region here means an unshaped
    // window, not an invisible one.
    ASSERT_FALSE(shaped.isEmpty());
    EXPECT_LT(shaped.boundingRect().width(), 60);
    // The centre of the box can fall into a gap between or inside the letters, so a region of
    // several rectangles passes too.
    EXPECT_TRUE(shaped.contains(shaped.boundingRect().center()) || shaped.rectCount() > 1);

    Page(true, nullptr); // a page of background shows nothing at all
    // An empty region would remove the mask and show the whole window. A page with nothing to show
    // therefore needs a mask that is not empty but lies outside the 200 by 60 window.
    EXPECT_FALSE(frame.window.mask().isEmpty());
    EXPECT_FALSE(frame.window.mask().intersects(QRect(0, 0, 200, 60)));

    frame.frameless = false; // a title bar, menu bar or border shows: the window is whole
    Page(true, "XX");
    EXPECT_TRUE(frame.window.mask().isEmpty());
    frame.frameless = true;
    Page(false, "XX");
    EXPECT_TRUE(frame.window.mask().isEmpty());
}

TEST_F(TransparencyTest, KeyedPixelsBecomeFullyTransparentEdgesStaySmooth)
{
    frame.window.setAttribute(Qt::WA_TranslucentBackground);
    Make(CTelopView::Transparency::Alpha);
    doc.m_attributes.m_crBack = RGB(0, 0, 255);
    Page(true, "XX");
    const QImage image = view->GetKeyedImage();
    ASSERT_EQ(image.format(), QImage::Format_ARGB32_Premultiplied);
    const CRgbBuffer& buffer = view->GetBackBuffer()->Buffer();
    int partial = 0;
    int solid = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            const int a = qAlpha(p);
            partial += a > 0 && a < 255;
            solid += a == 255;
            // The buffer holds blue in the low byte, so the background RGB(0, 0, 255) reads as
            // 0x0000FF here, although the COLORREF itself is 0xFF0000.
            if ((buffer.Pixel(x, y) & 0xFFFFFF) == 0x0000FF) {
                ASSERT_EQ(a, 0) << "key colour at " << x << "," << y;
            }
            // White text over white shows white: a blue (key) fringe would not.
            const int overWhiteBlue = qBlue(p) + 255 - a;
            // The image is premultiplied, so a channel over white is its value plus 255 - a. A
            // half-covered white pixel with a = 128 and red = 128 gives 128 + 127 = 255; leftover
            // blue would pull red below that. The limit of 253 leaves room for rounding.
            const int overWhiteRed = qRed(p) + 255 - a;
            ASSERT_GE(std::min(overWhiteBlue, overWhiteRed), 253) << "fringe at " << x << "," << y;
        }
    EXPECT_GT(partial, 10) << "edges keep their antialiasing";
    EXPECT_GT(solid, 20);
    EXPECT_TRUE(frame.window.mask().isEmpty()) << "alpha needs no shape";
    Page(false, "XX");
    EXPECT_TRUE(view->GetKeyedImage().isNull()) << "an opaque page is painted straight from the buffer";
    Page(true, "XX"); // the page in the buffer is unchanged, and keyed again
    EXPECT_EQ(view->GetKeyedImage(), image);
}

TEST_F(TransparencyTest, ACompositorStoppingAndStartingSwitchesTheWay)
{
    frame.window.setAttribute(Qt::WA_TranslucentBackground);
    Make(CTelopView::Transparency::Alpha);
    Page(true, "XX");
    // No Page call follows either switch, so SetTransparency itself has to render the text again
    // and set or clear the mask.
    view->SetTransparency(CTelopView::Transparency::Shape);
    EXPECT_TRUE(view->GetKeyedImage().isNull());
    EXPECT_FALSE(frame.window.mask().isEmpty()) << "shaped at once, without waiting for the next refresh";
    const CRgbBuffer& buffer = view->GetBackBuffer()->Buffer();
    int mixed = 0;
    for (int y = 0; y < buffer.Height(); ++y)
        for (int x = 0; x < buffer.Width(); ++x) {
            const std::uint32_t p = buffer.Pixel(x, y) & 0xFFFFFF;
            mixed += p != 0xFFFFFF && p != 0;
        }
    EXPECT_EQ(mixed, 0) << "hard edges for the shape";

    view->SetTransparency(CTelopView::Transparency::Alpha);
    EXPECT_TRUE(frame.window.mask().isEmpty());
    const QImage image = view->GetKeyedImage();
    ASSERT_FALSE(image.isNull());
    int partial = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            partial += qAlpha(image.pixel(x, y)) > 0 && qAlpha(image.pixel(x, y)) < 255;
    EXPECT_GT(partial, 10) << "smooth edges again";
}
