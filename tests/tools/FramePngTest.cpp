// Frames written as PNG files and read back by another decoder (Qt's): sizes, channels and every
// pixel as stored.
#include "FramePng.h"

#include <QImage>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Writes small pixel buffers as PNG files and reads them back with QImage, so the writer is judged
// by a decoder other than its own code. Each test of the fixture works in a temporary folder made
// before it and deleted after it. The file tests share one buffer layout with a padding word at
// the end of each row. Unpremultiply is also tested directly, without files, over the alphas from
// 1 to 255.
class FramePng : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A writable array, because mkdtemp replaces the X characters in place with the name it
        // made.
        char tmpl[] = "/tmp/velmora-png-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }

    std::string dir;
};

// 3 x 2 pixels in rows of 4 words: the word past each row must not be read as a pixel.
constexpr int kWidth = 3;
constexpr int kHeight = 2;
// In bytes: 16 per row, of which the pixels use 12.
constexpr std::size_t kStride = 4 * sizeof(std::uint32_t);

TEST_F(FramePng, OpaqueFramesAreRgbWithTheTopByteIgnored)
{
    // The fourth and eighth words are padding. The top bytes 00, 7F and FF must all come back as
    // opaque.
    const std::vector<std::uint32_t> pixels = {0x00123456, 0xFFFFFFFF, 0x7F000000, 0xDEADBEEF,
                                               0xFFFF0000, 0x0000FF00, 0x000000FF, 0xDEADBEEF};
    const std::string path = dir + "/opaque.png";
    ASSERT_TRUE(WritePngFile(path, pixels.data(), kWidth, kHeight, kStride, FrameAlpha::Opaque));
    const QImage image(QString::fromStdString(path));
    ASSERT_EQ(image.size(), QSize(kWidth, kHeight));
    EXPECT_FALSE(image.hasAlphaChannel());
    const QRgb expected[kHeight][kWidth] = {{0xFF123456, 0xFFFFFFFF, 0xFF000000}, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF}};
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            EXPECT_EQ(image.pixel(x, y), expected[y][x]) << x << "," << y;
}

TEST_F(FramePng, PremultipliedFramesAreStoredWithStraightAlpha)
{
    // Rows of {premultiplied pixel, straight pixel as stored}.
    const struct {
        std::uint32_t premultiplied;
        QRgb stored;
    } kRows[kHeight][kWidth] = {
        {{0x00000000, 0x00000000}, {0xFF102030, 0xFF102030}, {0x80804000, 0x80FF8000}},
        // 1 × 255 / 2 = 127.5 rounds up; 3 × 255 / 7 = 109.3 down; a channel over its alpha is cut.
        {{0x02010000, 0x02800000}, {0x07030000, 0x076D0000}, {0x10200000, 0x10FF0000}},
    };
    // Eight words, all set to the padding marker. The loop overwrites three per row: pixel (1, 1)
    // goes to word 1 × 4 + 1 = 5, and words 3 and 7 keep the marker.
    std::vector<std::uint32_t> pixels(kStride / 4 * kHeight, 0xDEADBEEF);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            pixels[static_cast<std::size_t>(y) * kStride / 4 + x] = kRows[y][x].premultiplied;
    const std::string path = dir + "/alpha.png";
    ASSERT_TRUE(WritePngFile(path, pixels.data(), kWidth, kHeight, kStride, FrameAlpha::Premultiplied));
    const QImage image = QImage(QString::fromStdString(path));
    ASSERT_EQ(image.size(), QSize(kWidth, kHeight));
    // In this format pixel() returns the 32-bit value as held, so the comparison sees the file's
    // own numbers.
    ASSERT_EQ(image.format(), QImage::Format_ARGB32) << "straight alpha as stored";
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            EXPECT_EQ(image.pixel(x, y), kRows[y][x].stored) << std::hex << kRows[y][x].premultiplied;
}

TEST(Unpremultiply, MultiplyingAgainGivesThePixelBack)
{
    // Starts at 1 because alpha 0 leaves no colour to recover.
    for (std::uint32_t a = 1; a <= 255; ++a)
        for (std::uint32_t c = 0; c <= a; ++c) {
            // The channels c, a - c and c / 2 never exceed a, so the pixel is validly
            // premultiplied, and they usually differ, which exposes swapped channels.
            const std::uint32_t straight = Unpremultiply(a << 24 | c << 16 | (a - c) << 8 | c / 2);
            ASSERT_EQ(straight >> 24, a);
            for (const std::uint32_t shift : {16u, 8u, 0u}) {
                const std::uint32_t expected = (shift == 16 ? c : shift == 8 ? a - c : c / 2);
                // Adding 127 rounds to the nearest value: alpha 2 with channel 1 becomes 128
                // straight, and (128 × 2 + 127) / 255 gives 1 again.
                ASSERT_EQ((((straight >> shift) & 0xFF) * a + 127) / 255, expected)
                    << "alpha " << a << " channel " << shift / 8 << " premultiplied " << expected;
            }
        }
}

TEST_F(FramePng, AFileThatCannotBeMadeIsReported)
{
    const std::vector<std::uint32_t> pixels(kStride / 4 * kHeight, 0);
    // The folder "missing" does not exist, so the file cannot be created and the answer must be
    // false.
    EXPECT_FALSE(WritePngFile(dir + "/missing/frame.png", pixels.data(), kWidth, kHeight, kStride, FrameAlpha::Opaque));
}

} // namespace
