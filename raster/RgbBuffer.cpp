#include "RgbBuffer.h"

#include <algorithm>
#include <cstring>

namespace {

// Each channel moves towards the colour by a/255, rounded to the nearest level.
inline std::uint32_t Blend8(std::uint32_t dst, std::uint32_t src, unsigned a)
{
    const unsigned inv = 255 - a;
    const unsigned r = (((dst >> 16) & 0xFF) * inv + ((src >> 16) & 0xFF) * a + 127) / 255;
    const unsigned g = (((dst >> 8) & 0xFF) * inv + ((src >> 8) & 0xFF) * a + 127) / 255;
    const unsigned b = ((dst & 0xFF) * inv + (src & 0xFF) * a + 127) / 255;
    return 0xFF000000u | (r << 16) | (g << 8) | b;
}

std::uint64_t Eight(const std::uint8_t* p)
{
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// One row of a mask: runs of nothing are skipped and runs of full cover stored, eight pixels at
// a time (masks are mostly those); only edge pixels blend.
void BlendCoverage(const std::uint8_t* cov, std::uint32_t* pix, std::uint8_t* ink, int count, std::uint32_t src,
              bool erases)
{
    const std::uint8_t fullInk = erases ? 0 : 255;
    int i = 0;
    while (i < count) {
        while (i + 8 <= count && Eight(cov + i) == 0)
            i += 8;
        int j = i;
        while (j + 8 <= count && Eight(cov + j) == ~std::uint64_t{0})
            j += 8;
        if (j > i) {
            std::fill(pix + i, pix + j, src);
            std::memset(ink + i, fullInk, static_cast<std::size_t>(j - i));
            i = j;
            continue;
        }
        for (const int end = std::min(i + 8, count); i < end; ++i) {
            const unsigned a = cov[i];
            if (a == 0)
                continue;
            if (a == 255) {
                pix[i] = src;
                ink[i] = fullInk;
                continue;
            }
            pix[i] = Blend8(pix[i], src, a);
            ink[i] = erases ? static_cast<std::uint8_t>((ink[i] * (255u - a) + 127) / 255)
                            : static_cast<std::uint8_t>(ink[i] + (a * (255u - ink[i]) + 127) / 255);
        }
    }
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
    m_bFilled = true;
    m_nFillPixel = 0xFF000000u;
    m_nFillInk = 0;
    ForgetDrawing();
}

void CRgbBuffer::ForgetDrawing()
{
    m_dirtyFirst.assign(m_nHeight, m_nWidth);
    m_dirtyEnd.assign(m_nHeight, 0);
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
    const std::uint8_t inkLevel = m_bHasKey && px != m_keyPixel ? 255 : 0;
    const bool whole = x0 == 0 && y0 == 0 && x1 == m_nWidth && y1 == m_nHeight;
    if (whole && m_bFilled && px == m_nFillPixel && inkLevel == m_nFillInk) {
        // Everything else still holds this colour and ink.
        for (int y = 0; y < m_nHeight; ++y) {
            const int first = m_dirtyFirst[y];
            const int end = m_dirtyEnd[y];
            if (first < end) {
                std::fill(&m_pixels[Index(first, y)], &m_pixels[Index(first, y)] + (end - first), px);
                std::fill(&m_ink[Index(first, y)], &m_ink[Index(first, y)] + (end - first), inkLevel);
            }
        }
        ForgetDrawing();
        return;
    }
    for (int y = y0; y < y1; ++y) {
        std::fill(&m_pixels[Index(x0, y)], &m_pixels[Index(x0, y)] + (x1 - x0), px);
        std::fill(&m_ink[Index(x0, y)], &m_ink[Index(x0, y)] + (x1 - x0), inkLevel);
        if (!whole)
            Touch(y, x0, x1);
    }
    if (whole) {
        m_bFilled = true;
        m_nFillPixel = px;
        m_nFillInk = inkLevel;
        ForgetDrawing();
    }
}

void CRgbBuffer::Plot(int x, int y, COLORREF color)
{
    if (x < 0 || y < 0 || x >= m_nWidth || y >= m_nHeight)
        return;
    m_pixels[Index(x, y)] = ToPixel(color);
    m_ink[Index(x, y)] = IsKey(ToPixel(color)) ? 0 : 255;
    Touch(y, x, x + 1);
}

void CRgbBuffer::BlendMask(const CCoverageMask& mask, int x, int y, COLORREF color)
{
    const int ox = x + mask.left;
    const int oy = y + mask.top;
    const int x0 = std::max(ox, 0);
    const int y0 = std::max(oy, 0);
    const int x1 = std::min(ox + mask.width, m_nWidth);
    const int y1 = std::min(oy + mask.height, m_nHeight);
    if (x0 >= x1)
        return;
    const std::uint32_t src = ToPixel(color);
    const bool erases = IsKey(src);
    for (int py = y0; py < y1; ++py) {
        Touch(py, x0, x1);
        BlendCoverage(&mask.data[static_cast<std::size_t>(py - oy) * mask.width + (x0 - ox)], &m_pixels[Index(x0, py)],
                 &m_ink[Index(x0, py)], x1 - x0, src, erases);
    }
}

void CRgbBuffer::BlendRow(int x, int y, const std::uint8_t* coverage, int count, COLORREF color)
{
    if (count <= 0)
        return;
    Touch(y, x, x + count);
    const std::uint32_t src = ToPixel(color);
    BlendCoverage(coverage, &m_pixels[Index(x, y)], &m_ink[Index(x, y)], count, src, IsKey(src));
}

void CRgbBuffer::BlendRows(int x, int y, const std::uint8_t* under, COLORREF underColor, const std::uint8_t* over,
                           COLORREF overColor, int count)
{
    if (count <= 0)
        return;
    Touch(y, x, x + count);
    const std::uint32_t srcUnder = ToPixel(underColor);
    const std::uint32_t srcOver = ToPixel(overColor);
    const bool erasesUnder = IsKey(srcUnder);
    const bool erasesOver = IsKey(srcOver);
    std::uint32_t* pix = &m_pixels[Index(x, y)];
    std::uint8_t* ink = &m_ink[Index(x, y)];
    int i = 0;
    while (i < count) {
        // Where the top layer has nothing the bottom one decides, where it covers fully it does:
        // runs of either go in one step, eight pixels at a time.
        int j = i;
        while (j + 8 <= count && Eight(over + j) == 0)
            j += 8;
        if (j > i) {
            BlendCoverage(under + i, pix + i, ink + i, j - i, srcUnder, erasesUnder);
            i = j;
            continue;
        }
        while (j + 8 <= count && Eight(over + j) == ~std::uint64_t{0})
            j += 8;
        if (j > i) {
            std::fill(pix + i, pix + j, srcOver);
            std::memset(ink + i, erasesOver ? 0 : 255, static_cast<std::size_t>(j - i));
            i = j;
            continue;
        }
        for (const int end = std::min(i + 8, count); i < end; ++i) {
            if (over[i] == 255) {
                pix[i] = srcOver;
                ink[i] = erasesOver ? 0 : 255;
                continue;
            }
            if (under[i])
                BlendCoverage(under + i, pix + i, ink + i, 1, srcUnder, erasesUnder);
            if (over[i])
                BlendCoverage(over + i, pix + i, ink + i, 1, srcOver, erasesOver);
        }
    }
}
