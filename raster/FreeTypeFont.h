// One realised font: a FreeType face scaled so that its cell is exactly the LOGFONT height,
// its metrics, advances, glyph bitmaps and whole rendered pieces, each cached. It measures and
// rasterises code page 932 text into coverage masks; it never touches pixels.
//
// Text is laid out as GDI lays it out: along the text each character takes its horizontal
// advance (no kerning); text with escapement 2700 is that same line turned 90° clockwise. With
// an "@" face the full-width characters are turned back upright in their vertical forms
// (HarfBuzz "vert"/"vrt2"), centred in the column.
#pragma once

#include "CoverageMask.h"
#include "FontMatcher.h"
#include "GdiTypes.h"
#include "MaskCache.h"

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct FT_LibraryRec_;
struct FT_FaceRec_;
struct hb_font_t;


// One character of a piece: its glyph and where it stands along the text.
struct CGlyphPlace {
    unsigned glyph = 0;
    bool upright = false; // an "@" face's full-width character, standing upright in the column
    int pen = 0;          // px along the text from the TextOut origin
    int advance = 0;
};

class CFreeTypeFont {
public:
    // Check Ok() afterwards: the file may not open. Glyph masks go into the shared store under
    // keys that begin with the serial.
    CFreeTypeFont(std::shared_ptr<FT_LibraryRec_> library, const CFontMatch& match, const LOGFONT& lf,
                  std::shared_ptr<CMaskCache> masks, unsigned serial);
    ~CFreeTypeFont();
    CFreeTypeFont(const CFreeTypeFont&) = delete;
    CFreeTypeFont& operator=(const CFreeTypeFont&) = delete;

    bool Ok() const { return m_face != nullptr; }
    const LOGFONT& LogFont() const { return m_lf; }
    const TEXTMETRIC& Metrics() const { return m_tm; }
    bool Vertical() const { return m_bVertical; }
    CMaskCache& Masks() { return *m_pMasks; }

    // Sum of the advances, px.
    int Extent(std::string_view bytes);
    // The characters of the text in order; nothing is rendered yet.
    void Layout(std::string_view bytes, std::vector<CGlyphPlace>& out);
    // Where the character's glyph origin lies from the TextOut origin, in device orientation.
    POINT GlyphOrigin(const CGlyphPlace& c) const;
    // A box that holds the character's ink, from the TextOut origin; known without rendering.
    RECT InkBound(const CGlyphPlace& c) const;
    // The character's ink in device orientation, left/top counted from GlyphOrigin. It lives in
    // the shared store: valid until the store's next Trim.
    const CCoverageMask& DeviceGlyph(const CGlyphPlace& c, EdgeMode edge);
    // Glyphs of a font this tall are larger than any surface shows: they are rendered for the
    // part a drawing needs (GlyphPart) and never kept.
    bool HugeGlyphs() const { return m_tm.tmHeight > kHugeHeight; }
    // The part of the character's ink (as DeviceGlyph gives it) inside clip, a box in the same
    // frame; rendered for the clip alone, so its cost is the clip's, not the glyph's.
    CCoverageMask GlyphPart(const CGlyphPlace& c, EdgeMode edge, const RECT& clip);
    // The store key of that mask, for masks made from it.
    // The store key of that mask; masks made from it add to its form above the lowest byte.
    CMaskKey GlyphKey(const CGlyphPlace& c, EdgeMode edge) const;
    // Underline and strike-out of a piece `length` px long, device orientation, left/top from the
    // TextOut origin.
    void Bands(int length, std::vector<CCoverageMask>& out) const;

private:
    static constexpr LONG kHugeHeight = 1024;

    // Loads the glyph into the face's slot, an outline with the synthetic styles applied.
    bool LoadGlyph(unsigned glyph);
    int Advance(char32_t code);
    unsigned GlyphIndex(char32_t code);
    unsigned VerticalGlyphIndex(char32_t code);
    CCoverageMask RenderGlyph(unsigned glyph, EdgeMode edge);
    void AddBand(std::vector<CCoverageMask>& out, int top, int height, int length) const;

    std::shared_ptr<FT_LibraryRec_> m_library;
    std::shared_ptr<CMaskCache> m_pMasks;
    unsigned m_nSerial = 0;
    FT_FaceRec_* m_face = nullptr;
    hb_font_t* m_hbFont = nullptr;
    LOGFONT m_lf;
    TEXTMETRIC m_tm;
    bool m_bVertical = false;       // escapement 2700
    bool m_bAtFace = false;         // "@" face: full-width characters upright
    bool m_bSyntheticBold = false;
    bool m_bSyntheticItalic = false;
    long m_nBoldStrength = 0;       // 26.6 px the outline grows by when emboldened
    double m_dBoldAdvance = 0;      // px added to each advance when emboldened
    int m_nUnderlineTop = 0;        // px below the baseline
    int m_nUnderlineHeight = 1;
    int m_nStrikeTop = 0;           // px below the baseline (negative: above)
    int m_nStrikeHeight = 1;
    RECT m_rcInk{};                 // px, the face's glyph box around a glyph origin (y down)

    std::vector<int> m_bmpAdvances;                // per BMP character, −1 = not yet known
    std::unordered_map<char32_t, int> m_otherAdvances;
    std::unordered_map<char32_t, unsigned> m_verticalGlyphs;
};
