#include "RegionBuilder.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr std::uint32_t kColour = 0x00FFFFFFu;

// One bit per pixel of up to 64 pixels, set where the pixel equals the key: four pixels per
// compare, so that a page that is mostly background costs little more than reading it.
inline std::uint64_t KeyBits(const std::uint32_t* px, int n, std::uint32_t key)
{
    std::uint64_t bits = 0;
    int i = 0;
#if defined(__SSE2__)
    const __m128i colour = _mm_set1_epi32(static_cast<int>(kColour));
    const __m128i k = _mm_set1_epi32(static_cast<int>(key));
    for (; i + 4 <= n; i += 4) {
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(px + i));
        const __m128i equal = _mm_cmpeq_epi32(_mm_and_si128(p, colour), k);
        bits |= static_cast<std::uint64_t>(_mm_movemask_ps(_mm_castsi128_ps(equal))) << i;
    }
#endif
    for (; i < n; ++i)
        bits |= static_cast<std::uint64_t>(((px[i] ^ key) & kColour) == 0) << i;
    return bits;
}

} // namespace

std::vector<RECT> BuildTextRegion(const std::uint32_t* pixels, int width, int height, int stride, COLORREF key)
{
    std::vector<RECT> runs;
    if (!pixels || width <= 0 || height <= 0)
        return runs;
    // COLORREF is 0x00BBGGRR; a pixel is 0xAARRGGBB.
    std::uint32_t k = ((key & 0xFFu) << 16) | (key & 0xFF00u) | ((key >> 16) & 0xFFu) | (key & 0xFF000000u);
    if (k == 0xFFFFFFFFu)
        k = pixels[static_cast<std::size_t>(height - 1) * static_cast<std::size_t>(stride)];
    k &= kColour;
    for (int y = 0; y < height; ++y) {
        const std::uint32_t* row = pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride);
        int start = -1; // first pixel of the run being read, -1 outside a run
        for (int base = 0; base < width; base += 64) {
            const int n = std::min(64, width - base);
            const std::uint64_t keys = KeyBits(row + base, n, k);
            std::uint64_t ink = ~keys;
            if (n < 64)
                ink &= ~(~std::uint64_t{0} << n); // nothing past the row's end
            // Walk the changes between key and ink within the word.
            for (int pos = 0; pos < n;) {
                const std::uint64_t ahead = ~std::uint64_t{0} << pos;
                const std::uint64_t next = (start < 0 ? ink : keys) & ahead;
                if (!next)
                    break;
                pos = __builtin_ctzll(next);
                if (start < 0) {
                    start = base + pos;
                } else {
                    runs.push_back(RECT{start, y, base + pos, y + 1});
                    start = -1;
                }
            }
        }
        if (start >= 0) // the row's end closes a run
            runs.push_back(RECT{start, y, width, y + 1});
    }
    return runs;
}
