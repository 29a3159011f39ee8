// TextOutCopies against the copies drawn one at a time. The copies combine by their largest
// cover: with hard edges that is exactly one TextOut per copy; with smooth edges each pixel must
// carry the cover of its most covering copy (edges stay soft instead of piling up). A wide
// filled outline is the text grown by a disc and must lie within a pixel of its copies.
#include "DcTestHelpers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

constexpr int kSize = 260;
constexpr COLORREF kOutline = RGB(20, 60, 230);

// A page with a background, a hatch line and some text under the outline, so the copies blend
// over varied pixels.
void PreparePage(CFreeTypeDC& dc, const LOGFONT& lf, EdgeMode edge)
{
    dc.FillSolidRect(RECT{0, 0, kSize, kSize}, RGB(240, 230, 200));
    dc.SetPenColor(RGB(90, 90, 90));
    dc.MoveTo(0, 100);
    dc.LineTo(kSize, 100);
    SelectNewFont(dc, lf);
    dc.SetEdgeMode(edge);
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(RGB(200, 30, 30));
    const std::string under = Sjis(u8"下地");
    dc.TextOut(40, 90, under.data(), static_cast<int>(under.size()));
    dc.SetTextColor(kOutline);
}

struct Difference {
    int pixel = 0;
    int ink = 0;
};

Difference Compare(const CRgbBuffer& a, const CRgbBuffer& b)
{
    Difference d;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x) {
            for (int shift : {0, 8, 16})
                d.pixel = std::max(d.pixel, std::abs(static_cast<int>((a.Pixel(x, y) >> shift) & 0xFF) -
                                                     static_cast<int>((b.Pixel(x, y) >> shift) & 0xFF)));
            d.ink = std::max(d.ink, std::abs(a.InkAt(x, y) - b.InkAt(x, y)));
        }
    return d;
}

// The largest cover of any copy at each pixel, from one TextOut per copy on a blank page.
CCoverageMask LargestCover(const LOGFONT& lf, const std::string& piece, const std::vector<POINT>& positions,
                           EdgeMode edge)
{
    CCoverageMask most;
    most.width = most.height = kSize;
    most.data.assign(kSize * kSize, 0);
    CFreeTypeDC dc(kSize, kSize);
    SelectNewFont(dc, lf);
    dc.SetEdgeMode(edge);
    dc.SetBkMode(TRANSPARENT);
    for (const POINT& p : positions) {
        dc.FillSolidRect(RECT{0, 0, kSize, kSize}, RGB(0, 0, 0));
        dc.TextOut(p.x, p.y, piece.data(), static_cast<int>(piece.size()));
        for (int i = 0; i < kSize * kSize; ++i)
            most.data[i] = std::max(most.data[i], dc.Buffer().InkAt(i % kSize, i / kSize));
    }
    return most;
}

CFreeTypeDC* Copies(CFreeTypeDC& dc, const std::string& piece, const std::vector<POINT>& positions)
{
    dc.SetBkMode(OPAQUE); // the copies ignore the background mode
    dc.TextOutCopies(piece.data(), static_cast<int>(piece.size()), positions.data(), static_cast<int>(positions.size()));
    return &dc;
}

int Count(const CCoverageMask& m, int from, int to)
{
    return static_cast<int>(std::count_if(m.data.begin(), m.data.end(), [&](std::uint8_t a) { return a >= from && a <= to; }));
}

struct CopySet {
    const char* what;
    std::vector<POINT> positions;
};

std::vector<CopySet> ExactSets()
{
    std::vector<CopySet> sets;
    for (int r = 1; r <= 10; ++r) {
        std::vector<POINT> ring;
        AddRing(ring, 120, 70, r);
        sets.push_back({"a ring", ring});
    }
    sets.push_back({"the eight neighbours", {{99, 59}, {99, 60}, {99, 61}, {100, 59}, {100, 61}, {101, 59}, {101, 60}, {101, 61}}});
    sets.push_back({"filled 2", FilledBand(100, 60, 2)});
    sets.push_back({"filled 3", FilledBand(100, 60, 3)});
    std::vector<POINT> uneven = FilledBand(100, 60, 7);
    uneven.pop_back(); // no longer an outline the device knows: drawn as plain copies
    sets.push_back({"any other set", uneven});
    return sets;
}

} // namespace

