/*
 * Turns a LOGFONT and its matched font file into metrics, character advances, coverage masks for
 * glyphs and solid bands for underline and strikeout. The constructor fixes the scale and every
 * metric once. After that Layout decodes bytes into glyph places along a pen, GlyphOrigin puts a
 * place on the device, and DeviceGlyph or GlyphPart supplies its pixels, the first through the
 * shared mask cache and the second rendered afresh for a clip. Both load through LoadGlyph, which
 * leaves its result in the face's single glyph slot, so one glyph must be copied out before the
 * next is loaded. If the face can't be opened m_face stays null, and Extent, Layout and GlyphPart
 * then give empty results.
 */
#include "FreeTypeFont.h"

#include "CodePageChar.h"
#include "MaskCache.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_OUTLINE_H
#include FT_BITMAP_H
#include FT_TRUETYPE_TABLES_H
#include <hb-ft.h>
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr LONG kDefaultHeight = 16;       // cell height of a LOGFONT with lfHeight 0
constexpr LONG kMaxHeight = 4096;         // beyond this a glyph bitmap alone is tens of megabytes
// A 16.16 slope: 0x366A / 65536 is about 0.2126, so a point 100 pixels above the baseline moves
// about 21 pixels to the right.
constexpr FT_Fixed kObliqueShear = 0x0366A; // about 12°, as FreeType's own synthetic oblique

// The '@' prefix asks for double-byte characters to stay upright in a downward line; Layout
// applies it per character.
bool IsVerticalFace(const LOGFONT& lf) { return lf.lfFaceName[0] == '@'; }

} // namespace

