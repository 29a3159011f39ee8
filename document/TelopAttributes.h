// The attribute set in force: fonts, colours, outline, background hatch, transparency, line
// spacing, ruby and the markup switches. A plain value with equality: the document holds one,
// the dot-commands and the font dialogs change it, and the renderer and the attribute dump read
// it. The engine's own state (waits, pending input, ".du") is not part of it.
#pragma once

#include "WinTypes.h"

#include <string>

struct CTelopAttributes {
    COLORREF m_crText = RGB(255, 255, 255); // for new text lines (".tc")
    COLORREF m_crBack = RGB(0, 0, 0);       // background and colour key (".bc")
    LOGFONT m_lfHorz{};                     // horizontal writing (".fs"/".ff" with which = 0)
    LOGFONT m_lfVert{};                     // vertical writing (".fs"/".ff" with which other than 0)
    int m_nOutline = 0;                     // px 0..50, for new text lines (".ol")
    COLORREF m_crOutline = RGB(255, 0, 0);  // for new text lines (".oc")
    BOOL m_bOutlineFill = FALSE;            // outline as a filled band, for new text lines (".op")
    BOOL m_bVertical = FALSE;               // vertical writing (".fv")
    COLORREF m_crHatch = RGB(0, 0, 255);    // hatch line colour (".hc")
    int m_nHatchType = 0;                   // 1..6 draw a pattern, other values none (".ht")
    int m_nHatchSpacing = 0;                // px between hatch lines; none unless above 0 (".hs")
    BOOL m_bTransparent = FALSE;            // background shown transparent (".tp")
    int m_nLineSpacing = 0;                 // percent 0..100 of extra space between lines (".il")
    BOOL m_bColorMarkup = FALSE;            // "$(" markup for new text lines (".ic")
    BOOL m_bShowRuby = FALSE;               // ruby shown (".rb")
    int m_nShowRubyLevel = 0;               // highest ruby level shown (".rb")
    BOOL m_bRubyMarkup = FALSE;             // "#(" markup for new text lines (".rc")

    // The font of the writing direction in force.
    const LOGFONT& WritingFont() const { return m_bVertical ? m_lfVert : m_lfHorz; }
};

// Stores a face name in the font record, cut to fit with its terminating zero.
void SetFace(LOGFONT& lf, const std::string& face);

// Fonts compare field by field and by face name up to its terminating zero.
bool SameFont(const LOGFONT& a, const LOGFONT& b);
bool operator==(const CTelopAttributes& a, const CTelopAttributes& b);
inline bool operator!=(const CTelopAttributes& a, const CTelopAttributes& b) { return !(a == b); }
