// CCopiesCoverage::Copies against the plain definition: each pixel of the box takes the largest
// cover of the mask moved to any offset. Random soft masks, offset sets of every kind the
// renderer asks for (rings, filled rings with and without their gaps, a scattered set), and
// boxes that hold the whole outline, cut through it, or lie partly beside the mask; one object
// for all of them.
#include "CopiesCoverage.h"
#include "OutlineRings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

CCoverageMask RandomMask(std::mt19937& random, int width, int height)
{
    CCoverageMask m;
    m.left = static_cast<int>(random() % 21) - 10;
    m.top = static_cast<int>(random() % 21) - 10;
    m.width = width;
    m.height = height;
    m.data.assign(static_cast<std::size_t>(width) * height, 0);
    // Blobs of full cover with soft rims, and stray pixels of any cover; some rows stay empty.
    for (int y = 0; y < height; ++y) {
        if (random() % 5 == 0)
            continue;
        for (int x = 0; x < width; ++x) {
            const unsigned roll = random() % 16;
            m.data[static_cast<std::size_t>(y) * width + x] =
                roll < 5 ? 255 : roll < 8 ? static_cast<std::uint8_t>(random() % 256) : 0;
        }
    }
    return m;
}

// The largest cover of any copy, in the mask's frame, over the box.
std::vector<std::uint8_t> Expected(const CCoverageMask& mask, const std::vector<POINT>& offsets, const RECT& box,
                                   bool fillGaps)
{
    std::vector<POINT> all = offsets;
    if (fillGaps)
        for (const POINT& p : offsets)
            for (const POINT& q : offsets)
                if (p.y == q.y && p.x < q.x)
                    for (int x = p.x + 1; x < q.x; ++x)
                        all.push_back({x, p.y});
    const int w = box.right - box.left;
    std::vector<std::uint8_t> out(static_cast<std::size_t>(w) * (box.bottom - box.top), 0);
    for (const POINT& o : all)
        for (int y = box.top; y < box.bottom; ++y)
            for (int x = box.left; x < box.right; ++x) {
                const int mx = x - o.x - mask.left;
                const int my = y - o.y - mask.top;
                if (mx >= 0 && my >= 0 && mx < mask.width && my < mask.height) {
                    std::uint8_t& to = out[static_cast<std::size_t>(y - box.top) * w + (x - box.left)];
                    to = std::max(to, mask.At(mx, my));
                }
            }
    return out;
}

} // namespace

TEST(CopiesCoverage, EachPixelTakesTheLargestCoverOfAnyOffset)
{
    struct Case {
        const char* name;
        std::vector<POINT> offsets;
        bool fillGaps;
    };
    std::vector<POINT> ring5, scattered;
    AddOutlineRing(0, 0, 5, ring5);
    for (POINT p : std::vector<POINT>{{-3, 7}, {4, 7}, {9, -2}, {0, 0}, {-12, -1}, {-11, -1}, {2, 30}})
        scattered.push_back(p);
    const std::vector<Case> cases = {
        {"neighbours", NeighbourCopies(0, 0), false},
        {"ring 5", ring5, false},
        {"filled 3 with its gaps", FilledRingCopies(0, 0, 3), false},
        {"filled 6", FilledRingCopies(0, 0, 6), true},
        {"filled 16", FilledRingCopies(0, 0, 16), true},
        {"scattered", scattered, false},
    };
    std::mt19937 random(7);
    // One object for all, as the renderer keeps one: nothing of an earlier mask may show.
    CCopiesCoverage copies;
    for (const Case& c : cases) {
        std::vector<std::pair<int, int>> sizes{{150, 40}, {1, 1}, {9, 30}, {45, 17}, {120, 33}};
        // A tall mask is worked in bands of rows; the plain definition is slow, so only with the
        // smaller offset sets.
        if (c.offsets.size() < 200)
            sizes.push_back({24, 3000});
        for (const auto& size : sizes) {
            const CCoverageMask mask = RandomMask(random, size.first, size.second);
            int reach = 0;
            for (const POINT& p : c.offsets)
                reach = std::max<int>({reach, std::abs(p.x), std::abs(p.y)});
            const RECT whole{mask.left - reach - 1, mask.top - reach - 1, mask.left + mask.width + reach + 1,
                             mask.top + mask.height + reach + 1};
            const RECT boxes[] = {
                whole,
                {whole.left + 5, whole.top + 3, whole.right - 7, whole.bottom - 2},      // cut through
                {whole.right - 4, whole.top - 6, whole.right + 40, whole.top + 9},       // mostly beside
                {whole.left + 2, whole.top + 2, whole.left + 3, whole.bottom},           // one column
            };
            for (const RECT& box : boxes) {
                if (box.right <= box.left || box.bottom <= box.top)
                    continue; // a cut through a tiny mask
                copies.Copies(mask, c.offsets.data(), static_cast<int>(c.offsets.size()), box,
                              c.fillGaps ? CCopiesCoverage::RowGaps::Fill : CCopiesCoverage::RowGaps::Keep);
                const CCoverageMask& got = copies.Result();
                const std::vector<std::uint8_t> want = Expected(mask, c.offsets, box, c.fillGaps);
                const std::string where = std::string(c.name) + ", mask " + std::to_string(size.first) + "x" +
                                          std::to_string(size.second) + ", box " + std::to_string(box.left) + "," +
                                          std::to_string(box.top);
                ASSERT_EQ(got.left, box.left) << where;
                ASSERT_EQ(got.top, box.top) << where;
                ASSERT_EQ(static_cast<LONG>(got.width), box.right - box.left) << where;
                ASSERT_EQ(static_cast<LONG>(got.height), box.bottom - box.top) << where;
                int wrong = 0;
                for (std::size_t i = 0; i < want.size(); ++i)
                    wrong += got.data[i] != want[i];
                EXPECT_EQ(wrong, 0) << where;
            }
        }
    }
}
