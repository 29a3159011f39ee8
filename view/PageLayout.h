// The page model: every piece of text of a page, in drawing order, with where it goes and how
// it is drawn. LayOutPage measures and wraps the display list into it (rows downwards, or
// columns from the right edge leftwards, ruby above a row or right of a column); drawing is a
// second pass over the pieces that measures nothing (CTelopRenderer::DrawPage).
//
// Nothing here is kept between pages: a layout is made for one attribute set, one display list
// and one client rectangle, with the fonts of that attribute set on the device it measures with.
#pragma once

#include "DeviceContext.h"
#include "TelopAttributes.h"
#include "TelopLine.h"

#include <string>
#include <vector>

enum class Writing { Horizontal, Vertical };
enum class OutlineFill { Ring, Band }; // the outline as one ring of copies, or rings down to radius 2
enum class PieceFont { Main, Ruby };   // the ruby font is the main one at half its height
enum class TextBox { Transparent, Opaque }; // an opaque piece stands on a box of the background colour

struct PagePiece {
    POINT pen{};      // pen position the layout reached: the outline copies are placed from it
    POINT origin{};   // where the text itself goes: the pen inside its outline, or in a line with
                      // segments the running text position, which the outline does not move
    std::string text; // code page 932 bytes
    int outline = 0;  // px; 0 = none
    OutlineFill fill = OutlineFill::Ring;
    COLORREF crText = 0;
    COLORREF crOutline = 0;
    Writing writing = Writing::Horizontal;
    PieceFont font = PieceFont::Main;
    TextBox box = TextBox::Transparent;
};

struct PageLayout {
    std::vector<PagePiece> pieces;
};

// The main font of the writing direction in force (turned downwards for vertical writing) and,
// while ruby is shown, the ruby font, created on one device context for one page. The main font
// is selected from construction on; destruction selects the previous font back and deletes both.
class CPageFonts {
public:
    CPageFonts(CDeviceContext& dc, const CTelopAttributes& attributes);
    ~CPageFonts();
    CPageFonts(const CPageFonts&) = delete;
    CPageFonts& operator=(const CPageFonts&) = delete;

    HFONT Get(PieceFont font) const { return font == PieceFont::Ruby ? m_ruby : m_main; }
    const TEXTMETRIC& MainMetrics() const { return m_tm; } // of the main font

private:
    CDeviceContext& m_dc;
    HFONT m_main = nullptr;
    HFONT m_ruby = nullptr; // null while ruby is not shown
    HFONT m_old = nullptr;
    TEXTMETRIC m_tm{};
};

// Lays the display list out on the client rectangle rc (origin 0,0), measuring with fonts on dc.
// Leaves the main font selected and draws nothing.
PageLayout LayOutPage(CDeviceContext& dc, const CPageFonts& fonts, const CTelopAttributes& attributes,
                      const CTelopLineArray& lines, const RECT& rc);
