#include "RegionBuilder.h"

#include <gtest/gtest.h>

#include <vector>

namespace {
constexpr std::uint32_t K = 0xFF000000u; // black background
constexpr std::uint32_t T = 0xFFFFFFFFu; // white text
}

TEST(RegionBuilder, OneRectanglePerRunPerRow)
{
    const std::vector<std::uint32_t> px = {
        K, T, T, K, T, //
        K, K, K, K, K, //
        T, T, T, T, T, //
        0x00000000u, K, 0x12000000u, T, K, // differing only in the top byte counts as the key
    };
    const auto runs = BuildTextRegion(px.data(), 5, 4, 5, RGB(0, 0, 0));
    ASSERT_EQ(runs.size(), 4u);
    EXPECT_TRUE(runs[0].left == 1 && runs[0].right == 3 && runs[0].top == 0 && runs[0].bottom == 1);
    EXPECT_TRUE(runs[1].left == 4 && runs[1].right == 5 && runs[1].top == 0);
    EXPECT_TRUE(runs[2].left == 0 && runs[2].right == 5 && runs[2].top == 2);
    EXPECT_TRUE(runs[3].left == 3 && runs[3].right == 4 && runs[3].top == 3);
}

TEST(RegionBuilder, KeyColourOrderAndAllBackgroundPages)
{
    // RGB(255,0,0) is 0x0000FF in a COLORREF and 0xFF0000 in a pixel.
    const std::vector<std::uint32_t> red(6, 0xFFFF0000u);
    EXPECT_TRUE(BuildTextRegion(red.data(), 3, 2, 3, RGB(255, 0, 0)).empty());
    EXPECT_EQ(BuildTextRegion(red.data(), 3, 2, 3, RGB(0, 0, 255)).size(), 2u);
    // An invalid key takes the bottom-left pixel.
    std::vector<std::uint32_t> px = {T, K, K, K};
    EXPECT_EQ(BuildTextRegion(px.data(), 2, 2, 2, 0xFFFFFFFFu).size(), 1u);
    EXPECT_TRUE(BuildTextRegion(nullptr, 2, 2, 2, 0).empty());
}
