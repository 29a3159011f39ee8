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

// The pixels of box where a part's result is not the whole's.
int Differences(const CCoverageMask& part, const CCoverageMask& whole, const RECT& box)
{
    int differences = 0;
    for (int y = box.top; y < box.bottom; ++y)
        for (int x = box.left; x < box.right; ++x)
            differences += At(part, x, y) != At(whole, x, y);
    return differences;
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

// A shape's cover of pixel (x, y), 0 … 255, from 16 × 16 samples: what an exact rasteriser gives.
template <typename Inside>
int AreaCover(int x, int y, Inside inside)
{
    int in = 0;
    for (int j = 0; j < 16; ++j)
        for (int i = 0; i < 16; ++i)
            in += inside(x - 0.5 + (i + 0.5) / 16, y - 0.5 + (j + 0.5) / 16);
    return (in * 255 + 128) / 256;
}

TEST(DiscCoverage, TheRimFollowsTheExactCoverOfTheShapeGrownByTheDisc)
{
    // A full pixel (a square) and edges at several slopes through the middle of pixels or not:
    // the outline is the shape grown by r, its rim as soft as an exact rasteriser would draw it,
    // on diagonals as much as along the rows.
    struct Row {
        const char* what;
        double nx, ny, at; // a half plane nx·x + ny·y <= at (unit normal); none: one pixel
    };
    const Row rows[] = {{"one pixel", 0, 0, 0},
                        {"diagonal", 0.70710678, 0.70710678, 0.3},
                        {"shallow", 0.31622777, 0.9486833, -0.45},
                        {"steep", 0.89442719, -0.4472136, 0.1}};
    for (const Row& row : rows)
        for (int radius : {5, 12, 31}) {
            auto distance = [&row](double px, double py) { // to the shape, 0 inside
                if (row.nx == 0 && row.ny == 0)
                    return std::hypot(std::max(std::abs(px) - 0.5, 0.0), std::max(std::abs(py) - 0.5, 0.0));
                return std::max(row.nx * px + row.ny * py - row.at, 0.0);
            };
            const int n = 4 * radius + 40;
            CCoverageMask mask = Blank(n, n);
            mask.left = mask.top = -n / 2;
            for (int y = 0; y < n; ++y)
                for (int x = 0; x < n; ++x)
                    mask.data[static_cast<std::size_t>(y) * n + x] = static_cast<std::uint8_t>(
                        AreaCover(x + mask.left, y + mask.top, [&](double px, double py) { return distance(px, py) == 0; }));
            // A half plane is cut to a disc around the origin, wide enough that only its straight
            // edge is near the pixels read.
            if (row.nx != 0 || row.ny != 0)
                for (int i = 0; i < n * n; ++i)
                    if (std::hypot(i % n + mask.left, i / n + mask.top) > 2 * radius + 12)
                        mask.data[i] = 0;
            CCopiesCoverage copies;
            copies.Disc(mask, radius, Grown(mask, radius + 1), CCopiesCoverage::Edge::Smooth);
            int worst = 0, partial = 0;
            long total = 0, rim = 0;
            for (int y = -radius - 3; y <= radius + 3; ++y)
                for (int x = -radius - 3; x <= radius + 3; ++x) {
                    const int want =
                        AreaCover(x, y, [&](double px, double py) { return distance(px, py) <= radius; });
                    const int got = At(copies.Result(), x, y);
                    if ((want == 0 || want == 255) && got == want)
                        continue;
                    const int error = std::abs(got - want);
                    worst = std::max(worst, error);
                    total += error;
                    ++rim;
                    partial += got > 0 && got < 255;
                }
            EXPECT_LE(worst, 64) << row.what << ", radius " << radius;
            EXPECT_LE(total, 20 * rim) << row.what << ", radius " << radius; // on average within 20 levels
            EXPECT_GE(partial * 10, rim * 9) << row.what << ", radius " << radius; // the rim stays soft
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

TEST(DiscCoverage, AWideRowGivesWhatItsPartsGive)
{
    // A row many reaches wide is spread only around its blocks that are neither full nor out of
    // reach. Cut from it a part whose box lies further than the reach inside the part's ink:
    // every pixel of that box must come out the same from the whole and from the part (which is
    // spread whole). Wide and narrow bars, a diagonal, gaps wider than the reach and soft edges.
    CCoverageMask mask = Blank(900, 60);
    mask.left = -40;
    mask.top = 5;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 900; ++x) {
            // Wide bars ending where a block of the rows starts (the rows begin r + 1 left of the
            // mask), at radius 17 and at radius 40, and a narrow one.
            const bool bar = (x < 32 * 7 - 18 || (x >= 300 && x < 32 * 17 - 41) || (x > 560 && x < 600)) && y > 10 && y < 50;
            const bool diagonal = std::abs((x - 400) - 2 * y) < 6;
            const bool dot = x == 650 && y == 30;
            if (bar || diagonal || dot)
                mask.data[static_cast<std::size_t>(y) * 900 + x] = static_cast<std::uint8_t>(bar ? 255 : 40 + (x * 7 + y) % 200);
        }
    for (const CCopiesCoverage::Edge edge : {CCopiesCoverage::Edge::Smooth, CCopiesCoverage::Edge::Hard})
        for (int radius : {17, 40}) {
            CCopiesCoverage whole;
            whole.Disc(mask, radius, Grown(mask, radius + 1), edge);
            int differences = 0;
            for (int from : {0, 120, 180, 390, 440, 600}) {
                CCoverageMask part = Blank(150, 60);
                part.left = mask.left + from;
                part.top = mask.top;
                for (int y = 0; y < 60; ++y)
                    std::copy_n(&mask.data[static_cast<std::size_t>(y) * 900 + from], 150, &part.data[static_cast<std::size_t>(y) * 150]);
                const RECT box{part.left + radius + 3, part.top - radius - 1, part.left + 150 - radius - 3,
                               part.top + 60 + radius + 1};
                CCopiesCoverage cut;
                cut.Disc(part, radius, box, edge);
                differences += Differences(cut.Result(), whole.Result(), box);
            }
            EXPECT_EQ(differences, 0) << "radius " << radius << (edge == CCopiesCoverage::Edge::Hard ? ", hard" : ", smooth");
        }
}

TEST(DiscCoverage, ATallBoxGivesWhatItsShortBoxesGive)
{
    // The column distances of a tall box are made a band of rows at a time, bottom to top. Every
    // short box cut from it must come out as the tall one has it: columns of ink crossing many
    // bands, ink that ends or starts just above or below where two bands meet, gaps longer and
    // shorter than the reach, soft covers, and the first and last rows of the box.
    CCoverageMask mask = Blank(70, 600);
    mask.top = -7;
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 70; ++x) {
            const bool column = x >= 10 && x < 14 && (y % 150) < 110;
            const bool dots = x == 40 + (y % 7) && y % 61 < 2;
            const bool stair = x >= 50 && x < 55 && (y / 9) % 3 == 0;
            if (column || dots || stair)
                mask.data[static_cast<std::size_t>(y) * 70 + x] = static_cast<std::uint8_t>(column ? 255 : 30 + (x * 13 + y) % 220);
        }
    for (const CCopiesCoverage::Edge edge : {CCopiesCoverage::Edge::Smooth, CCopiesCoverage::Edge::Hard})
        for (int radius : {3, 17, 30}) {
            CCopiesCoverage tall;
            const RECT whole = Grown(mask, radius + 1);
            tall.Disc(mask, radius, whole, edge);
            int differences = 0;
            for (int top = whole.top; top < whole.bottom; top += 23) {
                const RECT box{whole.left, top, whole.right, std::min<LONG>(whole.bottom, top + 17)};
                CCopiesCoverage cut;
                cut.Disc(mask, radius, box, edge);
                differences += Differences(cut.Result(), tall.Result(), box);
            }
            EXPECT_EQ(differences, 0) << "radius " << radius << (edge == CCopiesCoverage::Edge::Hard ? ", hard" : ", smooth");
        }
}

TEST(DiscCoverage, EveryRowComesOutAsItDoesAlone)
{
    // A row many reaches wide whose rows to the ink are the row below's is not spread again.
    // Upright bars whose edge columns change their cover from row to row, a bar that ends, a
    // slanted edge and dots, and pairs of bars 2r apart, whose edges are as near to the pixels
    // halfway and take turns being the more covered, in a row wide enough to be spread in
    // stretches: each row of the whole box must be what a box of that row alone gives.
    constexpr int kWidth = 1000;
    CCoverageMask mask = Blank(kWidth, 70);
    for (int y = 0; y < 70; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const bool upright = (x >= 100 && x < 160) || (x >= 400 && x < 403 && y < 40) || (x >= 700 && x < 740) ||
                                 (x > 774 && x <= 800) || (x >= 850 && x < 880) || (x > 960 && x <= 990);
            const bool edge = x == 99 || x == 160 || x == 403 || x == 740 || x == 774 || x == 880 || x == 960;
            const bool slant = std::abs(x - 550 - y / 3) < 4;
            const bool dot = (x == 250 || x == 650) && y % 17 == 3;
            int cover = 0;
            if (upright || dot)
                cover = 255;
            else if (edge && (x != 403 || y < 40))
                cover = 20 + (y * 53 + x * 31) % 230;
            else if (slant)
                cover = 90;
            mask.data[static_cast<std::size_t>(y) * kWidth + x] = static_cast<std::uint8_t>(cover);
        }
    for (const CCopiesCoverage::Edge edge : {CCopiesCoverage::Edge::Smooth, CCopiesCoverage::Edge::Hard})
        for (int radius : {17, 40}) {
            CCopiesCoverage whole;
            const RECT box = Grown(mask, radius + 1);
            whole.Disc(mask, radius, box, edge);
            int differences = 0;
            for (int y = box.top; y < box.bottom; ++y) {
                const RECT row{box.left, y, box.right, y + 1};
                CCopiesCoverage alone;
                alone.Disc(mask, radius, row, edge);
                differences += Differences(alone.Result(), whole.Result(), row);
            }
            EXPECT_EQ(differences, 0) << "radius " << radius << (edge == CCopiesCoverage::Edge::Hard ? ", hard" : ", smooth");
        }
}