TEST(TextOutCopies, EachPixelTakesTheLargestCoverOfAnyCopy)
{
    const std::string piece = Sjis(u8"字、Ag");
    for (const LOGFONT& lf : {MakeFont(u8"ＭＳ ゴシック", 48), MakeFont(u8"@ＭＳ 明朝", 40, 2700, FW_BOLD, 1)}) {
        for (const CopySet& set : ExactSets()) {
            const std::string row = std::string(set.what) + " of " + std::to_string(set.positions.size()) +
                                    ", escapement " + std::to_string(lf.lfEscapement);
            // Smooth: the cover is the largest of the copies', and the page blends with it.
            const CCoverageMask most = LargestCover(lf, piece, set.positions, EdgeMode::Smooth);
            EXPECT_GT(Count(most, 1, 254), 100) << row;
            CFreeTypeDC blank(kSize, kSize);
            SelectNewFont(blank, lf);
            Copies(blank, piece, set.positions);
            int worst = 0;
            for (int i = 0; i < kSize * kSize; ++i)
                worst = std::max(worst, std::abs(blank.Buffer().InkAt(i % kSize, i / kSize) - most.data[i]));
            EXPECT_LE(worst, 1) << row;

            CFreeTypeDC fast(kSize, kSize), expected(kSize, kSize);
            PreparePage(fast, lf, EdgeMode::Smooth);
            PreparePage(expected, lf, EdgeMode::Smooth);
            Copies(fast, piece, set.positions);
            CRgbBuffer page = expected.Buffer();
            page.BlendMask(most, 0, 0, kOutline);
            EXPECT_LE(Compare(fast.Buffer(), page).pixel, 1) << row;

            // Hard: every blend is a store, so one TextOut per copy gives the same page.
            CFreeTypeDC hard(kSize, kSize), reference(kSize, kSize);
            PreparePage(hard, lf, EdgeMode::Hard);
            PreparePage(reference, lf, EdgeMode::Hard);
            Copies(hard, piece, set.positions);
            for (const POINT& p : set.positions)
                reference.TextOut(p.x, p.y, piece.data(), static_cast<int>(piece.size()));
            const Difference d = Compare(hard.Buffer(), reference.Buffer());
            EXPECT_EQ(d.pixel, 0) << row;
            EXPECT_EQ(d.ink, 0) << row;
        }
    }
}

TEST(TextOutCopies, AWideFilledOutlineLiesWithinAPixelOfItsCopies)
{
    const std::string piece = Sjis(u8"幕。g");
    for (const LOGFONT& lf : {MakeFont(u8"ＭＳ Ｐゴシック", 56), MakeFont(u8"@ＭＳ 明朝", 40, 2700, FW_BOLD, 1)}) {
        for (int width : {4, 6, 10, 16, 24}) {
            for (EdgeMode edge : {EdgeMode::Smooth, EdgeMode::Hard}) {
                const std::string row = "width " + std::to_string(width) + (edge == EdgeMode::Hard ? ", hard" : ", smooth") +
                                        ", escapement " + std::to_string(lf.lfEscapement);
                const std::vector<POINT> positions = FilledBand(110, 70, width);
                const CCoverageMask copies = LargestCover(lf, piece, positions, edge);
                CFreeTypeDC dc(kSize, kSize);
                SelectNewFont(dc, lf);
                dc.SetEdgeMode(edge);
                Copies(dc, piece, positions);
                auto inside = [](int a) { return a >= 128; };
                auto near = [&](int x, int y, auto&& covered) {
                    for (int dy = -1; dy <= 1; ++dy)
                        for (int dx = -1; dx <= 1; ++dx) {
                            const int px = x + dx, py = y + dy;
                            if (px >= 0 && py >= 0 && px < kSize && py < kSize && covered(px, py))
                                return true;
                        }
                    return false;
                };
                auto inCopies = [&](int x, int y) { return inside(copies.data[y * kSize + x]); };
                auto inOutline = [&](int x, int y) { return inside(dc.Buffer().InkAt(x, y)); };
                int astray = 0;
                int covered = 0;
                for (int y = 0; y < kSize; ++y)
                    for (int x = 0; x < kSize; ++x) {
                        covered += inCopies(x, y);
                        if (inCopies(x, y) != inOutline(x, y) &&
                            !(inCopies(x, y) ? near(x, y, inOutline) : near(x, y, inCopies)))
                            ++astray;
                    }
                EXPECT_GT(covered, 2000) << row;
                EXPECT_EQ(astray, 0) << row;
                if (edge == EdgeMode::Smooth) {
                    // The edge keeps partial cover all round: at least one pixel of it for every
                    // pixel of the outline's rim (inside, beside a pixel outside).
                    int rim = 0;
                    for (int y = 1; y + 1 < kSize; ++y)
                        for (int x = 1; x + 1 < kSize; ++x)
                            rim += inOutline(x, y) && (!inOutline(x - 1, y) || !inOutline(x + 1, y) ||
                                                       !inOutline(x, y - 1) || !inOutline(x, y + 1));
                    const CCoverageMask drawn = InkCrop(dc.Buffer());
                    EXPECT_GE(Count(drawn, 1, 254), rim) << row;
                } else {
                    EXPECT_EQ(Count(InkCrop(dc.Buffer()), 1, 254), 0) << row;
                }
            }
        }
    }
}

