// The renderer's outline and hatch on real pixels: with hard edges every pixel is exactly the
// text, the outline or the background, so the picture can be checked against the copy offsets
// and hatch lines written out by hand.
#include "DcTestHelpers.h"
#include "TelopDoc.h"
#include "TelopRenderer.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

namespace {

constexpr int kW = 200;
constexpr int kH = 130;
constexpr COLORREF kBack = RGB(0, 0, 0);
constexpr COLORREF kText = RGB(255, 255, 255);
constexpr COLORREF kEdge = RGB(255, 0, 0);

using Offsets = std::vector<std::pair<int, int>>;

// Reflects each offset in both axes. An offset on an axis comes out twice, as (1, 0) does for
// either sign of dy, and the set keeps one; so (1, 1), (1, 0) and (0, 1) give 4 + 2 + 2 = 8
// offsets.
Offsets Mirrored(std::initializer_list<std::pair<int, int>> firstQuadrant)
{
    std::set<std::pair<int, int>> all;
    for (auto [dx, dy] : firstQuadrant)
        for (int sx : {1, -1})
            for (int sy : {1, -1})
                all.insert({sx * dx, sy * dy});
    return Offsets(all.begin(), all.end());
}

const Offsets kNeighbours = Mirrored({{1, 1}, {1, 0}, {0, 1}});
// Mirrored, these are 2 + 2 + 4 + 4 = 12 offsets, and kRing3 has 16. Neither contains any of
// kNeighbours, so a ring by itself can leave gaps next to the text.
const Offsets kRing2 = Mirrored({{2, 0}, {0, 2}, {2, 1}, {1, 2}});
const Offsets kRing3 = Mirrored({{3, 0}, {0, 3}, {3, 1}, {1, 3}, {2, 2}});

Offsets Union(const Offsets& a, const Offsets& b)
{
    Offsets all = a;
    all.insert(all.end(), b.begin(), b.end());
    return all;
}

LOGFONT Font(bool vertical)
{
    return vertical ? MakeFont(u8"@ＭＳ ゴシック", 14, 2700) : MakeFont(u8"ＭＳ ゴシック", 14);
}

// TextMask and the tested surface both go through here, so the text itself comes out alike on
// each. Hard edges leave no blended pixels to upset the exact colour comparisons, and the
// transparent mode keeps character cells from being painted over the outline.
void PreparePage(CFreeTypeDC& dc, bool vertical)
{
    dc.FillSolidRect(RECT{0, 0, kW, kH}, kBack);
    SelectNewFont(dc, Font(vertical));
    dc.SetEdgeMode(EdgeMode::Hard);
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(kText);
}

// Which pixels the piece itself covers when drawn at (x, y).
std::vector<bool> TextMask(const std::string& piece, int x, int y, bool vertical)
{
    CFreeTypeDC dc(kW, kH);
    PreparePage(dc, vertical);
    dc.TextOut(x, y, piece.data(), static_cast<int>(piece.size()));
    std::vector<bool> mask(kW * kH);
    for (int py = 0; py < kH; ++py)
        for (int px = 0; px < kW; ++px)
            mask[py * kW + px] = dc.Buffer().Pixel(px, py) == CRgbBuffer::ToPixel(kText);
    return mask;
}

// The page the offsets predict: the text on top, the outline wherever a copy reaches.
std::vector<std::uint32_t> Expected(const std::vector<bool>& text, const Offsets& offsets)
{
    std::vector<std::uint32_t> page(kW * kH, CRgbBuffer::ToPixel(kBack));
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            if (!text[y * kW + x])
                continue;
            for (auto [dx, dy] : offsets) {
                const int px = x + dx;
                const int py = y + dy;
                // Without the check on px a copy past the right edge would wrap: (202, 10) has
                // index 10 * 200 + 202 = 2202, which is pixel (2, 11).
                if (px >= 0 && py >= 0 && px < kW && py < kH)
                    page[py * kW + px] = CRgbBuffer::ToPixel(kEdge);
            }
        }
    // A second pass, since a copy of one text pixel can land on another; colouring text in the
    // loop above would let later copies cover it.
    for (int i = 0; i < kW * kH; ++i)
        if (text[i])
            page[i] = CRgbBuffer::ToPixel(kText);
    return page;
}

// Returns the number of differing pixels and puts the position of the first, in row order, in
// first, which stays untouched when the pages agree.
int Mismatches(const CFreeTypeDC& dc, const std::vector<std::uint32_t>& expected, std::string& first)
{
    int count = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            if (dc.Buffer().Pixel(x, y) != expected[y * kW + x]) {
                if (count++ == 0)
                    first = std::to_string(x) + "," + std::to_string(y);
            }
    return count;
}

} // namespace

