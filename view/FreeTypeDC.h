// The device context that draws: fonts through fontconfig and FreeType, text, fills and pen
// lines rasterised into its own RGB32 buffer with the ink plane beside it. It owns the buffer
// and knows nothing of windows; Qt shows the buffer by wrapping Pixels() in a QImage
// (Format_RGB32, Stride() bytes per line) without copying.
#pragma once

#include "CopiesCoverage.h"
#include "DcState.h"
#include "DeviceContext.h"
#include "FontCache.h"
#include "RgbBuffer.h"

#include <memory>
#include <unordered_map>

class CFreeTypeDC : public CStateDC {
public:
    CFreeTypeDC(int width, int height);

    // A new size; the contents become black with no ink. Drawing state and fonts stay.
    void Resize(int width, int height) { m_buffer.Resize(width, height); }
    int Width() const { return m_buffer.Width(); }
    int Height() const { return m_buffer.Height(); }
    int Stride() const { return m_buffer.Stride(); }
    std::uint32_t* Pixels() { return m_buffer.Pixels(); }
    const CRgbBuffer& Buffer() const { return m_buffer; }

    HFONT CreateFontIndirect(const LOGFONT& lf) override;
    HFONT SelectObject(HFONT font) override;
    BOOL DeleteObject(HFONT font) override;
    BOOL GetTextMetrics(TEXTMETRIC* tm) override;
    BOOL GetTextExtentPoint32(const char* bytes, int count, SIZE* size) override;
    BOOL TextOut(int x, int y, const char* bytes, int count) override;
    BOOL TextOutCopies(const char* bytes, int count, const POINT* positions, int n) override;


    void FillSolidRect(const RECT& rect, COLORREF color) override;
    BOOL LineTo(int x, int y) override;

private:
    // The selected font, realising the stock font on first use; null if none can be had.
    CFreeTypeFont* Current();

    static constexpr std::uintptr_t kStockFont = 1;

    CRgbBuffer m_buffer;
    CFontCache m_fontCache;
    std::unordered_map<std::uintptr_t, std::shared_ptr<CFreeTypeFont>> m_fonts; // by handle
    std::uintptr_t m_nNextFont = kStockFont + 1;
    std::uintptr_t m_nSelected = kStockFont;
    std::shared_ptr<CFreeTypeFont> m_pSelected; // kept alive while selected, even if deleted
    CCopiesCoverage m_copies;
};