CFreeTypeFont::CFreeTypeFont(std::shared_ptr<FT_LibraryRec_> library, const CFontMatch& match, const LOGFONT& lf,
                             std::shared_ptr<CMaskCache> masks, unsigned serial)
    : m_library(std::move(library)), m_pMasks(std::move(masks)), m_nSerial(serial), m_lf(lf)
{
    // Only this one escapement turns the line; any other angle is laid out horizontally.
    m_bVertical = lf.lfEscapement == ESCAPEMENT_DOWNWARDS;
    m_bAtFace = IsVerticalFace(lf);
    m_bSyntheticBold = match.syntheticBold;
    m_bSyntheticItalic = match.syntheticItalic;
    // The early return leaves the HarfBuzz font uncreated and the advance table empty, so Advance
    // must not be called on a font without a face.
    if (match.file.empty() || FT_New_Face(m_library.get(), match.file.c_str(), match.index, &m_face) != 0) {
        m_face = nullptr;
        return;
    }
    // GlyphIndex passes Unicode code points, and FreeType looks them up in whichever charmap is
    // selected.
    FT_Select_Charmap(m_face, FT_ENCODING_UNICODE);

    // The cell is the Windows ascent plus descent, so scale the face to make those add up to
    // the asked height.
    const double upem = m_face->units_per_EM ? m_face->units_per_EM : 1000;
    const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(m_face, FT_SFNT_OS2));
    double ascent = m_face->ascender;
    // FreeType gives the descender as negative below the baseline; here both parts are positive
    // distances.
    double descent = -m_face->descender;
    // Version 0xFFFF is FreeType's mark for an absent OS/2 table, in which case the face's own
    // ascender and descender stay in use.
    if (os2 && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
        ascent = os2->usWinAscent;
        descent = os2->usWinDescent;
    }
    // The sum is a divisor below, so a face without usable vertical metrics gets a split that adds
    // up to one em.
    if (ascent + descent <= 0) {
        ascent = upem * 0.88;
        descent = upem * 0.12;
    }
    LONG height = lf.lfHeight;
    // A negative height asks for an em size, a positive one for a cell size. With 1000 units per
    // em and ascent plus descent of 1200, -20 becomes a cell of 24, and ppemY below comes back to
    // 20.
    if (height < 0)
        height = static_cast<LONG>(std::lround(-static_cast<double>(height) * (ascent + descent) / upem));
    else if (height == 0)
        height = kDefaultHeight;
    height = std::clamp<LONG>(height, 1, kMaxHeight);

    const double ppemY = height * upem / (ascent + descent);
    double ppemX = ppemY;
    // A positive lfWidth sets the horizontal scale on its own, so that the average character gets
    // that width: 10 pixels with an average of 500 in a 1000 unit em gives ppemX 20. Zero or
    // negative keeps the face's proportions.
    if (lf.lfWidth > 0 && os2 && os2->version != 0xFFFF && os2->xAvgCharWidth > 0)
        ppemX = std::min<double>(lf.lfWidth * upem / os2->xAvgCharWidth, kMaxHeight * 4.0);
    // Sizes are in 1/64 point, and at 72 dpi a point is a pixel. The floor of 1 matters because
    // FreeType takes a zero size to mean the same as the other dimension.
    FT_Set_Char_Size(m_face, std::max(1L, std::lround(ppemX * 64)), std::max(1L, std::lround(ppemY * 64)), 72, 72);
    const double scaleY = ppemY / upem;
    const double scaleX = ppemX / upem;

    if (m_bSyntheticBold) {
        // One twenty-fourth of the em in 1/64 pixel, but at least a whole pixel: an em of 48 gives
        // 128, or 2 pixels, while an em of 12 gives 32, raised to 64.
        m_nBoldStrength = std::max(64L, std::lround(ppemY * 64 / 24));
        m_dBoldAdvance = m_nBoldStrength / 64.0;
    }

    m_tm.tmHeight = height;
    m_tm.tmAscent = static_cast<LONG>(std::lround(height * ascent / (ascent + descent)));
    // The descent takes the remainder instead of being rounded itself, so that ascent and descent
    // add up to the cell exactly: 25 split 3 to 1 gives 19 and 6.
    m_tm.tmDescent = height - m_tm.tmAscent;
    m_tm.tmInternalLeading = std::max<LONG>(0, height - static_cast<LONG>(std::lround(ppemY)));
    m_tm.tmExternalLeading = 0;
    m_tm.tmAveCharWidth = static_cast<LONG>(std::lround(
        (os2 && os2->version != 0xFFFF && os2->xAvgCharWidth > 0 ? os2->xAvgCharWidth : upem / 2) * scaleX));
    m_tm.tmMaxCharWidth = static_cast<LONG>(std::lround(m_face->max_advance_width * scaleX + m_dBoldAdvance));
    m_tm.tmWeight = lf.lfWeight > 0 ? lf.lfWeight : FW_NORMAL;
    m_tm.tmOverhang = 0;
    m_tm.tmItalic = lf.lfItalic ? 1 : 0;
    m_tm.tmUnderlined = lf.lfUnderline ? 1 : 0;
    m_tm.tmStruckOut = lf.lfStrikeOut ? 1 : 0;
    BYTE pitch = FT_IS_FIXED_WIDTH(m_face) ? 0 : TMPF_FIXED_PITCH; // the bit means variable pitch
    if (FT_IS_SCALABLE(m_face))
        pitch |= TMPF_VECTOR;
    if (FT_IS_SFNT(m_face))
        pitch |= TMPF_TRUETYPE;
    m_tm.tmPitchAndFamily = static_cast<BYTE>((lf.lfPitchAndFamily & 0xF0) | pitch);
    m_tm.tmCharSet = lf.lfCharSet;

    // Font units run upwards and pixel rows downwards, hence the changed sign: a position below
    // the baseline becomes positive.
    const double ulPos = m_face->underline_position ? -m_face->underline_position * scaleY : m_tm.tmDescent / 2.0;
    const double ulThick = m_face->underline_thickness ? m_face->underline_thickness * scaleY : height / 20.0;
    m_nUnderlineHeight = std::max(1, static_cast<int>(std::lround(ulThick)));
    m_nUnderlineTop = static_cast<int>(std::lround(ulPos - ulThick / 2));
    // Keeps the line within the descent, so it stays inside the cell. If it is thicker than the
    // descent, the upper limit becomes 0 and it starts at the baseline.
    m_nUnderlineTop = std::clamp(m_nUnderlineTop, 0, std::max(0, static_cast<int>(m_tm.tmDescent) - m_nUnderlineHeight));
    double strikePos = height * 0.25;
    double strikeThick = ulThick;
    if (os2 && os2->version != 0xFFFF && os2->yStrikeoutSize > 0) {
        strikePos = os2->yStrikeoutPosition * scaleY;
        strikeThick = os2->yStrikeoutSize * scaleY;
    }
    m_nStrikeHeight = std::max(1, static_cast<int>(std::lround(strikeThick)));
    // Negative because the stroke lies above the baseline while rows count downwards; Bands adds
    // the ascent to measure from the top of the cell.
    m_nStrikeTop = -static_cast<int>(std::lround(strikePos + strikeThick / 2));

    // Every glyph's ink lies in the face's box, grown by emboldening and slanted by the shear.
    const double slant = m_bSyntheticItalic ? kObliqueShear / 65536.0 : 0;
    const double bold = m_nBoldStrength / 64.0;
    const double xMin = m_face->bbox.xMin * scaleX;
    const double xMax = m_face->bbox.xMax * scaleX;
    const double yMin = m_face->bbox.yMin * scaleY;
    const double yMax = m_face->bbox.yMax * scaleY;
    // The shear moves points below the baseline left and points above it right, so yMin widens
    // this side and yMax the other. With xMin -1, yMin -10 and the slant on, -3.13 is floored to
    // -4 and the margin makes it -6. Taking the minimum with 0 keeps the origin inside the box.
    m_rcInk.left = static_cast<LONG>(std::floor(std::min(0.0, xMin + std::min(0.0, yMin * slant)))) - 2;
    m_rcInk.right = static_cast<LONG>(std::ceil(std::max(0.0, xMax + std::max(0.0, yMax * slant)) + bold)) + 2;
    m_rcInk.top = static_cast<LONG>(std::floor(-std::max(0.0, yMax) - bold)) - 2;
    m_rcInk.bottom = static_cast<LONG>(std::ceil(-std::min(0.0, yMin))) + 2;

    // Must follow FT_Set_Char_Size, since HarfBuzz takes its scale from the face at this moment.
    // It holds its own reference to the face.
    m_hbFont = hb_ft_font_create_referenced(m_face);
    // -1 means not measured yet; 0 can't serve, being a valid advance.
    m_bmpAdvances.assign(0x10000, -1);
}

