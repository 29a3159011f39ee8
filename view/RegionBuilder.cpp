/*
 * Scans each row for runs of pixels that differ from the key colour and returns them as one-row
 * rectangles, top to bottom; a null or empty picture gives none.
 */
#include "RegionBuilder.h"

std::vector<RECT> BuildTextRegion(const std::uint32_t* pixels, int width, int height, int stride, COLORREF key)
{
    std::vector<RECT> runs;
    if (!pixels || width <= 0 || height <= 0)
        return runs;
    // COLORREF is 0x00BBGGRR; a pixel is 0xAARRGGBB.
    std::uint32_t k = ((key & 0xFFu) << 16) | (key & 0xFF00u) | ((key >> 16) & 0xFFu) | (key & 0xFF000000u);
    // An all-ones key takes the colour of the last row's first pixel instead.
    if (k == 0xFFFFFFFFu)
        k = pixels[static_cast<std::size_t>(height - 1) * static_cast<std::size_t>(stride)];
    k &= 0x00FFFFFFu;
    for (int y = 0; y < height; ++y) {
        const std::uint32_t* row = pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride);
        int x = 0;
        while (x < width) {
            if ((row[x] & 0x00FFFFFFu) == k) {
                ++x;
                continue;
            }
            const int x0 = x;
            while (x < width && (row[x] & 0x00FFFFFFu) != k)
                ++x;
            // Right is exclusive: ink at columns 1 and 2 gives {1, y, 3, y + 1}.
            runs.push_back(RECT{x0, y, x, y + 1});
            ++x; // the key pixel that ended the run
        }
    }
    return runs;
}
