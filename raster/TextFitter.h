// Cuts text into the longest pieces that fit a row, one character at a time, never splitting a
// double-byte character. Holds only the cursor where the next piece starts; one per render.
#pragma once

#include "DeviceContext.h"

#include <string>

struct FitContext {
    CDeviceContext* pDC = nullptr; // with the font to measure selected
    int extent = 0;                // px still available on the row
    int outline = 0;               // px outline width of the text being fitted
    bool swap = false;             // take the measured height as the length along the text
    int spacing = 100;             // line spacing + 100, for the layout loop
    bool unlimited = false;        // no length limit
    int baseHeight = 0;            // px, tmHeight of the main font
};

// Where the piece to cut begins: at the start of a row the first character is always taken,
// even when it is longer than the row, so that every row makes progress.
enum class RowPosition { Start, Within };

class CTextFitter {
public:
    // text: start a new text (it must stay alive while its pieces are cut), or null to go on
    // from the cursor. Sizes include twice the outline. Returns 1 when the text is used up.
    int FitText(const char* text, const FitContext& ctx, std::string& piece, int& cross, int& along, RowPosition row);

private:
    const char* m_pCursor = nullptr;
};
