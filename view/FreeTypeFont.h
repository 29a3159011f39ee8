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

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct FT_LibraryRec_;
struct FT_FaceRec_;
struct hb_font_t;

class CFreeTypeFont {
public:
    // Check Ok() afterwards: the file may not open.
    CFreeTypeFont(std::shared_ptr<FT_LibraryRec_> library, const CFontMatch& match, const LOGFONT& lf);
    ~CFreeTypeFont();
    CFreeTypeFont(const CFreeTypeFont&) = delete;
    CFreeTypeFont& operator=(const CFreeTypeFont&) = delete;

    bool Ok() const { return m_face != nullptr; }
    const LOGFONT& LogFont() const { return m_lf; }
    const TEXTMETRIC& Metrics() const { return m_tm; }
    bool Vertical() const { return m_bVertical; }

    // Sum of the advances, px.
    int Extent(std::string_view bytes);
    // The ink of the text drawn with its TextOut origin at (0, 0), in device orientation; valid
    // until the next call.
    const CCoverageMask& Piece(std::string_view bytes, EdgeMode edge);

private:
    int Advance(char32_t code);
    unsigned GlyphIndex(char32_t code);
    unsigned VerticalGlyphIndex(char32_t code);
    const CCoverageMask& Glyph(unsigned glyph, EdgeMode edge);
    CCoverageMask BuildPiece(std::string_view bytes, EdgeMode edge);
    void AddBand(CCoverageMask& line, int top, int height, int length) const;

    std::shared_ptr<FT_LibraryRec_> m_library;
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

    std::vector<int> m_bmpAdvances;                // per BMP character, −1 = not yet known
    std::unordered_map<char32_t, int> m_otherAdvances;
    std::unordered_map<char32_t, unsigned> m_verticalGlyphs;
    std::unordered_map<unsigned long long, CCoverageMask> m_glyphs;
    std::unordered_map<std::string, CCoverageMask> m_pieces;
    std::size_t m_nPieceBytes = 0;
};
