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

#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>
#include <cstdint>
#include <unordered_map>

class CFreeTypeDC : public CStateDC {
public:
    CFreeTypeDC(int width, int height);

    // A new size; the contents become black with no ink. Drawing state and fonts stay.
    void Resize(int width, int height) { m_buffer.Resize(width, height); }
    int Width() const { return m_buffer.Width(); }
    int Height() const { return m_buffer.Height(); }
    int Stride() const { return m_buffer.Stride(); }
    // Read only: the buffer remembers what it drew so that the next page clears only that.
    const std::uint32_t* Pixels() const { return m_buffer.Pixels(); }
    const CRgbBuffer& Buffer() const { return m_buffer; }
    // Drawing in this colour counts as no ink (see CRgbBuffer).
    void SetKeyColor(COLORREF key) { m_buffer.SetKeyColor(key); }

    // One byte budget for every glyph and outline mask of every font of this DC.
    void SetCacheBudget(std::size_t bytes) { m_fontCache.Masks().SetBudget(bytes); }
    std::size_t CacheBytes() const { return const_cast<CFontCache&>(m_fontCache).Masks().Bytes(); }
    // Drops every kept outline, the glyphs stay: what a line of characters never drawn with an
    // outline before costs (benchmarks of new text start each line this way).
    void ForgetOutlines() { m_fontCache.Masks().Drop(CMaskCache::Kind::Outline); }
    // Outline pixels computed so far (cached ones not again): the work outlines have cost.
    std::uint64_t OutlinePixelsBuilt() const { return m_nOutlineWork; }

    HFONT CreateFontIndirect(const LOGFONT& lf) override;
    HFONT SelectObject(HFONT font) override;
    BOOL DeleteObject(HFONT font) override;
    BOOL GetTextMetrics(TEXTMETRIC* tm) override;
    BOOL GetTextExtentPoint32(const char* bytes, int count, SIZE* size) override;
    BOOL TextOut(int x, int y, const char* bytes, int count) override;
    // The copies combine by their largest cover. The sets of DrawOutlinedText (the eight
    // neighbours, one ring, the filled rings) are built per glyph and kept; a filled outline wider
    // than 3 also fills the gaps between its rings, which leaves its edge where the copies put it.
    // Only what falls on the surface is computed.
    BOOL TextOutCopies(const char* bytes, int count, const POINT* positions, int n) override;
    // The outline and the text over it in one pass over the pixels.
    BOOL TextOutOverCopies(int x, int y, const char* bytes, int count, const POINT* positions, int n,
                           COLORREF crCopies) override;

    void FillSolidRect(const RECT& rect, COLORREF color) override;
    BOOL LineTo(int x, int y) override;

private:
    enum class Shape { Neighbours, Ring, Filled, Other };

    // The selected font, realising the stock font on first use; null if none can be had.
    CFreeTypeFont* Current();
    // Which outline a set of copies draws, and around what; RecogniseNew works it out, Recognise
    // first compares the set with the one it last saw.
    Shape Recognise(const POINT* positions, int n, POINT& centre, int& radius);
    static Shape RecogniseNew(const POINT* positions, int n, POINT& centre, int& radius);
    // The outlines built for one drawing, their memory given back for the next.
    void ReleaseBuilt();
    // Whether a glyph's outline is a disc grown from distances rather than copies.
    static bool OutlineByDisc(Shape shape, int radius, int cellHeight);
    // The outline of one glyph around its origin, computed over box (glyph frame).
    void BuildGlyphOutline(const CCoverageMask& glyph, Shape shape, int radius, int cellHeight, const RECT& box);
    const CCoverageMask& GlyphOutline(CFreeTypeFont& font, const CGlyphPlace& c, const CCoverageMask& glyph,
                                      Shape shape, int radius);
    // A mask placed with its origin at (x, y) on the surface.
    struct Part {
        const CCoverageMask* mask;
        int x, y;
    };
    // The part of a huge font's glyph inside clip (glyph frame), held until the next drawing.
    const CCoverageMask& GlyphPart(CFreeTypeFont& font, const CGlyphPlace& c, const RECT& clip);
    POINT TextPosition(int x, int y) const;
    void AfterText(CFreeTypeFont& font, int extent);
    // The pieces' characters (m_places) and bands (m_bands) as parts of one layer.
    void CollectText(CFreeTypeFont& font, POINT at, int extent, std::vector<Part>& parts);
    void CollectOutline(CFreeTypeFont& font, Shape shape, POINT centre, int radius);
    // The outline layer in crUnder, the text layer over it in crOver, row by row, each layer's
    // parts combined by their largest cover.
    void DrawRows(COLORREF crUnder, COLORREF crOver);
    void OtherCopies(CFreeTypeFont& font, const POINT* positions, int n);

    static constexpr std::uintptr_t kStockFont = 1;

    CRgbBuffer m_buffer;
    CFontCache m_fontCache;
    std::unordered_map<std::uintptr_t, std::shared_ptr<CFreeTypeFont>> m_fonts; // by handle
    std::uintptr_t m_nNextFont = kStockFont + 1;
    std::uintptr_t m_nSelected = kStockFont;
    std::shared_ptr<CFreeTypeFont> m_pSelected; // kept alive while selected, even if deleted
    CCopiesCoverage m_copies;
    std::vector<POINT> m_offsets; // of the outline last built, around (0, 0)
    Shape m_offsetsShape = Shape::Other;
    int m_nOffsetsRadius = 0;
    // The set of copies last recognised, from its first position, and what it was.
    std::vector<POINT> m_recognised;
    Shape m_recognisedShape = Shape::Other;
    POINT m_recognisedCentre{}; // from the first position
    int m_nRecognisedRadius = 0;
    std::vector<CGlyphPlace> m_places;
    std::vector<CCoverageMask> m_bands;
    std::vector<CCoverageMask> m_built; // outlines of one piece that are not kept
    // Parts of huge glyphs for one drawing, with what each was made for: a later part of the same
    // glyph inside a part's clip reuses it.
    struct GlyphPartEntry {
        const CFreeTypeFont* font;
        unsigned glyph;
        bool upright;
        RECT clip;
        CCoverageMask mask;
    };
    std::deque<GlyphPartEntry> m_glyphParts;
    std::vector<Part> m_outlineParts;
    std::vector<Part> m_textParts;
    // A part's rows inside the box DrawRows works on: from is its first row there.
    struct Span {
        const std::uint8_t* from;
        int stride;
        int top, bottom; // surface rows
        int x0, x1;      // columns from the box's left
    };
    std::vector<Span> m_underSpans;
    std::vector<Span> m_overSpans;
    std::vector<std::uint8_t> m_under; // one row of each layer, all zero between rows
    std::vector<std::uint8_t> m_over;
    std::uint64_t m_nOutlineWork = 0;
};
