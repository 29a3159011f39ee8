// The picture a transparent page shows where alpha reaches the screen: the back buffer keyed by
// the background colour, as premultiplied ARGB. The window and velmora-render both draw it with
// this one function, so a rendered frame is the picture the window shows.
//
// A pixel of exactly the key colour (top byte ignored) is fully transparent. Elsewhere the ink
// plane (the buffer keeps it relative to the key; see CRgbBuffer) is the alpha: full ink is
// opaque, no ink is transparent, and an edge pixel keeps its coverage as alpha with the key
// colour taken out of it, so that the pixel laid over the key colour gives back the buffer's
// pixel and laid over anything else shows neither a key-coloured nor a dark fringe.
#pragma once

#include "RgbBuffer.h"
#include "WinTypes.h"

#include <cstddef>
#include <cstdint>

// One pixel (0x..RRGGBB) with its ink (0 … 255) under the key pixel: premultiplied 0xAARRGGBB.
std::uint32_t KeyedPixel(std::uint32_t pixel, std::uint8_t ink, std::uint32_t keyPixel);

// The whole buffer into out: Width() pixels per row, rows outStride bytes apart (as
// QImage::Format_ARGB32_Premultiplied lays them out).
void BuildKeyedAlpha(const CRgbBuffer& buffer, COLORREF key, std::uint32_t* out, std::size_t outStride);
