// A refresh that would draw the same page again draws nothing; any change to what the page is
// drawn from draws it again.
#include "DcTestHelpers.h"
#include "FakeDC.h"
#include "InlineMarkup.h"
#include "PageRenderCache.h"
#include "TelopDoc.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Writes down each piece a render reports as one string, so two renders can be compared as lists.
// The piece "y" at (5, 7) with a filled outline of 2, horizontal, in RGB(0, 255, 0) edged with
// RGB(0, 0, 255), reads "5,7 210 65280/16711680 y".
class Recorder final : public IRenderTrace {
public:
    void OnPiece(const PagePiece& p) override
    {
        lines.push_back(std::to_string(p.pen.x) + "," + std::to_string(p.pen.y) + " " + std::to_string(p.outline) +
                        std::to_string(p.fill == OutlineFill::Band) + std::to_string(p.writing == Writing::Vertical) +
                        " " + std::to_string(p.crText) + "/" + std::to_string(p.crOutline) + " " + p.text);
    }
    std::vector<std::string> lines;
};

// The framework builds a new fixture object for each test, so no document, surface or cache
// carries over. Tests change these members in place and then call Render, which reads them at that
// moment.
class PageCache : public ::testing::Test {
protected:
    void SetUp() override
    {
        doc.OnNewDocument();
        doc.m_attributes.m_nOutline = 1;
        AddLines();
    }
    // Two lines, the second split into segments by its ruby markup. It only appends, so a caller
    // that wants exactly this page must empty the list first.
    void AddLines()
    {
        doc.m_displayList.AddLine("first", RGB(255, 255, 255), 1, RGB(255, 0, 0), FALSE, nullptr, 0);
        doc.m_displayList.AddLine("x#(base)<read>y", RGB(0, 255, 0), 2, RGB(0, 0, 255), TRUE, nullptr, 0,
                                  MarkupSwitches::RubySpans);
    }
    // True when the cache drew the page, false when it took the surface to hold it already.
    bool Render(CDeviceContext& on, IRenderTrace* trace = nullptr) { return cache.Render(on, doc.m_attributes, doc.m_displayList, rc, trace); }

    CProfile profile{"/nonexistent/velmora.ini"};
    CVirtualClock clock;
    CTelopDoc doc{profile, clock};
    CFakeDC dc;
    CPageRenderCache cache;
    RECT rc{0, 0, 300, 200};
};

} // namespace

TEST_F(PageCache, TheSamePageIsDrawnOnce)
{
    EXPECT_TRUE(Render(dc));
    EXPECT_FALSE(dc.Calls().empty());
    dc.ClearCalls();
    EXPECT_FALSE(Render(dc));
    EXPECT_FALSE(Render(dc));
    EXPECT_TRUE(dc.Calls().empty());
}

