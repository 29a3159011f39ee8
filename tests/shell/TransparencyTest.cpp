// A transparent page on the real window: keyed by alpha where the screen composites, shaped to
// the text where it does not, and only while the window is bare.
#include "QtEnvironment.h"

#include "TelopDoc.h"
#include "TelopView.h"

#include <QImage>
#include <QMenu>
#include <QWidget>

namespace {

class CFakeFrame : public IViewFrame {
public:
    QWidget window;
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
    void Page(bool transparent, const char* text)
    {
        doc.m_displayList.RemoveAllLines();
        if (text)
            doc.m_displayList.AddLine(text, RGB(255, 255, 255), 0, RGB(255, 0, 0), FALSE, nullptr, 0);
        doc.m_bTransparent = transparent;
        doc.RefreshDisplay();
    }

    CProfile profile{"/nonexistent/velmora.ini"};
    CTelopDoc doc{profile};
    CFakeFrame frame;
    std::unique_ptr<CTelopView> view;
};

} // namespace

TEST_F(TransparencyTest, ShapedToTheTextOnlyWhileBareAndTransparent)
{
    Make(CTelopView::Transparency::Shape);
    Page(true, "XX");
    const QRegion shaped = frame.window.mask();
    ASSERT_FALSE(shaped.isEmpty());
    EXPECT_LT(shaped.boundingRect().width(), 60);
    EXPECT_TRUE(shaped.contains(shaped.boundingRect().center()) || shaped.rectCount() > 1);

    Page(true, nullptr); // a page of background shows nothing at all
    EXPECT_FALSE(frame.window.mask().isEmpty());
    EXPECT_FALSE(frame.window.mask().intersects(QRect(0, 0, 200, 60)));

    frame.frameless = false; // a title bar, menu bar or border shows: the window is whole
    Page(true, "XX");
    EXPECT_TRUE(frame.window.mask().isEmpty());
    frame.frameless = true;
    Page(false, "XX");
    EXPECT_TRUE(frame.window.mask().isEmpty());
}

TEST_F(TransparencyTest, KeyedPixelsBecomeFullyTransparentWithHardEdges)
{
    frame.window.setAttribute(Qt::WA_TranslucentBackground);
    Make(CTelopView::Transparency::Alpha);
    doc.m_crBack = RGB(0, 0, 255);
    Page(true, "XX");
    const QImage image = view->GetKeyedImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(image.isNull());
    int clear = 0;
    int solid = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const int a = qAlpha(image.pixel(x, y));
            clear += a == 0;
            solid += a == 255;
            ASSERT_TRUE(a == 0 || a == 255) << "no partly transparent edge at " << x << "," << y;
        }
    EXPECT_GT(clear, 5000);
    EXPECT_GT(solid, 20);
    EXPECT_TRUE(frame.window.mask().isEmpty()) << "alpha needs no shape";
    Page(false, "XX");
    EXPECT_TRUE(view->GetKeyedImage().isNull()) << "an opaque page is painted straight from the buffer";
}
