// A device context with fixed metrics and no pixels, for layout and render tests: every single
// byte character is 10 px long, every double-byte character 20 px, every font 24 px high, and
// every drawing call is recorded with the state it was drawn in, so positions can be checked
// exactly without any font.
#pragma once

#include "DcState.h"
#include "DeviceContext.h"

#include <map>
#include <string>
#include <vector>

class CFakeDC : public CStateDC {
public:
    struct Metrics {
        int singleByte = 10; // px along the text per single-byte character
        int doubleByte = 20; // px per double-byte character
        int height = 24;     // tmHeight of every font
        bool trueType = true;
    };

    enum class Kind { CreateFont, SelectFont, DeleteFont, TextOut, TextOutCopies, Fill, Line, EdgeMode };

    // One recorded call. Fields a kind does not use keep their defaults.
    struct Call {
        Kind kind = Kind::TextOut;
        std::string text;             // TextOut, TextOutCopies
        POINT at{};                   // TextOut: where the text went (the current position in
                                      // TA_UPDATECP mode); Line: start
        POINT to{};                   // Line: end (excluded)
        std::vector<POINT> positions; // TextOutCopies
        RECT rect{};                  // Fill
        COLORREF color = 0;           // TextOut, TextOutCopies: text colour; Fill, Line: colour
        int bkMode = 0;               // TextOut
        COLORREF bkColor = 0;         // TextOut
        UINT align = 0;               // TextOut
        LOGFONT font;                 // the font created, selected or drawn with
        EdgeMode edge = EdgeMode::Smooth;
    };

    CFakeDC() = default;
    explicit CFakeDC(const Metrics& metrics) : m_metrics(metrics) {}

    void SetTrueType(bool trueType) { m_metrics.trueType = trueType; }
    const std::vector<Call>& Calls() const { return m_calls; }
    void ClearCalls() { m_calls.clear(); }
    // The recorded calls of one kind, in order.
    std::vector<Call> CallsOf(Kind kind) const;
    int ExtentCalls() const { return m_nExtentCalls; }
    // The LOGFONT of the selected font (the stock font is all zeros).
    const LOGFONT& SelectedFont() const;

    HFONT CreateFontIndirect(const LOGFONT& lf) override;
    HFONT SelectObject(HFONT font) override;
    BOOL DeleteObject(HFONT font) override;
    BOOL GetTextMetrics(TEXTMETRIC* tm) override;
    BOOL GetTextExtentPoint32(const char* bytes, int count, SIZE* size) override;
    BOOL TextOut(int x, int y, const char* bytes, int count) override;
    BOOL TextOutCopies(const char* bytes, int count, const POINT* positions, int n) override;

    EdgeMode SetEdgeMode(EdgeMode mode) override;

    void FillSolidRect(const RECT& rect, COLORREF color) override;
    BOOL LineTo(int x, int y) override;

private:
    static constexpr std::uintptr_t kStockFont = 1;

    int Extent(const char* bytes, int count) const;

    Metrics m_metrics;
    std::map<std::uintptr_t, LOGFONT> m_fonts{{kStockFont, LOGFONT{}}};
    std::uintptr_t m_nNextFont = kStockFont + 1;
    std::uintptr_t m_nSelected = kStockFont;
    LOGFONT m_lfSelected;
    std::vector<Call> m_calls;
    int m_nExtentCalls = 0;
};