TEST_F(PageCache, EveryInputOfThePageDrawsItAgain)
{
    auto replaceLines = [this](std::function<void()> add) {
        doc.m_displayList.RemoveAllLines();
        add();
    };
    struct Row {
        const char* what;
        std::function<void()> change;
    } rows[] = {
        {"horizontal font height", [&] { doc.m_attributes.m_lfHorz.lfHeight = 30; }},
        {"horizontal face", [&] { doc.m_attributes.m_lfHorz.lfFaceName[0] = 'X'; }},
        {"horizontal weight", [&] { doc.m_attributes.m_lfHorz.lfWeight = FW_BOLD; }},
        {"vertical font height", [&] { doc.m_attributes.m_lfVert.lfHeight = 30; }},
        {"vertical writing", [&] { doc.m_attributes.m_bVertical = TRUE; }},
        {"line spacing", [&] { doc.m_attributes.m_nLineSpacing = 10; }},
        {"ruby shown", [&] { doc.m_attributes.m_bShowRuby = TRUE; }},
        {"ruby level", [&] { doc.m_attributes.m_nShowRubyLevel = 2; }},
        {"background", [&] { doc.m_attributes.m_crBack = RGB(1, 2, 3); }},
        {"hatch colour", [&] { doc.m_attributes.m_crHatch = RGB(1, 2, 3); }},
        {"hatch type", [&] { doc.m_attributes.m_nHatchType = 2; }},
        {"hatch spacing", [&] { doc.m_attributes.m_nHatchSpacing = 3; }},
        {"current outline (text background)", [&] { doc.m_attributes.m_nOutline = 0; }},
        {"a line more", [&] { doc.m_displayList.AddLine("more", 0, 0, 0, FALSE, nullptr, 0); }},
        {"page cleared", [&] { doc.m_displayList.RemoveAllLines(); }},
        {"a line's text", [&] { replaceLines([&] { doc.m_displayList.AddLine("First", RGB(255, 255, 255), 1, RGB(255, 0, 0), FALSE, nullptr, 0); AddLines(); }); }},
        {"a line's colour", [&] { replaceLines([&] { doc.m_displayList.AddLine("first", RGB(255, 255, 254), 1, RGB(255, 0, 0), FALSE, nullptr, 0); AddLines(); }); }},
        {"a line's outline", [&] { replaceLines([&] { doc.m_displayList.AddLine("first", RGB(255, 255, 255), 3, RGB(255, 0, 0), FALSE, nullptr, 0); AddLines(); }); }},
        {"a line's outline colour", [&] { replaceLines([&] { doc.m_displayList.AddLine("first", RGB(255, 255, 255), 1, RGB(255, 0, 1), FALSE, nullptr, 0); AddLines(); }); }},
        {"a line's fill", [&] { replaceLines([&] { doc.m_displayList.AddLine("first", RGB(255, 255, 255), 1, RGB(255, 0, 0), TRUE, nullptr, 0); AddLines(); }); }},
        {"a line's ruby", [&] { replaceLines([&] { doc.m_displayList.AddLine("first", RGB(255, 255, 255), 1, RGB(255, 0, 0), FALSE, "r", 0); AddLines(); }); }},
        {"a line's ruby level", [&] { replaceLines([&] { doc.m_displayList.AddLine("first", RGB(255, 255, 255), 1, RGB(255, 0, 0), FALSE, nullptr, 3); AddLines(); }); }},
        {"a segment's ruby", [&] {
             replaceLines([&] {
                 doc.m_displayList.AddLine("first", RGB(255, 255, 255), 1, RGB(255, 0, 0), FALSE, nullptr, 0);
                 // One letter of the reading differs and the length stays the same, so comparing
                 // lengths or base text would miss it.
                 doc.m_displayList.AddLine("x#(base)<reed>y", RGB(0, 255, 0), 2, RGB(0, 0, 255), TRUE, nullptr, 0,
                                           MarkupSwitches::RubySpans);
             });
         }},
        {"the same text without segments", [&] {
             replaceLines([&] {
                 doc.m_displayList.AddLine("first", RGB(255, 255, 255), 1, RGB(255, 0, 0), FALSE, nullptr, 0);
                 // The same bytes and colours, only without RubySpans: a cache that compared the
                 // text alone would take this for the old page.
                 doc.m_displayList.AddLine("x#(base)<read>y", RGB(0, 255, 0), 2, RGB(0, 0, 255), TRUE, nullptr, 0);
             });
         }},
        {"surface rectangle", [&] { rc.right = 301; }},
        {"current-position mode on the surface", [&] { dc.SetTextAlign(TA_UPDATECP); }},
        {"edge mode of the surface", [&] { dc.SetEdgeMode(EdgeMode::Hard); }},
        {"invalidated", [&] { cache.Invalidate(); }},
    };
    for (const Row& row : rows) {
        // The page of SetUp again, with a fresh cache.
        doc.OnNewDocument();
        doc.m_displayList.RemoveAllLines();
        AddLines();
        // Rows share one document and surface, so what an earlier row changed is put back here. A
        // new row whose value is already in place when it runs would change nothing, and the
        // redraw it expects would not come.
        doc.m_attributes.m_nOutline = 1;
        doc.m_attributes.m_bVertical = FALSE;
        doc.m_attributes.m_nLineSpacing = 0;
        doc.m_attributes.m_bShowRuby = FALSE;
        doc.m_attributes.m_nShowRubyLevel = 0;
        doc.m_attributes.m_crBack = 0;
        doc.m_attributes.m_crHatch = RGB(0, 0, 255);
        doc.m_attributes.m_nHatchType = doc.m_attributes.m_nHatchSpacing = 0;
        dc.SetTextAlign(TA_NOUPDATECP);
        dc.SetEdgeMode(EdgeMode::Smooth);
        rc = RECT{0, 0, 300, 200};
        // A fresh cache knows no page, so the first render below draws even if the page equals the
        // last one of the row before.
        cache = CPageRenderCache();

        ASSERT_TRUE(Render(dc)) << row.what;
        // This skip shows that the redraw further down comes from the change and not from a cache
        // that draws each time.
        ASSERT_FALSE(Render(dc)) << row.what;
        row.change();
        EXPECT_TRUE(Render(dc)) << row.what;
        EXPECT_FALSE(Render(dc)) << row.what << ": the new page is remembered";
    }
}

