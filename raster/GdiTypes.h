// The GDI names the layout and the renderer draw with: font handles, text metrics, background
// modes and text alignment flags, with the values Windows gave them.
#pragma once

#include "WinTypes.h"

// A font created by a device context; null is no font. Only the device context that made a
// handle can select or delete it.
struct HFONT__;
using HFONT = HFONT__*;

struct TEXTMETRIC {
    LONG tmHeight = 0;          // cell height, px: tmAscent + tmDescent
    LONG tmAscent = 0;          // px above the baseline
    LONG tmDescent = 0;         // px below the baseline
    LONG tmInternalLeading = 0; // px of the cell above the em square
    LONG tmExternalLeading = 0;
    LONG tmAveCharWidth = 0;
    LONG tmMaxCharWidth = 0;
    LONG tmWeight = 0;
    LONG tmOverhang = 0;
    BYTE tmItalic = 0;
    BYTE tmUnderlined = 0;
    BYTE tmStruckOut = 0;
    BYTE tmPitchAndFamily = 0;  // TMPF_ bits in the low nibble, the family in the high one
    BYTE tmCharSet = 0;
};

// tmPitchAndFamily bits. TMPF_FIXED_PITCH set means a variable-pitch font, as in GDI.
constexpr BYTE TMPF_FIXED_PITCH = 0x01;
constexpr BYTE TMPF_VECTOR = 0x02;
constexpr BYTE TMPF_TRUETYPE = 0x04;
constexpr BYTE TMPF_DEVICE = 0x08;

// Background modes.
constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;

// Text alignment: only current-position mode is honoured; text is always placed by the top-left
// of its cell.
constexpr UINT TA_NOUPDATECP = 0;
constexpr UINT TA_UPDATECP = 1;
constexpr UINT TA_LEFT = 0;
constexpr UINT TA_TOP = 0;

// Escapement (tenths of a degree) of text that runs downwards.
constexpr LONG ESCAPEMENT_DOWNWARDS = 2700;

// Edges of text: smooth (antialiased) or hard, where every pixel is either the text colour or
// left as it was. Hard edges are for colour-keyed windows, where a mixed edge pixel would show.
enum class EdgeMode { Smooth, Hard };
