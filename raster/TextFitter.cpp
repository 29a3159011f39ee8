/*
 * Measures ever longer prefixes of the remaining text until one reaches the row's limit, then
 * returns the last that fitted and leaves the cursor behind it, so repeated calls walk one text
 * through its rows.
 */
#include "TextFitter.h"

#include "CodePage.h"

#include <climits>

int CTextFitter::FitText(const char* text, const FitContext& ctx, std::string& piece, int& cross, int& along,
                         RowPosition row)
{
    if (text)
        m_pCursor = text;
    if (!m_pCursor)
        m_pCursor = "";

    // The outline's share comes off here and goes back on after the loop: extent 100 with outline
    // 3 gives limit 94, so a measured 93 fits and is reported as 99.
    int limit = ctx.outline > 0 ? ctx.extent - 2 * ctx.outline : ctx.extent;
    if (ctx.unlimited)
        limit = INT_MAX;

    int goodAlong = 0;
    // Stands as the height when not one character fits.
    int goodCross = ctx.baseHeight;
    int n = 0;
    while (m_pCursor[n] != '\0') {
        const auto lead = static_cast<unsigned char>(m_pCursor[n]);
        const int k = (cp932::IsLeadByte(lead) && cp932::IsTrailByte(static_cast<unsigned char>(m_pCursor[n + 1]))) ? 2 : 1;
        SIZE size;
        ctx.pDC->GetTextExtentPoint32(m_pCursor, n + k, &size);
        const int measuredAlong = ctx.swap ? size.cy : size.cx;
        const int measuredCross = ctx.swap ? size.cx : size.cy;
        // Strictly less than the limit fits; the first character of a row is always taken.
        if (measuredAlong >= limit && (row == RowPosition::Within || n > 0))
            break;
        goodAlong = measuredAlong;
        goodCross = measuredCross;
        n += k;
    }
    if (ctx.outline > 0) {
        goodAlong += 2 * ctx.outline;
        goodCross += 2 * ctx.outline;
    }
    along = goodAlong;
    cross = goodCross;
    piece.assign(m_pCursor, static_cast<std::size_t>(n));
    m_pCursor += n;
    return *m_pCursor == '\0' ? 1 : 0;
}