TEST(TextOutCopies, ClipsAtTheEdgesAndKeepsTheCurrentPosition)
{
    // Copies that hang over every edge of the page.
    const std::string piece = Sjis(u8"端");
    const std::vector<POINT> positions = {{-30, -30}, {kSize - 20, -10}, {-10, kSize - 20}, {kSize - 5, kSize - 5}};
    const LOGFONT lf = MakeFont(u8"ＭＳ ゴシック", 64);
    const CCoverageMask most = LargestCover(lf, piece, positions, EdgeMode::Smooth);
    EXPECT_GT(Count(most, 255, 255), 50);
    CFreeTypeDC dc(kSize, kSize);
    SelectNewFont(dc, lf);
    Copies(dc, piece, positions);
    int worst = 0;
    for (int i = 0; i < kSize * kSize; ++i)
        worst = std::max(worst, std::abs(dc.Buffer().InkAt(i % kSize, i / kSize) - most.data[i]));
    EXPECT_LE(worst, 1);

    CFreeTypeDC small(50, 50);
    small.SetTextAlign(TA_UPDATECP);
    small.MoveTo(7, 9);
    small.TextOutCopies(piece.data(), static_cast<int>(piece.size()), positions.data(), static_cast<int>(positions.size()));
    EXPECT_EQ(small.GetCurrentPosition().x, 7);
    EXPECT_EQ(small.GetCurrentPosition().y, 9);
}

TEST(TextOutOverCopies, AHugeCharactersTextIsTheSameOverItsOutline)
{
    // A character far larger than the surface is rendered only in parts, for its outline and for
    // its text; the text over the outline must be the text drawn alone, upright and in a column.
    constexpr int W = 500, H = 300;
    const COLORREF text = RGB(255, 255, 255);
    for (const LOGFONT& lf : {MakeFont(u8"ＭＳ Ｐゴシック", 3000), MakeFont(u8"@ＭＳ 明朝", 3000, 2700)}) {
        const std::string ch = Sjis(u8"幕");
        const int x = lf.lfEscapement ? 1700 : -900;
        const int y = -1100;
        CFreeTypeDC alone(W, H), outlined(W, H);
        for (CFreeTypeDC* dc : {&alone, &outlined}) {
            SelectNewFont(*dc, lf);
            dc->SetBkMode(TRANSPARENT);
            dc->SetTextColor(text);
        }
        alone.TextOut(x, y, ch.data(), static_cast<int>(ch.size()));
        const std::vector<POINT> copies = FilledRingCopies(x, y, 40);
        outlined.TextOutOverCopies(x, y, ch.data(), static_cast<int>(ch.size()), copies.data(),
                                   static_cast<int>(copies.size()), RGB(255, 0, 0));
        int full = 0, differing = 0, outline = 0;
        for (int py = 0; py < H; ++py)
            for (int px = 0; px < W; ++px) {
                const bool textFull = alone.Buffer().InkAt(px, py) == 255;
                full += textFull;
                differing += textFull != (outlined.Buffer().Pixel(px, py) == CRgbBuffer::ToPixel(text));
                outline += outlined.Buffer().Pixel(px, py) == CRgbBuffer::ToPixel(RGB(255, 0, 0));
            }
        EXPECT_GT(full, 1000) << "escapement " << lf.lfEscapement;
        EXPECT_GT(outline, 1000) << "escapement " << lf.lfEscapement;
        EXPECT_EQ(differing, 0) << "escapement " << lf.lfEscapement;
    }
}

TEST(TextOutOverCopies, AHugeOutlineIsTheSameOnASurfaceThatDrewOthersBefore)
{
    // The memory of one drawing's huge outlines is used again by the next: nothing of an earlier
    // character, nor of an earlier place of the same one, may show in a later one.
    constexpr int W = 500, H = 300;
    const LOGFONT lf = MakeFont(u8"ＭＳ Ｐゴシック", 3000);
    struct Draw {
        const char* text;
        int x;
        int y;
    };
    const Draw draws[] = {{u8"幕", -900, -1100}, {u8"一", -700, -1300}, {u8"幕", -1000, -1000}, {u8"口", -200, -600}};
    auto draw = [&](CFreeTypeDC& dc, const Draw& d) {
        dc.FillSolidRect(RECT{0, 0, W, H}, RGB(0, 0, 0));
        const std::string ch = Sjis(d.text);
        const std::vector<POINT> copies = FilledRingCopies(d.x, d.y, 40);
        dc.TextOutOverCopies(d.x, d.y, ch.data(), static_cast<int>(ch.size()), copies.data(),
                             static_cast<int>(copies.size()), RGB(255, 0, 0));
    };
    CFreeTypeDC reused(W, H);
    SelectNewFont(reused, lf);
    reused.SetBkMode(TRANSPARENT);
    reused.SetTextColor(RGB(255, 255, 255));
    for (const Draw& d : draws) {
        draw(reused, d);
        CFreeTypeDC alone(W, H);
        SelectNewFont(alone, lf);
        alone.SetBkMode(TRANSPARENT);
        alone.SetTextColor(RGB(255, 255, 255));
        draw(alone, d);
        int differing = 0, outline = 0;
        for (int py = 0; py < H; ++py)
            for (int px = 0; px < W; ++px) {
                differing += reused.Buffer().Pixel(px, py) != alone.Buffer().Pixel(px, py);
                outline += alone.Buffer().Pixel(px, py) == CRgbBuffer::ToPixel(RGB(255, 0, 0));
            }
        EXPECT_EQ(differing, 0) << d.text << " at " << d.x << "," << d.y;
        EXPECT_GT(outline, 100) << d.text << " at " << d.x << "," << d.y;
    }
}
