// A frame of the page written as a PNG file, with libpng and no toolkit, so that the headless
// renderer loads no GUI library.
//
// Pixels come as 32-bit words 0xAARRGGBB, `width` per row, rows `stride` bytes apart. An opaque
// frame ignores the top byte and is stored as 8-bit RGB. A frame with alpha comes premultiplied
// (as the window composites it) and is stored as 8-bit RGBA with straight alpha, which is what
// PNG holds: each channel is divided back by its alpha, rounded to nearest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

enum class FrameAlpha { Opaque, Premultiplied };

// False when the file cannot be made or written; no partial file is left then.
bool WritePngFile(const std::string& path, const std::uint32_t* pixels, int width, int height, std::size_t stride,
                  FrameAlpha alpha);

// Premultiplied 0xAARRGGBB to straight alpha. Multiplying again (rounded) gives the same pixel.
std::uint32_t Unpremultiply(std::uint32_t pixel);
