#include "PageLayout.h"

#include "TextFitter.h"

CPageFonts::CPageFonts(CDeviceContext& dc, const CTelopAttributes& attributes) : m_dc(dc)
{
    LOGFONT lf = attributes.WritingFont();
    if (attributes.m_bVertical)
        lf.lfEscapement = ESCAPEMENT_DOWNWARDS;
    m_main = dc.CreateFontIndirect(lf);
    if (attributes.m_bShowRuby) {
        LOGFONT rl = lf;
        rl.lfHeight = lf.lfHeight / 2;
        if (rl.lfHeight < 1)
            rl.lfHeight = 1;
        m_ruby = dc.CreateFontIndirect(rl);
    }
    m_old = dc.SelectObject(m_main);
    dc.GetTextMetrics(&m_tm);
}

CPageFonts::~CPageFonts()
{
    m_dc.SelectObject(m_old);
    m_dc.DeleteObject(m_main);
    if (m_ruby)
        m_dc.DeleteObject(m_ruby);
}

namespace {

// Pen and row state of one layout. Horizontal: rows downwards from (0, 0), the along axis is x.
// Vertical: columns leftwards from (W, 0), the along axis is y.
class CLayout {
public:
    CLayout(CDeviceContext& dc, const CPageFonts& fonts, const CTelopAttributes& attributes, const RECT& rc,
            std::vector<PagePiece>& pieces)
        : m_dc(dc), m_fonts(fonts), m_attr(attributes), m_pieces(pieces),
          m_writing(attributes.m_bVertical ? Writing::Vertical : Writing::Horizontal),
          m_bTransparentText(attributes.m_nOutline != 0 ||
                             (attributes.m_nHatchType > 0 && attributes.m_nHatchSpacing > 0))
    {
        const int W = rc.right - rc.left;
        const int H = rc.bottom - rc.top;
        const bool vertical = Vertical();
        m_L = vertical ? H : W;
        m_C = vertical ? W : H;
        m_x = vertical ? W : 0;
        const TEXTMETRIC& tm = fonts.MainMetrics();
        m_h = tm.tmHeight;
        m_ctx.pDC = &dc;
        m_ctx.swap = vertical && !(tm.tmPitchAndFamily & TMPF_TRUETYPE);
        m_ctx.spacing = attributes.m_nLineSpacing + 100;
        m_ctx.baseHeight = tm.tmHeight;
    }

    // Lays out one line; returns false once the page is full (only ever after a whole line).
    bool Line(const CTelopLine& line)
    {
        const long long cell = static_cast<long long>(m_h) + 2 * line.m_nOutline;
        const int extra = static_cast<int>((cell * m_ctx.spacing) / 100 - cell);
        MoveAcross(extra);
        if (line.m_segments.IsEmpty())
            PlainLine(line, extra);
        else
            SegmentedLine(line, extra);
        return Vertical() ? m_x >= 0 : m_y <= m_C;
    }

private:
    bool Vertical() const { return m_writing == Writing::Vertical; }
    int& Along() { return Vertical() ? m_y : m_x; }
    static int& AlongOf(POINT& p, bool vertical) { return vertical ? p.y : p.x; }
    void MoveAcross(int d)
    {
        if (Vertical())
            m_x -= d;
        else
            m_y += d;
    }
    // Where the text of a piece at pen (px, py) goes inside an outline of o px.
    POINT WithOffset(int px, int py, int o) const { return Vertical() ? POINT{px - o, py + o} : POINT{px + o, py + o}; }

    void Add(POINT pen, POINT origin, const std::string& text, int outline, const CTelopLine& style, PieceFont font)
    {
        PagePiece piece;
        piece.pen = pen;
        piece.origin = origin;
        piece.text = text;
        piece.outline = outline;
        piece.fill = style.m_bOutlineFill ? OutlineFill::Band : OutlineFill::Ring;
        piece.crText = style.m_crText;
        piece.crOutline = style.m_crOutline;
        piece.writing = m_writing;
        piece.font = font;
        piece.box = (m_bTransparentText || style.m_nOutline != 0) ? TextBox::Transparent : TextBox::Opaque;
        m_pieces.push_back(std::move(piece));
    }

    // The advance of a piece drawn at the running text position: its extent in the main font.
    int Advance(const std::string& piece)
    {
        if (piece.empty())
            return 0;
        SIZE size{};
        m_dc.GetTextExtentPoint32(piece.data(), static_cast<int>(piece.size()), &size);
        return size.cx;
    }

    void PlainLine(const CTelopLine& line, int extra);
    void SegmentedLine(const CTelopLine& line, int extra);
    void PlaceRuby(const CTelopLine& segment, int along);