TEST_F(PageCache, WhatThePageIsNotDrawnFromChangesNothing)
{
    // Render hands over the whole attribute struct, so the cache has to pick out the fields that
    // matter: m_crText lies beside m_crBack, which does cause a redraw.
    ASSERT_TRUE(Render(dc));
    doc.m_attributes.m_crText = RGB(1, 2, 3);          // applies to lines still to come
    doc.m_attributes.m_bTransparent = TRUE;            // the window's business, not the page's
    doc.QueueLine("later");
    dc.SetTextColor(RGB(9, 9, 9));        // the render sets its own
    dc.SetBkMode(OPAQUE);
    EXPECT_FALSE(Render(dc));
}

TEST_F(PageCache, AnotherSurfaceIsDrawn)
{
    CFakeDC other;
    ASSERT_TRUE(Render(dc));
    EXPECT_TRUE(Render(other));
    // Nothing has touched dc since its first render, yet it is drawn again: the cache goes by the
    // surface it rendered last.
    EXPECT_TRUE(Render(dc));
}

TEST_F(PageCache, TraceIsRepeatedForAnUnchangedPage)
{
    Recorder first;
    ASSERT_TRUE(Render(dc, &first));
    // Two empty traces would also be equal. Two lines give at least three pieces because the
    // second is split at its markup.
    ASSERT_GE(first.lines.size(), 3u);
    Recorder again;
    dc.ClearCalls();
    EXPECT_FALSE(Render(dc, &again));
    EXPECT_TRUE(dc.Calls().empty());
    EXPECT_EQ(again.lines, first.lines);

    // A page first drawn without a trace is drawn again to be traced.
    cache.Invalidate();
    ASSERT_TRUE(Render(dc));
    Recorder late;
    // Nothing has changed since the render above, but that one left no trace to repeat, so tracing
    // takes a real render.
    EXPECT_TRUE(Render(dc, &late));
    EXPECT_EQ(late.lines, first.lines);
}

TEST_F(PageCache, ASkippedRenderLeavesTheCurrentPositionWhereTheRenderDid)
{
    ASSERT_TRUE(Render(dc));
    const POINT after = dc.GetCurrentPosition();
    // Moves the position away, so that finding it at after shows the skipped render set it. The
    // move itself must not count as a change of the page.
    dc.MoveTo(-7, -9);
    EXPECT_FALSE(Render(dc));
    EXPECT_EQ(dc.GetCurrentPosition().x, after.x);
    EXPECT_EQ(dc.GetCurrentPosition().y, after.y);
}

TEST_F(PageCache, PixelsAfterAnInvalidatedResize)
{
    CFreeTypeDC page(120, 60);
    doc.m_attributes.m_crBack = RGB(0, 0, 128);
    rc = RECT{0, 0, 120, 60};
    ASSERT_TRUE(Render(page));
    page.Resize(120, 60); // black, as a new window buffer would be
    // Attributes, lines, rectangle and surface object are the same as at the first render, so the
    // cache has to be told that the pixels are gone.
    cache.Invalidate();
    EXPECT_TRUE(Render(page));
    // The bottom right corner shows that the fill reached the end of the surface, and the blue
    // tells it from the black left by Resize.
    EXPECT_EQ(page.Buffer().Pixel(119, 59), CRgbBuffer::ToPixel(RGB(0, 0, 128)));
}
