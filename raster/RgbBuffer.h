// An owned RGB32 picture (0xFFRRGGBB, as QImage::Format_RGB32 reads it) with an 8-bit ink plane
// beside it, and the few pixel operations the device context needs. No text, no fonts.
//
// The ink plane says how much of each pixel was drawn over the background: a fill resets it to
// 0, every drawing blend with coverage c accumulates a' = a + c(1 − a). A transparent picture can
// carry it as alpha without a halo of the background colour. With a key colour set, the plane
// says how much of the pixel is not the key: drawing in the key takes ink away (a' = a(1 − c)),
// so hollow text (drawn in the key) is see-through to its outline's edge, and a fill in any
// other colour counts as full ink.
//
// The buffer remembers, row by row, the span it drew on since it was last filled whole; filling
// it whole again the same way then touches only those spans. So a page of a few lines costs
// its lines, not a full-frame clear; the picture is the same. Those spans are cleared when the
// next drawing reaches their row, so a row is cleared while it is about to be drawn on anyway,
// or at the latest when the picture is read; a blend reaching such a row takes the fill as what
// lies beneath and writes it in its own pass.
#pragma once

#include "CoverageMask.h"
#include "WinTypes.h"

#include <algorithm>
#include <cstdint>
#include <vector>

class CRgbBuffer {
public:
    CRgbBuffer(int width, int height);

    // New size; the contents become opaque black with no ink.
    void Resize(int width, int height);

    int Width() const { return m_nWidth; }
    int Height() const { return m_nHeight; }
    int Stride() const { return m_nWidth * 4; } // bytes per row
    // Read only: writes around the buffer would escape the spans it clears. Valid until the next
    // drawing.
    const std::uint32_t* Pixels() const
    {
        Settle();
        return m_pixels.data();
    }
    std::uint32_t Pixel(int x, int y) const { return Pixels()[Index(x, y)]; }
    // The ink plane, one byte per pixel, Width() bytes per row.
    const std::uint8_t* Ink() const
    {
        Settle();
        return m_ink.data();
    }
    std::uint8_t InkAt(int x, int y) const { return Ink()[Index(x, y)]; }

    static constexpr std::uint32_t ToPixel(COLORREF c)
    {
        return 0xFF000000u | (static_cast<std::uint32_t>(GetRValue(c)) << 16) |
               (static_cast<std::uint32_t>(GetGValue(c)) << 8) | GetBValue(c);
    }

    // The colour that counts as no ink from now on; none by default.
    void SetKeyColor(COLORREF key)
    {
        m_bHasKey = true;
        m_keyPixel = ToPixel(key);
    }
    void ClearKeyColor() { m_bHasKey = false; }

    // Sets the clipped rectangle to the colour and clears its ink (full ink for a non-key colour).
    void Fill(const RECT& rect, COLORREF color);
    // One pen pixel, full ink; ignored outside.
    void Plot(int x, int y, COLORREF color);
    // Blends the colour through the mask placed with its origin at (x, y).
    void BlendMask(const CCoverageMask& mask, int x, int y, COLORREF color);
    // Blends one row of coverage starting at (x, y); the row must lie inside.
    void BlendRow(int x, int y, const std::uint8_t* coverage, int count, COLORREF color);
    // The same as blending the under row, then the over row, in one pass.
    void BlendRows(int x, int y, const std::uint8_t* under, COLORREF underColor, const std::uint8_t* over,
                   COLORREF overColor, int count);

private:
    std::size_t Index(int x, int y) const { return static_cast<std::size_t>(y) * m_nWidth + x; }
    bool IsKey(std::uint32_t pixel) const { return m_bHasKey && pixel == m_keyPixel; }
    // Columns x0 … x1 − 1 of row y are about to be drawn on and may then differ from the fill.
    void Touch(int y, int x0, int x1)
    {
        if (m_bStale)
            ClearStale(y);
        m_dirtyFirst[y] = std::min(m_dirtyFirst[y], x0);
        m_dirtyEnd[y] = std::max(m_dirtyEnd[y], x1);
    }
    // The same before a blend, which then writes every pixel of x0 … x1 − 1 itself: true when the
    // row still owed its fill, and the blend is to take the fill as what lies beneath (the
    // columns it owed outside are written here).
    bool TouchOwedFill(int y, int x0, int x1);
    void ForgetDrawing();
    void ClearStale(int y) const; // the fill the row still owes, now
    void Settle() const           // every fill still owed, now
    {
        if (m_bStale)
            SettleRows();
    }
    void SettleRows() const;

    int m_nWidth = 0;
    int m_nHeight = 0;
    // Mutable for the fills a read settles: the picture they give is the one already promised.
    mutable std::vector<std::uint32_t> m_pixels;
    mutable std::vector<std::uint8_t> m_ink;
    bool m_bHasKey = false;
    std::uint32_t m_keyPixel = 0;
    bool m_bFilled = false;        // the whole buffer was filled with m_nFillPixel and m_nFillInk
    std::uint32_t m_nFillPixel = 0;
    std::uint8_t m_nFillInk = 0;
    std::vector<int> m_dirtyFirst; // per row, the span drawn on since: first … end − 1
    std::vector<int> m_dirtyEnd;
    // Per row, the span a whole fill has not written yet (first … end − 1); any row may owe one
    // while m_bStale is set. Reading settles them, hence mutable.
    mutable bool m_bStale = false;
    mutable std::vector<int> m_staleFirst;
    mutable std::vector<int> m_staleEnd;
};