    CDeviceContext& m_dc;
    const CPageFonts& m_fonts;
    const CTelopAttributes& m_attr;
    std::vector<PagePiece>& m_pieces;
    Writing m_writing;
    bool m_bTransparentText; // no text boxes at all under an outline or hatch
    int m_L = 0;             // row length
    int m_C = 0;             // cross limit
    int m_h = 0;             // base height
    FitContext m_ctx;
    CTextFitter m_fitter;
    int m_x = 0; // pen
    int m_y = 0;
};

void CLayout::PlainLine(const CTelopLine& line, int extra)
{
    m_ctx.extent = m_L;
    m_ctx.outline = line.m_nOutline;
    const char* text = line.m_strText.c_str();
    std::string piece;
    int cross = 0;
    int along = 0;
    for (;;) {
        const int done = m_fitter.FitText(text, m_ctx, piece, cross, along, RowPosition::Start);
        text = nullptr;
        Add(POINT{m_x, m_y}, WithOffset(m_x, m_y, line.m_nOutline), piece, line.m_nOutline, line, PieceFont::Main);
        MoveAcross(done ? cross : cross + extra);
        if (done)
            break;
    }
}

// The pieces of a line with segments follow one another along the row as the text runs: each
// starts where the previous one's advance ended, so their places come from the running text
// position, which starts inside the line's outline.
void CLayout::SegmentedLine(const CTelopLine& line, int extra)
{
    const bool vertical = Vertical();
    const int o = line.m_nOutline;
    const int start = Along();
    POINT cp = WithOffset(m_x, m_y, o);
    m_ctx.extent = m_L;

    std::string piece;
    int cross = 0;
    int along = 0;
    for (int i = 0; i < line.m_segments.GetSize(); ++i) {
        const CTelopLine& seg = line.m_segments[i];
        const bool hasRuby = !seg.m_strRuby.empty();
        m_ctx.outline = seg.m_nOutline;
        const char* text = seg.m_strText.c_str();
        for (;;) {
            const RowPosition row = Along() == start ? RowPosition::Start : RowPosition::Within;
            int done = m_fitter.FitText(text, m_ctx, piece, cross, along, row);
            text = nullptr;
            bool skipped = false;
            if (hasRuby && !done) {
                if (row == RowPosition::Within) {
                    // A ruby segment is never split: it moves whole to the next row.
                    skipped = true;
                    text = seg.m_strText.c_str();
                } else {
                    FitContext whole = m_ctx;
                    whole.unlimited = true;
                    done = m_fitter.FitText(seg.m_strText.c_str(), whole, piece, cross, along, RowPosition::Start);
                }
            }
            if (!skipped) {
                Add(POINT{m_x, m_y}, cp, piece, seg.m_nOutline, seg, PieceFont::Main);
                AlongOf(cp, vertical) += Advance(piece);
                if (hasRuby && m_attr.m_bShowRuby && seg.m_nRubyLevel <= m_attr.m_nShowRubyLevel)
                    PlaceRuby(seg, along);
            }
            if (done) {
                Along() = AlongOf(cp, vertical) - o;
                m_ctx.extent = m_L - Along();
                break;
            }
            Along() = start;
            MoveAcross(cross + extra);
            m_ctx.extent = m_L;
            cp = WithOffset(m_x, m_y, o);
        }
    }
    Along() = start;
    MoveAcross(cross);
    m_ctx.extent = m_L;
}

void CLayout::PlaceRuby(const CTelopLine& seg, int along)
{
    m_dc.SelectObject(m_fonts.Get(PieceFont::Ruby));
    const int o = seg.m_nOutline;
    int r = o / 2;
    if (r < 1 && o != 0)
        r = 1;

    FitContext rubyCtx = m_ctx;
    rubyCtx.outline = r;
    rubyCtx.unlimited = true;
    CTextFitter rubyFitter;
    std::string ruby;
    int rc = 0;
    int ra = 0;
    rubyFitter.FitText(seg.m_strRuby.c_str(), rubyCtx, ruby, rc, ra, RowPosition::Start);
    m_dc.SelectObject(m_fonts.Get(PieceFont::Main));

    const bool vertical = Vertical();
    int rx = vertical ? m_x + rc : m_x + (along - ra) / 2;
    int ry = vertical ? m_y + (along - ra) / 2 : m_y - rc;
    int& centred = vertical ? ry : rx;
    if (centred + ra > m_L)
        centred = m_L - ra;
    if (centred < 0)
        centred = 0;
    // Drawn in the segment's colours, with an outline of half the segment's.
    Add(POINT{rx, ry}, WithOffset(rx, ry, r), ruby, r, seg, PieceFont::Ruby);
}

} // namespace

PageLayout LayOutPage(CDeviceContext& dc, const CPageFonts& fonts, const CTelopAttributes& attributes,
                      const CTelopLineArray& lines, const RECT& rc)
{
    PageLayout page;
    CLayout layout(dc, fonts, attributes, rc, page.pieces);
    for (int i = 0; i < lines.GetSize(); ++i)
        if (!layout.Line(lines[i]))
            break;
    return page;
}
