// Small helpers shared by the device-context tests: fonts by UTF-8 face name, ink boxes and
// crops, and the outline copy offsets the renderer draws.
#pragma once

#include "OutlineRings.h"

#include "CodePage.h"
#include "CoverageMask.h"
#include "FreeTypeDC.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

inline LOGFONT MakeFont(const char* faceUtf8, LONG height, LONG escapement = 0, LONG weight = FW_NORMAL,
                        BYTE italic = 0, BYTE underline = 0)
{
    LOGFONT lf;
    lf.lfHeight = height;
    lf.lfEscapement = escapement;
    lf.lfWeight = weight;
    lf.lfItalic = italic;
    lf.lfUnderline = underline;
    lf.lfCharSet = SHIFTJIS_CHARSET;
    const std::string face = cp932::FromUtf8(faceUtf8);
    std::memcpy(lf.lfFaceName, face.data(), std::min<std::size_t>(face.size(), LF_FACESIZE - 1));
    return lf;
}

inline std::string Sjis(const char* utf8) { return cp932::FromUtf8(utf8); }

inline HFONT SelectNewFont(CDeviceContext& dc, const LOGFONT& lf)
{
    HFONT font = dc.CreateFontIndirect(lf);
    dc.SelectObject(font);
    return font;
}

inline RECT InkBox(const CRgbBuffer& buffer)
{
    RECT box{buffer.Width(), buffer.Height(), 0, 0};
    for (int y = 0; y < buffer.Height(); ++y)
        for (int x = 0; x < buffer.Width(); ++x)
            if (buffer.InkAt(x, y)) {
                box.left = std::min<LONG>(box.left, x);
                box.top = std::min<LONG>(box.top, y);
                box.right = std::max<LONG>(box.right, x + 1);
                box.bottom = std::max<LONG>(box.bottom, y + 1);
            }
    return box;
}

// The ink plane cut to its own bounding box.
inline CCoverageMask InkCrop(const CRgbBuffer& buffer)
{
    const RECT box = InkBox(buffer);
    CCoverageMask crop;
    if (box.left >= box.right)
        return crop;
    crop.width = box.right - box.left;
    crop.height = box.bottom - box.top;
    for (int y = box.top; y < box.bottom; ++y)
        for (int x = box.left; x < box.right; ++x)
            crop.data.push_back(buffer.InkAt(x, y));
    return crop;
}

inline bool SameShape(const CCoverageMask& a, const CCoverageMask& b)
{
    return a.width == b.width && a.height == b.height && a.data == b.data;
}

// The copies of one outline ring around (cx, cy), repeats included, in drawing order.
inline void AddRing(std::vector<POINT>& out, int cx, int cy, int r) { AddOutlineRing(cx, cy, r, out); }

// A filled outline of width o: rings o down to 2.
inline std::vector<POINT> FilledBand(int cx, int cy, int o)
{
    std::vector<POINT> out;
    for (int r = o; r >= 2; --r)
        AddRing(out, cx, cy, r);
    return out;
}
