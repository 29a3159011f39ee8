// CCopiesCoverage::Disc on hand-made masks, where the answer is known: a smooth outline is the
// ink grown by r with its edge where the distance says, the ink's own partial cover moving that
// edge within its pixel; a hard one is exactly the copies of the filled rings.
#include "CopiesCoverage.h"
#include "OutlineRings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace {

CCoverageMask Blank(int width, int height)
{
    CCoverageMask m;
    m.width = width;
    m.height = height;
    m.data.assign(static_cast<std::size_t>(width) * height, 0);
    return m;
}

RECT Grown(const CCoverageMask& m, int by) { return RECT{m.left - by, m.top - by, m.left + m.width + by, m.top + m.height + by}; }

int At(const CCoverageMask& m, int x, int y) // in the mask's frame, 0 outside
{
    const int cx = x - m.left;
    const int cy = y - m.top;
    return cx >= 0 && cy >= 0 && cx < m.width && cy < m.height ? m.At(cx, cy) : 0;
}

} // namespace

TEST(DiscCoverage, AStraightEdgeMovesOutByTheRadiusKeepingItsPartialCover)
{
    // Ink fills columns 0..9, column 10 has cover c: the edge lies c past column 10's left side,
    // so the outline's edge lies r further, and column 10 + k takes r + c − k (0 … 1).
    for (int radius : {4, 9, 20, 50})
        for (int c : {0, 64, 128, 255}) {
            CCoverageMask mask = Blank(11, 120);
            for (int y = 0; y < mask.height; ++y) {
                std::fill_n(&mask.data[static_cast<std::size_t>(y) * 11], 10, 255);
                mask.data[static_cast<std::size_t>(y) * 11 + 10] = static_cast<std::uint8_t>(c);
            }
            CCopiesCoverage copies;
            copies.Disc(mask, radius, Grown(mask, radius + 1), CCopiesCoverage::Edge::Smooth);
            const CCoverageMask& out = copies.Result();
            const int y = 60; // far from the ends
            for (int k = 0; k <= radius + 2; ++k)
                EXPECT_NEAR(At(out, 10 + k, y), std::clamp(255 * (radius - k) + c, 0, 255), 1)
                    << "radius " << radius << ", cover " << c << ", column 10+" << k;
        }
}

TEST(DiscCoverage, OneInkPixelGrowsIntoARoundDiscWithASoftRim)
{
    // A full pixel: cover r + 1 − d at distance d from it, rounded the same way all round.
    for (int radius : {5, 12, 31}) {
        CCoverageMask dot = Blank(1, 1);
        dot.data[0] = 255;
        CCopiesCoverage copies;
        copies.Disc(dot, radius, Grown(dot, radius + 1), CCopiesCoverage::Edge::Smooth);
        int partial = 0;
        for (int y = -radius - 1; y <= radius + 1; ++y)
            for (int x = -radius - 1; x <= radius + 1; ++x) {
                const double d = std::sqrt(x * x + y * y);
                const int want = std::clamp(static_cast<int>(std::lround(255 * (radius + 1 - d))), 0, 255);
                EXPECT_NEAR(At(copies.Result(), x, y), want, 1) << "radius " << radius << " at " << x << "," << y;
                partial += want > 0 && want < 255;
            }
        EXPECT_GT(partial, 4 * radius) << "radius " << radius; // a rim all round, not steps
    }
}

TEST(DiscCoverage, HardEdgesAreExactlyTheCopiesOfTheFilledRings)
{
    // An uneven shape: a bar, a diagonal and a lone pixel.
    CCoverageMask mask = Blank(40, 30);
    mask.left = -7;
    mask.top = 3;
    for (int x = 2; x < 30; ++x)
        mask.data[static_cast<std::size_t>(5) * 40 + x] = 255;
    for (int i = 0; i < 20; ++i)
        mask.data[static_cast<std::size_t>(8 + i) * 40 + 5 + i] = 255;
    mask.data[static_cast<std::size_t>(25) * 40 + 36] = 255;
    for (int radius : {4, 7, 16, 50}) {
        std::vector<POINT> offsets = FilledRingCopies(0, 0, radius);
        CCopiesCoverage copies;
        const RECT box = Grown(mask, radius + 1);
        copies.Disc(mask, radius, box, CCopiesCoverage::Edge::Hard);
        // The rings' rows from their first to their last column: the disc without its gaps.
        std::vector<int> halfWidth(radius + 1, -1);
        for (const POINT& p : offsets)
            halfWidth[std::abs(p.y)] = std::max<int>(halfWidth[std::abs(p.y)], std::abs(p.x));
        int mismatches = 0;
        for (int y = box.top; y < box.bottom; ++y)
            for (int x = box.left; x < box.right; ++x) {
                bool covered = false;
                for (int dy = -radius; dy <= radius && !covered; ++dy)
                    for (int dx = -halfWidth[std::abs(dy)]; dx <= halfWidth[std::abs(dy)] && !covered; ++dx)
                        covered = At(mask, x - dx, y - dy) != 0;
                mismatches += At(copies.Result(), x, y) != (covered ? 255 : 0);
            }
        EXPECT_EQ(mismatches, 0) << "radius " << radius;
    }
}

TEST(DiscCoverage, OnlyTheBoxIsComputed)
{
    // A box that cuts through the outline: the same pixels as in the whole, nothing else.
    CCoverageMask mask = Blank(20, 20);
    for (int i = 0; i < 20; ++i)
        mask.data[static_cast<std::size_t>(i) * 20 + i] = static_cast<std::uint8_t>(40 + 10 * i);
    CCopiesCoverage whole, part;
    whole.Disc(mask, 9, Grown(mask, 10), CCopiesCoverage::Edge::Smooth);
    const RECT box{-4, 13, 11, 27};
    part.Disc(mask, 9, box, CCopiesCoverage::Edge::Smooth);
    const CCoverageMask& p = part.Result();
    ASSERT_EQ(p.left, box.left);
    ASSERT_EQ(p.top, box.top);
    ASSERT_EQ(p.width, 15);
    ASSERT_EQ(p.height, 14);
    for (int y = box.top; y < box.bottom; ++y)
        for (int x = box.left; x < box.right; ++x)
            EXPECT_EQ(At(p, x, y), At(whole.Result(), x, y)) << x << "," << y;
}
