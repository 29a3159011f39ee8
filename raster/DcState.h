// The drawing attributes every device context keeps, with the defaults of a fresh GDI DC, and
// CStateDC, the base that stores them, so the implementations agree on them and only draw.
#pragma once

#include "DeviceContext.h"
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

class CStateDC : public CDeviceContext {
public:
    UINT SetTextAlign(UINT align) override { return Swap(m_state.nAlign, align); }
    UINT GetTextAlign() const override { return m_state.nAlign; }
    POINT MoveTo(int x, int y) override { return Swap(m_state.ptCurrent, POINT{x, y}); }
    POINT GetCurrentPosition() const override { return m_state.ptCurrent; }
    COLORREF SetTextColor(COLORREF color) override { return Swap(m_state.crText, color); }
    COLORREF GetTextColor() const override { return m_state.crText; }
    // Modes other than TRANSPARENT and OPAQUE are refused with 0, as GDI does.
    int SetBkMode(int mode) override { return (mode == TRANSPARENT || mode == OPAQUE) ? Swap(m_state.nBkMode, mode) : 0; }
    int GetBkMode() const override { return m_state.nBkMode; }
    COLORREF SetBkColor(COLORREF color) override { return Swap(m_state.crBk, color); }
    COLORREF GetBkColor() const override { return m_state.crBk; }
    EdgeMode SetEdgeMode(EdgeMode mode) override { return Swap(m_state.edgeMode, mode); }
    EdgeMode GetEdgeMode() const override { return m_state.edgeMode; }
    COLORREF SetPenColor(COLORREF color) override { return Swap(m_state.crPen, color); }

protected:
    template <typename T>
    static T Swap(T& field, T value)
    {
        const T previous = field;
        field = value;
        return previous;
    }

    CDcState m_state;
};