// Both handles go before the members are destroyed, so m_library still keeps the FreeType library
// alive while the face is closed.
CFreeTypeFont::~CFreeTypeFont()
{
    if (m_hbFont)
        hb_font_destroy(m_hbFont);
    if (m_face)
        FT_Done_Face(m_face);
}

// A character the face lacks gives 0, the index of its missing-glyph shape, so callers have no
// failure to handle.
unsigned CFreeTypeFont::GlyphIndex(char32_t code) { return FT_Get_Char_Index(m_face, code); }

// Shapes the character alone in a top-to-bottom buffer so that the font's vertical substitutions
// apply, and remembers the answer per character.
unsigned CFreeTypeFont::VerticalGlyphIndex(char32_t code)
{
    if (auto it = m_verticalGlyphs.find(code); it != m_verticalGlyphs.end())
        return it->second;
    // One character at a time: a piece keeps one glyph per character, so that its length is
    // the sum of the characters' advances.
    hb_buffer_t* buffer = hb_buffer_create();
    const hb_codepoint_t cp = code;
    hb_buffer_add_codepoints(buffer, &cp, 1, 0, 1);
    // The guess supplies the script, which is kept for real letters. It also sets direction and
    // language, the latter from the process locale, so both are overwritten below.
    hb_buffer_guess_segment_properties(buffer);
    const hb_script_t script = hb_buffer_get_script(buffer);
    if (script == HB_SCRIPT_COMMON || script == HB_SCRIPT_INHERITED || script == HB_SCRIPT_UNKNOWN)
        hb_buffer_set_script(buffer, HB_SCRIPT_HAN); // punctuation: take the CJK lookups
    hb_buffer_set_direction(buffer, HB_DIRECTION_TTB);
    hb_buffer_set_language(buffer, hb_language_from_string("ja", -1));
    const hb_feature_t features[] = {
        {HB_TAG('v', 'e', 'r', 't'), 1, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
        {HB_TAG('v', 'r', 't', '2'), 1, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
    };
    hb_shape(m_hbFont, buffer, features, 2);
    unsigned count = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
    // After shaping, codepoint holds a glyph index. If the character became several glyphs or
    // none, the plain glyph is used, which keeps one glyph per character. The value is read before
    // the buffer that owns it is destroyed.
    const unsigned glyph = count == 1 ? info[0].codepoint : GlyphIndex(code);
    hb_buffer_destroy(buffer);
    m_verticalGlyphs.emplace(code, glyph);
    return glyph;
}

int CFreeTypeFont::Advance(char32_t code)
{
    // Points into the flat table for codes below 0x10000 and stays null for the others, which are
    // kept in the map.
    int* slot = nullptr;
    if (code < 0x10000) {
        slot = &m_bmpAdvances[code];
        if (*slot >= 0)
            return *slot;
    } else if (auto it = m_otherAdvances.find(code); it != m_otherAdvances.end()) {
        return it->second;
    }
    // Unhinted advances, so that the length is the same in both edge modes.
    FT_Fixed advance = 0;
    FT_Get_Advance(m_face, GlyphIndex(code), FT_LOAD_NO_HINTING, &advance);
    // The advance is 16.16 pixels and is rounded per character, after the bold growth: 10.4 plus 1
    // gives 11. The floor of 0 keeps the pen from moving back and the stored value distinct from
    // the -1 mark.
    const int px = std::max(0, static_cast<int>(std::lround(advance / 65536.0 + m_dBoldAdvance)));
    if (slot)
        *slot = px;
    else
        m_otherAdvances.emplace(code, px);
    return px;
}

// Adds the same rounded advances as Layout, so the result is where Layout's pen ends. The loop
// relies on each decoded character taking at least one byte.
int CFreeTypeFont::Extent(std::string_view bytes)
{
    if (!m_face)
        return 0;
    int extent = 0;
    for (std::size_t pos = 0; pos < bytes.size();) {
        const CCodePageChar c = DecodeCodePageChar(bytes, pos);
        extent += Advance(c.code);
        pos += c.bytes;
    }
    return extent;
}

bool CFreeTypeFont::LoadGlyph(unsigned glyph)
{
    // Embedded bitmaps are refused because the slant and the emboldening below work only on
    // outlines.
    if (FT_Load_Glyph(m_face, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0)
        return false;
    FT_GlyphSlot slot = m_face->glyph;
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE)
        return true;
    if (m_bSyntheticItalic) {
        // Only x changes: x becomes x + 0.2126 y, so the baseline stays put and heights are kept.
        FT_Matrix shear{0x10000, kObliqueShear, 0, 0x10000};
        FT_Outline_Transform(&slot->outline, &shear);
    }
    if (m_bSyntheticBold) {
        // Grow the outline, keeping its left edge where it was: the advance grows by the same
        // amount.
        FT_Outline_EmboldenXY(&slot->outline, m_nBoldStrength, m_nBoldStrength);
        FT_Outline_Translate(&slot->outline, m_nBoldStrength / 2, 0);
    }
    return true;
}

// Gives one byte of coverage per pixel in both edge modes, still in the upright glyph's frame;
// DeviceGlyph does the turning. A glyph that can't be loaded or rendered gives an empty mask.
CCoverageMask CFreeTypeFont::RenderGlyph(unsigned glyph, EdgeMode edge)
{
    CCoverageMask mask;
    if (!LoadGlyph(glyph))
        return mask;
    FT_GlyphSlot slot = m_face->glyph;
    const bool hard = edge == EdgeMode::Hard;
    if (FT_Render_Glyph(slot, hard ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL) == 0) {
        const FT_Bitmap& bm = slot->bitmap;
        mask.left = slot->bitmap_left;
        // FreeType measures up from the baseline to the top row, the mask down from it.
        mask.top = -slot->bitmap_top;
        mask.width = static_cast<int>(bm.width);
        mask.height = static_cast<int>(bm.rows);
        mask.data.reserve(static_cast<std::size_t>(mask.width) * mask.height);
        for (int y = 0; y < mask.height; ++y) {
            // Rows are stepped by pitch, not width, because a bitmap row can be padded.
            const unsigned char* row = bm.buffer + static_cast<std::ptrdiff_t>(y) * bm.pitch;
            if (bm.pixel_mode == FT_PIXEL_MODE_MONO) {
                // One bit per pixel, highest bit first: pixel 10 is bit 0x20 of byte 1. Set bits
                // become full coverage, so both modes blend alike.
                for (int x = 0; x < mask.width; ++x)
                    mask.data.push_back((row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0);
            } else {
                mask.data.insert(mask.data.end(), row, row + mask.width);
            }
        }
    }
    return mask;
}

// Rasterises only what falls inside clip, so memory follows the visible area and not the size of
// the glyph. The result is not put in the mask cache.
CCoverageMask CFreeTypeFont::GlyphPart(const CGlyphPlace& c, EdgeMode edge, const RECT& clip)
{
    CCoverageMask part;
    const bool turned = m_bVertical && !c.upright;
    // The clip in the upright glyph's frame (x right, y down from the glyph origin): a turned
    // glyph's pixel (u, v) is the device's (-1 - v, u).
    const RECT box = turned ? RECT{clip.top, -clip.right, clip.bottom, -clip.left} : clip;
    // The order matters: an empty clip is turned away before any loading, and the slot's format
    // means nothing until LoadGlyph has succeeded.
    if (box.left >= box.right || box.top >= box.bottom || !m_face || !LoadGlyph(c.glyph) ||
        m_face->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
        return part;
    FT_Outline& outline = m_face->glyph->outline;
    FT_BBox ink;
    // The control box may exceed the ink, as it includes off-curve points, but never cuts it. It
    // is in 1/64 pixel with y upwards, so a yMax of 650 gives a top row of -11.
    FT_Outline_Get_CBox(&outline, &ink);
    // Only the part of the box the outline can reach.
    const RECT reach{std::max<LONG>(box.left, static_cast<LONG>(std::floor(ink.xMin / 64.0))),
                     std::max<LONG>(box.top, static_cast<LONG>(std::floor(-ink.yMax / 64.0))),
                     std::min<LONG>(box.right, static_cast<LONG>(std::ceil(ink.xMax / 64.0))),
                     std::min<LONG>(box.bottom, static_cast<LONG>(std::ceil(-ink.yMin / 64.0)))};
    if (reach.left >= reach.right || reach.top >= reach.bottom)
        return part;
    const int width = reach.right - reach.left;
    const int height = reach.bottom - reach.top;
    const bool hard = edge == EdgeMode::Hard;
    FT_Bitmap bitmap;
    FT_Bitmap_Init(&bitmap);
    bitmap.width = static_cast<unsigned>(width);
    bitmap.rows = static_cast<unsigned>(height);
    // Whole bytes per row for one-bit pixels: a width of 17 needs 3. A positive pitch puts the top
    // row first, as in the mask.
    bitmap.pitch = hard ? (width + 7) / 8 : width;
    bitmap.pixel_mode = hard ? FT_PIXEL_MODE_MONO : FT_PIXEL_MODE_GRAY;
    bitmap.num_grays = hard ? 2 : 256;
    // Grey coverage is the mask's own layout: rendered straight into it, with no second copy of
    // a part that may be most of the surface.
    std::vector<unsigned char> mono;
    // The buffer must start at zero, because FreeType draws into it without clearing it first.
    part.data.assign(static_cast<std::size_t>(width) * height, 0);
    if (hard) {
        mono.assign(static_cast<std::size_t>(bitmap.pitch) * height, 0);
        bitmap.buffer = mono.data();
    } else {
        bitmap.buffer = part.data.data();
    }
    // The bitmap's bottom-left corner is the outline's origin: move the box's there.
    FT_Outline_Translate(&outline, -static_cast<FT_Pos>(reach.left) * 64, static_cast<FT_Pos>(reach.bottom) * 64);
    if (FT_Outline_Get_Bitmap(m_library.get(), &outline, &bitmap) != 0)
        return CCoverageMask{};
    part.left = reach.left;
    part.top = reach.top;
    part.width = width;
    part.height = height;
    for (int y = 0; hard && y < height; ++y) {
        const unsigned char* row = mono.data() + static_cast<std::size_t>(y) * bitmap.pitch;
        std::uint8_t* to = &part.data[static_cast<std::size_t>(y) * width];
        for (int x = 0; x < width; ++x)
            to[x] = (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
    }
    if (turned) {
        CCoverageMask device = part.RotatedClockwise();
        // The last row ends up leftmost: with top -10 and height 12 the rows run from -10 to 1 and
        // land on columns 9 down to -2, so left is -2.
        device.left = -(part.top + part.height);
        device.top = part.left;
        part = std::move(device);
    }
    return part;
}

void CFreeTypeFont::Layout(std::string_view bytes, std::vector<CGlyphPlace>& out)
{
    out.clear();
    if (!m_face)
        return;
    int pen = 0;
    for (std::size_t pos = 0; pos < bytes.size();) {
        const CCodePageChar c = DecodeCodePageChar(bytes, pos);
        pos += c.bytes;
        CGlyphPlace place;
        // In an '@' face only double-byte characters stand upright; single-byte ones turn with the
        // line.
        place.upright = m_bAtFace && c.doubleByte;
        place.glyph = place.upright ? VerticalGlyphIndex(c.code) : GlyphIndex(c.code);
        place.pen = pen;
        // The horizontal advance serves even for a vertical glyph, which keeps the line as long as
        // Extent says.
        place.advance = Advance(c.code);
        pen += place.advance;
        out.push_back(place);
    }
}

// Text is laid along a horizontal line first (x along the text, y down from the top of the
// cell) and turned for text that runs downwards, as GDI turns the whole line: line pixel (u, v)
// lands on device pixel (−1 − v, u). An upright character is centred across the column with its
// em box on the advance, and so keeps its own orientation on the device.
POINT CFreeTypeFont::GlyphOrigin(const CGlyphPlace& c) const
{
    // Origins are relative to the start of the text at the top of its cell; the caller adds the
    // position on the surface.
    const int ascent = m_tm.tmAscent;
    if (!m_bVertical)
        return POINT{c.pen, ascent};
    if (!c.upright)
        return POINT{-ascent, c.pen};
    // With height 20, advance 16, ascent 17 and descent 3, cx is 18: the glyph covers columns -18
    // to -2 of a column 20 wide, 2 free on each side. Below, cy is the pen plus 15, so the 20 high
    // cell overhangs the advance by 2 at both ends.
    const int cx = (m_tm.tmHeight + c.advance) / 2;
    const int cy = c.pen + (c.advance + ascent - m_tm.tmDescent) / 2;
    return POINT{-cx, cy};
}

// A bound that needs no glyph loaded: it uses the box of the whole face, so it is usually larger
// than the character's real ink.
RECT CFreeTypeFont::InkBound(const CGlyphPlace& c) const
{
    const POINT o = GlyphOrigin(c);
    RECT box = m_rcInk; // around the origin, upright glyph frame
    // For example, (-2, -20, 22, 7) turns into (-8, -2, 20, 22).
    if (m_bVertical && !c.upright) // turned clockwise: (u, v) → (−v, u) about the origin
        box = RECT{-m_rcInk.bottom - 1, m_rcInk.left, -m_rcInk.top, m_rcInk.right};
    // The advance may exceed the face's box (wide spacing); the cell holds it.
    if (m_bVertical)
        box.bottom = std::max<LONG>(box.bottom, c.advance + 1);
    else
        box.right = std::max<LONG>(box.right, c.advance + 1);
    return RECT{box.left + o.x, box.top + o.y, box.right + o.x, box.bottom + o.y};
}

CMaskKey CFreeTypeFont::GlyphKey(const CGlyphPlace& c, EdgeMode edge) const
{
    const bool turned = m_bVertical && !c.upright;
    // The serial in the upper half keeps fonts that share the cache apart, so it must differ
    // between them. Bit 0 of the second part is the hard edge and bit 1 the turn; an upright
    // character in a vertical line has the same key as in a horizontal one.
    return CMaskKey{static_cast<std::uint64_t>(m_nSerial) << 32 | c.glyph,
                    static_cast<std::uint64_t>((edge == EdgeMode::Hard ? 1 : 0) | (turned ? 2 : 0))};
}

// The mask belongs to the shared cache and the caller only borrows it. Empty masks, such as a
// space's, are inserted as well.
const CCoverageMask& CFreeTypeFont::DeviceGlyph(const CGlyphPlace& c, EdgeMode edge)
{
    const CMaskKey key = GlyphKey(c, edge);
    if (const CCoverageMask* found = m_pMasks->Find(key))
        return *found;
    CCoverageMask mask = RenderGlyph(c.glyph, edge);
    if (m_bVertical && !c.upright && !mask.Empty()) {
        CCoverageMask turned = mask.RotatedClockwise();
        turned.left = -(mask.top + mask.height);
        turned.top = mask.left;
        mask = std::move(turned);
    }
    return m_pMasks->Insert(key, std::move(mask));
}

void CFreeTypeFont::AddBand(std::vector<CCoverageMask>& out, int top, int height, int length) const
{
    // Empty text or a zero thickness adds nothing, so the list may hold fewer bands than the font
    // has styles.
    if (length <= 0 || height <= 0)
        return;
    CCoverageMask band;
    band.left = 0;
    band.top = top;
    band.width = length;
    band.height = height;
    band.data.assign(static_cast<std::size_t>(length) * height, 255);
    // A band is placed from the start of the line, not from a glyph origin. One at row 17, 1 high
    // and 100 long, becomes a column at x -18, 100 tall from y 0.
    if (m_bVertical) {
        CCoverageMask turned = band.RotatedClockwise();
        turned.left = -(band.top + band.height);
        turned.top = band.left;
        band = std::move(turned);
    }
    out.push_back(std::move(band));
}

// One band spans the whole length, so the line has no gaps between characters. Earlier contents of
// out are dropped.
void CFreeTypeFont::Bands(int length, std::vector<CCoverageMask>& out) const
{
    out.clear();
    if (m_lf.lfUnderline)
        AddBand(out, m_tm.tmAscent + m_nUnderlineTop, m_nUnderlineHeight, length);
    if (m_lf.lfStrikeOut)
        AddBand(out, m_tm.tmAscent + m_nStrikeTop, m_nStrikeHeight, length);
}