TEST(OutlinePixels, CopiesLandOnTheOffsetsOfTheirOutline)
{
    struct Row {
        int outline;
        BOOL fill;
        bool vertical;
        Offsets offsets;
        const char* what;
    } rows[] = {
        {1, FALSE, false, kNeighbours, "outline 1: the eight neighbours"},
        {1, TRUE, true, kNeighbours, "outline 1 ignores fill, vertical"},
        {2, FALSE, false, kRing2, "ring of radius 2"},
        {3, FALSE, false, kRing3, "ring of radius 3"},
        {3, FALSE, true, kRing3, "ring of radius 3, vertical"},
        {2, TRUE, false, kRing2, "filled 2: ring 2 alone (ring 1 is never drawn)"},
        {3, TRUE, false, Union(kRing3, kRing2), "filled 3: rings 3 and 2"},
        {3, TRUE, true, Union(kRing3, kRing2), "filled 3, vertical"},
    };
    const std::string piece = Sjis(u8"字Ag|・");
    const int x = 60;
    const int y = 20;
    for (const Row& row : rows) {
        // The text goes to (x + o, y + o), or (x − o, y + o) in vertical writing.
        const int tx = row.vertical ? x - row.outline : x + row.outline;
        // For outline 3 the text belongs at (63, 23) in horizontal writing and at (57, 23) in
        // vertical writing, and the copies spread around that point, not around (x, y).
        const std::vector<bool> text = TextMask(piece, tx, y + row.outline, row.vertical);
        CFreeTypeDC dc(kW, kH);
        PreparePage(dc, row.vertical);
        CTelopRenderer::DrawOutlinedText(dc, x, y, piece, row.outline, kEdge, row.fill ? OutlineFill::Band : OutlineFill::Ring,
                                         row.vertical ? Writing::Vertical : Writing::Horizontal);
        std::string first;
        // The comparison runs before the message is put together, so first is already filled in
        // when it is streamed.
        EXPECT_EQ(Mismatches(dc, Expected(text, row.offsets), first), 0) << row.what << ", first at " << first;
        EXPECT_EQ(dc.GetTextColor(), kText) << row.what;
    }
}

TEST(OutlinePixels, ARingAloneLeavesGapsThatTheFilledOutlineCloses)
{
    // Guards the table above: the offset sets it tells apart give different pictures here.
    const std::string piece = Sjis(u8"字Ag|・");
    const std::vector<bool> text = TextMask(piece, 63, 23, false);
    const auto ring = Expected(text, kRing3);
    const auto filled = Expected(text, Union(kRing3, kRing2));
    const auto disc = Expected(text, Union(Union(kRing3, kRing2), kNeighbours));
    int gaps = 0;
    int innerRing = 0;
    for (int i = 0; i < kW * kH; ++i) {
        gaps += ring[i] != filled[i];
        innerRing += filled[i] != disc[i];
    }
    EXPECT_GT(gaps, 0);
    // If this were 0, a renderer that also drew ring 1 would pass the horizontal filled 3 row
    // unnoticed.
    EXPECT_GT(innerRing, 0);
}

TEST(HatchPixels, EveryTypeAndPitch)
{
    constexpr int W = 37;
    constexpr int H = 23;
    const COLORREF hatch = RGB(0, 200, 0);
    auto mod = [](int a, int p) { return ((a % p) + p) % p; };
    auto onLine = [&](int type, int p, int x, int y) -> bool {
        switch (type) {
        case 1: return mod(y, p) == 0;
        case 2: return mod(x, p) == 0;
        case 3: return mod(x - y, p) == 0;
        case 4: return x > 0 && mod(x + y, p) == 0; // each line stops before its end on the left edge
        case 5: return mod(y, p) == 0 || mod(x, p) == 0;
        // On the left edge both diagonals fall on the same rows, so leaving out x = 0 changes
        // nothing here: with p = 3, pixel (0, 3) is still on the line x - y = -3.
        case 6: return mod(x - y, p) == 0 || (x > 0 && mod(x + y, p) == 0);
        default: return false;
        }
    };
    CProfile profile("/nonexistent/velmora.ini");
    CVirtualClock clock;
    CTelopDoc doc(profile, clock);
    doc.OnNewDocument();
    doc.m_attributes.m_crBack = RGB(10, 20, 30);
    doc.m_attributes.m_crHatch = hatch;
    // Types 0 and 7 and spacings -1 and 0 must leave the bare background.
    for (int type = 0; type <= 7; ++type)
        for (int spacing : {-1, 0, 1, 2, 4, 9}) {
            doc.m_attributes.m_nHatchType = type;
            doc.m_attributes.m_nHatchSpacing = spacing;
            CFreeTypeDC dc(W, H);
            CTelopRenderer::RenderTelops(dc, doc.m_attributes, doc.m_displayList, RECT{0, 0, W, H});
            int wrong = 0;
            int lines = 0;
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) {
                    // The pitch is the gap plus the line itself: spacing 2 puts lines at 0, 3, 6.
                    // The test of spacing comes first because -1 would give a pitch of 0 and a
                    // division by zero in mod.
                    const bool expected = spacing > 0 && onLine(type, spacing + 1, x, y);
                    const std::uint32_t want = CRgbBuffer::ToPixel(expected ? hatch : doc.m_attributes.m_crBack);
                    wrong += dc.Buffer().Pixel(x, y) != want;
                    lines += expected;
                }
            EXPECT_EQ(wrong, 0) << "type " << type << ", spacing " << spacing;
            if (type >= 1 && type <= 6 && spacing > 0) {
                EXPECT_GT(lines, 0) << "type " << type << ", spacing " << spacing;
            }
        }
}
