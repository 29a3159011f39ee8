/*
 * Turns coverage bitmaps by a quarter and merges one into another. Both turns write into a fresh
 * mask with swapped sides, so the source stays intact while it is read. Merging first enlarges the
 * buffer to the union of both boxes if needed, then blends the second mask in, relying on rows
 * packed without padding.
 */
#include "CoverageMask.h"

#include <algorithm>

CCoverageMask CCoverageMask::RotatedClockwise() const
{
    CCoverageMask out;
    out.width = height;
    out.height = width;
    out.data.resize(data.size());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            out.data[static_cast<std::size_t>(x) * out.width + (height - 1 - y)] = At(x, y);
    return out;
}

CCoverageMask CCoverageMask::RotatedCounterClockwise() const
{
    CCoverageMask out;
    out.width = height;
    out.height = width;
    out.data.resize(data.size());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            out.data[static_cast<std::size_t>(width - 1 - x) * out.width + y] = At(x, y);
    return out;
}

void CCoverageMask::Combine(const CCoverageMask& other, int dx, int dy)
{
    if (other.Empty())
        return;
    const int oLeft = other.left + dx;
    const int oTop = other.top + dy;
    // The copied placement lacks the shift, so it is replaced.
    if (Empty()) {
        *this = other;
        left = oLeft;
        top = oTop;
        return;
    }
    const int newLeft = std::min(left, oLeft);
    const int newTop = std::min(top, oTop);
    const int newRight = std::max(left + width, oLeft + other.width);
    const int newBottom = std::max(top + height, oTop + other.height);
    // Two 4-wide masks at left 0, the second with dx 2, give right edge 6, so the buffer is
    // rebuilt 6 wide.
    if (newLeft != left || newTop != top || newRight != left + width || newBottom != top + height) {
        CCoverageMask grown;
        grown.left = newLeft;
        grown.top = newTop;
        grown.width = newRight - newLeft;
        grown.height = newBottom - newTop;
        grown.data.assign(static_cast<std::size_t>(grown.width) * grown.height, 0);
        for (int y = 0; y < height; ++y)
            std::copy_n(&data[static_cast<std::size_t>(y) * width], width,
                        &grown.data[static_cast<std::size_t>(y + top - newTop) * grown.width + (left - newLeft)]);
        *this = std::move(grown);
    }
    // The box now encloses both masks, so these offsets cannot be negative.
    for (int y = 0; y < other.height; ++y) {
        std::uint8_t* dst = &data[static_cast<std::size_t>(y + oTop - top) * width + (oLeft - left)];
        const std::uint8_t* src = &other.data[static_cast<std::size_t>(y) * other.width];
        for (int x = 0; x < other.width; ++x)
            dst[x] = std::max(dst[x], src[x]);
    }
}
