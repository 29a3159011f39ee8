#include "KeyedAlpha.h"

#include <cstring>

std::uint32_t KeyedPixel(std::uint32_t pixel, std::uint8_t ink, std::uint32_t keyPixel)
{
    // Most of a page is the key with no ink: that test comes first.
    if (ink == 0)
        return 0;
    const std::uint32_t rgb = pixel & 0xFFFFFFu;
    if (rgb == (keyPixel & 0xFFFFFFu))
        return 0;
    if (ink == 255)
        return 0xFF000000u | rgb;
    // pixel = colour·a + key·(1 − a), so the premultiplied colour is pixel − key·(1 − a). Rounding
    // in the blends can leave a channel a level outside [0, a]; it is clamped there.
    const int a = ink;
    std::uint32_t out = static_cast<std::uint32_t>(a) << 24;
    for (int shift = 0; shift <= 16; shift += 8) {
        const int p = static_cast<int>((rgb >> shift) & 0xFF);
        const int k = static_cast<int>((keyPixel >> shift) & 0xFF);
        int c = (p * 255 - k * (255 - a) + 127) / 255;
        c = c < 0 ? 0 : (c > a ? a : c);
        out |= static_cast<std::uint32_t>(c) << shift;
    }
    return out;
}

void BuildKeyedAlpha(const CRgbBuffer& buffer, COLORREF key, std::uint32_t* out, std::size_t outStride)
{
    const std::uint32_t keyPixel = CRgbBuffer::ToPixel(key);
    const int width = buffer.Width();
    for (int y = 0; y < buffer.Height(); ++y) {
        const std::uint32_t* src = buffer.Pixels() + static_cast<std::size_t>(y) * width;
        const std::uint8_t* ink = buffer.Ink() + static_cast<std::size_t>(y) * width;
        auto* dst = reinterpret_cast<std::uint32_t*>(reinterpret_cast<unsigned char*>(out) + y * outStride);
        int x = 0;
        // A page is mostly background: eight pixels without ink at a time are transparent.
        for (; x + 8 <= width; x += 8) {
            std::uint64_t eight;
            std::memcpy(&eight, ink + x, sizeof eight);
            if (eight == 0) {
                std::memset(dst + x, 0, 8 * sizeof(std::uint32_t));
                continue;
            }
            for (int i = x; i < x + 8; ++i)
                dst[i] = KeyedPixel(src[i], ink[i], keyPixel);
        }
        for (; x < width; ++x)
            dst[x] = KeyedPixel(src[x], ink[x], keyPixel);
    }
}
