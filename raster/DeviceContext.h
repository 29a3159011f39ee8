// The drawing surface the layout and the renderer work on, shaped like the few GDI calls they
// need; it knows nothing about telops, and it neither scales nor clips beyond its own surface.
//
// Text is code page 932 bytes. A double-byte character is a lead byte followed by a valid
// trail byte; any other byte (a lone lead byte too) is one character, and bytes that are not
// valid code page 932 draw as one replacement glyph.
//
// Horizontal text: TextOut(x, y) puts the top-left of the text cell (extent × tmHeight) at
// (x, y). Text with escapement 2700 runs downwards from (x, y) and its cell lies to the left of
// x: columns x − tmHeight … x, rows y … y + extent. A face name with a leading "@" is the
// vertical variant of the face: with escapement 2700 its full-width characters stand upright
// in their vertical forms and half-width ones are turned 90° clockwise.
#pragma once

#include "GdiTypes.h"

class CDeviceContext {
public:
    virtual ~CDeviceContext() = default;

    // Fonts. The face name is used for matching only; the LOGFONT is kept as given.
    virtual HFONT CreateFontIndirect(const LOGFONT& lf) = 0;
    // Returns the previously selected font (never null once a font is selected; a stock font is
    // selected initially), or null when the handle is not one of ours.
    virtual HFONT SelectObject(HFONT font) = 0;
    // A selected font stays usable until it is deselected.
    virtual BOOL DeleteObject(HFONT font) = 0;

    // Metrics of the selected font. tmHeight equals a positive lfHeight exactly.
    virtual BOOL GetTextMetrics(TEXTMETRIC* tm) = 0;
    // cx: the sum of the advances of the count bytes (no kerning), along the text also for text
    // running downwards; cy: tmHeight. So the extent of a prefix is a running sum.
    virtual BOOL GetTextExtentPoint32(const char* bytes, int count, SIZE* size) = 0;

    // Draws at (x, y), or at the current position in TA_UPDATECP mode, which then moves on by
    // the extent (rightwards, or downwards for escapement 2700). In OPAQUE mode the text cell is
    // filled with the background colour first.
    virtual BOOL TextOut(int x, int y, const char* bytes, int count) = 0;
    // The copies of an outline in one operation: the piece drawn at each position with the
    // current text colour in TRANSPARENT mode without current-position mode, the copies combined
    // so that each pixel takes the largest cover of any copy (with hard edges: exactly one
    // TextOut per copy). A device may draw a wide filled outline as the piece grown by a disc,
    // within a pixel of the copies' edge. The current position does not move.
    virtual BOOL TextOutCopies(const char* bytes, int count, const POINT* positions, int n) = 0;
    // An outlined piece in one operation, which a device may draw in one pass: the copies as
    // TextOutCopies in crCopies, then the text on top as TextOut at (x, y) in the text colour.
    // Alignment and text colour are as before afterwards.
    virtual BOOL TextOutOverCopies(int x, int y, const char* bytes, int count, const POINT* positions, int n,
                                   COLORREF crCopies)
    {
        const COLORREF oldColor = SetTextColor(crCopies);
        const UINT oldAlign = SetTextAlign(TA_NOUPDATECP);
        TextOutCopies(bytes, count, positions, n);
        SetTextAlign(oldAlign);
        SetTextColor(oldColor);
        return TextOut(x, y, bytes, count);
    }

    virtual UINT SetTextAlign(UINT align) = 0; // returns the previous alignment
    virtual UINT GetTextAlign() const = 0;
    virtual POINT MoveTo(int x, int y) = 0;    // returns the previous current position
    virtual POINT GetCurrentPosition() const = 0;

    virtual COLORREF SetTextColor(COLORREF color) = 0; // each returns the previous value
    virtual COLORREF GetTextColor() const = 0;
    virtual int SetBkMode(int mode) = 0;
    virtual int GetBkMode() const = 0;
    virtual COLORREF SetBkColor(COLORREF color) = 0;
    virtual COLORREF GetBkColor() const = 0;
    virtual EdgeMode SetEdgeMode(EdgeMode mode) = 0;
    virtual EdgeMode GetEdgeMode() const = 0;

    // Fills the rectangle (right and bottom excluded) with a colour; the text state is untouched.
    virtual void FillSolidRect(const RECT& rect, COLORREF color) = 0;
    // The 1-pixel solid pen of LineTo.
    virtual COLORREF SetPenColor(COLORREF color) = 0;
    // A 1-pixel line from the current position to (x, y), end pixel excluded as GDI draws
    // lines; the current position moves to (x, y).
    virtual BOOL LineTo(int x, int y) = 0;
};
