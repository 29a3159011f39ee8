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

#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>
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
    // Drawing in this colour counts as no ink (see CRgbBuffer).
    void SetKeyColor(COLORREF key) { m_buffer.SetKeyColor(key); }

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

    // Outlines already built: the combined coverage of a piece's copies, placed relative to the
    // first copy, by font, edge mode, text and copy offsets. A page drawn again (a refresh) then
    // costs one blend per outline.
    struct CopiesEntry {
        int left = 0; // px from the first copy's position
        int top = 0;
        int width = 0;
        int height = 0;
        std::vector<std::uint16_t> coverage;
        std::list<std::string>::iterator lru;
    };
    const CopiesEntry& Outline(CFreeTypeFont& font, std::string_view text, const POINT* positions, int n);
    std::unordered_map<std::string, CopiesEntry> m_outlines;
    std::list<std::string> m_outlineLru; // most recent first
    std::size_t m_nOutlineBytes = 0;
};
