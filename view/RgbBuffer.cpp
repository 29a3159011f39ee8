/*
 * Draws into two parallel arrays of equal size: opaque pixels, and an ink level for each that
 * tells how far it is covered by something other than the key colour. Each drawing method updates
 * both at the same index, so they stay in step. Blending a key-coloured source takes ink towards
 * 0, another colour towards 255. BlendRow16 leaves clipping to its caller; the other drawing
 * methods clip.
 */
#include "RgbBuffer.h"

#include <algorithm>

namespace {

// Each channel moves towards the colour by a/255, rounded to the nearest level.
inline std::uint32_t Blend8(std::uint32_t dst, std::uint32_t src, unsigned a)
{
    const unsigned inv = 255 - a;
    // From 200 towards 100 at a = 64: (38200 + 6400 + 127) / 255 = 175.
    const unsigned r = (((dst >> 16) & 0xFF) * inv + ((src >> 16) & 0xFF) * a + 127) / 255;
    const unsigned g = (((dst >> 8) & 0xFF) * inv + ((src >> 8) & 0xFF) * a + 127) / 255;
    const unsigned b = ((dst & 0xFF) * inv + (src & 0xFF) * a + 127) / 255;
    return 0xFF000000u | (r << 16) | (g << 8) | b;
}

inline std::uint32_t Blend16(std::uint32_t dst, std::uint32_t src, std::uint32_t a)
{
    // The largest sum, 255 * 65535 + 32767, still fits 32 bits.
    const std::uint32_t inv = 65535 - a;
    const std::uint32_t r = (((dst >> 16) & 0xFF) * inv + ((src >> 16) & 0xFF) * a + 32767) / 65535;
    const std::uint32_t g = (((dst >> 8) & 0xFF) * inv + ((src >> 8) & 0xFF) * a + 32767) / 65535;
    const std::uint32_t b = ((dst & 0xFF) * inv + (src & 0xFF) * a + 32767) / 65535;
    return 0xFF000000u | (r << 16) | (g << 8) | b;
}

} // namespace

CRgbBuffer::CRgbBuffer(int width, int height) { Resize(width, height); }

void CRgbBuffer::Resize(int width, int height)
{
    m_nWidth = std::max(width, 0);
    m_nHeight = std::max(height, 0);
    const std::size_t n = static_cast<std::size_t>(m_nWidth) * m_nHeight;
    m_pixels.assign(n, 0xFF000000u);
    m_ink.assign(n, 0);
}

void CRgbBuffer::Fill(const RECT& rect, COLORREF color)
{
    const int x0 = std::max<int>(rect.left, 0);
    const int y0 = std::max<int>(rect.top, 0);
    const int x1 = std::min<int>(rect.right, m_nWidth);
    const int y1 = std::min<int>(rect.bottom, m_nHeight);
    if (x0 >= x1 || y0 >= y1)
        return;
    const std::uint32_t px = ToPixel(color);
    // With no key set, a fill leaves no ink whatever its colour.
    const std::uint8_t inkLevel = m_bHasKey && px != m_keyPixel ? 255 : 0;
    for (int y = y0; y < y1; ++y) {
        // The end is counted from the start pointer, because indexing x1 in the last row could
        // name an element past the array.
        std::fill(&m_pixels[Index(x0, y)], &m_pixels[Index(x0, y)] + (x1 - x0), px);
        std::fill(&m_ink[Index(x0, y)], &m_ink[Index(x0, y)] + (x1 - x0), inkLevel);
    }
}

void CRgbBuffer::Plot(int x, int y, COLORREF color)
{
    if (x < 0 || y < 0 || x >= m_nWidth || y >= m_nHeight)
        return;
    m_pixels[Index(x, y)] = ToPixel(color);
    m_ink[Index(x, y)] = IsKey(ToPixel(color)) ? 0 : 255;
}

void CRgbBuffer::BlendMask(const CCoverageMask& mask, int x, int y, COLORREF color)
{
    const int ox = x + mask.left;
    const int oy = y + mask.top;
    const int x0 = std::max(ox, 0);
    const int y0 = std::max(oy, 0);
    const int x1 = std::min(ox + mask.width, m_nWidth);
    const int y1 = std::min(oy + mask.height, m_nHeight);
    const std::uint32_t src = ToPixel(color);
    const bool erases = IsKey(src);
    for (int py = y0; py < y1; ++py) {
        // Skips the clipped part of the mask: with ox = -2 the row starts at its column 2.
        const std::uint8_t* cov = &mask.data[static_cast<std::size_t>(py - oy) * mask.width + (x0 - ox)];
        std::uint32_t* pix = &m_pixels[Index(x0, py)];
        std::uint8_t* ink = &m_ink[Index(x0, py)];
        for (int i = 0; i < x1 - x0; ++i) {
            const unsigned a = cov[i];
            if (a == 0)
                continue;
            if (a == 255) {
                pix[i] = src;
                ink[i] = erases ? 0 : 255;
                continue;
            }
            pix[i] = Blend8(pix[i], src, a);
            // Ink from 0 at a = 128 becomes 128, and a second such pass makes it 192; erasing from
            // 255 gives 127.
            ink[i] = erases ? static_cast<std::uint8_t>((ink[i] * (255u - a) + 127) / 255)
                            : static_cast<std::uint8_t>(ink[i] + (a * (255u - ink[i]) + 127) / 255);
        }
    }
}

// The whole span must lie inside row y, as nothing is checked here.
void CRgbBuffer::BlendRow16(int x, int y, const std::uint16_t* coverage, int count, COLORREF color)
{
    const std::uint32_t src = ToPixel(color);
    const bool erases = IsKey(src);
    std::uint32_t* pix = &m_pixels[Index(x, y)];
    std::uint8_t* ink = &m_ink[Index(x, y)];
    for (int i = 0; i < count; ++i) {
        const std::uint32_t a = coverage[i];
        if (a == 0)
            continue;
        if (a == 65535) {
            pix[i] = src;
            ink[i] = erases ? 0 : 255;
            continue;
        }
        pix[i] = Blend16(pix[i], src, a);
        // Ink keeps only 8 bits, so on a pixel without ink a coverage below 129 rounds to nothing.
        ink[i] = erases ? static_cast<std::uint8_t>((ink[i] * (65535u - a) + 32767) / 65535)
                        : static_cast<std::uint8_t>(ink[i] + (a * (255u - ink[i]) + 32767) / 65535);
    }
}
