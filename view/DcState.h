// The drawing attributes every device context keeps with the defaults of a fresh GDI DC;
// shared by the implementations so they agree on them. No behaviour.
#pragma once

#include "GdiTypes.h"

struct CDcState {
    COLORREF crText = RGB(0, 0, 0);
    COLORREF crBk = RGB(255, 255, 255);
    COLORREF crPen = RGB(0, 0, 0);
    int nBkMode = OPAQUE;
    UINT nAlign = TA_NOUPDATECP;
    POINT ptCurrent{};
    EdgeMode edgeMode = EdgeMode::Smooth;
};
