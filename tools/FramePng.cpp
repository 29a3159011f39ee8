/*
 * Encodes 32-bit pixel rows into a PNG through libpng. WritePngFile owns the open file and the
 * scratch row, and deletes the file if a step after opening fails. Encode owns the libpng structs
 * and passes premultiplied rows through Unpremultiply, while opaque rows go to libpng straight
 * from the caller's memory.
 */
#include "FramePng.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <vector>

std::uint32_t Unpremultiply(std::uint32_t pixel)
{
    const std::uint32_t a = pixel >> 24;
    if (a == 255)
        return pixel;
    // No colour can be recovered at alpha 0, and the division below needs a non-zero alpha.
    if (a == 0)
        return 0;
    std::uint32_t out = a << 24;
    for (int shift = 0; shift <= 16; shift += 8) {
        const std::uint32_t c = (pixel >> shift) & 0xFF;
        // Adding a / 2 rounds to nearest: c = 64 at a = 128 gives (16320 + 64) / 128 = 128. A
        // channel above its alpha would pass 255 and spill into the next one, hence the clamp
        // below.
        const std::uint32_t straight = (c * 255 + a / 2) / a;
        out |= (straight > 255 ? 255 : straight) << shift;
    }
    return out;
}

namespace {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "pixels are handed to libpng as B, G, R, A bytes");

// libpng reports errors by longjmp to the setjmp in here; nothing with a destructor is made
// between the two, and what is made before is released after the jump.
bool Encode(std::FILE* file, const std::uint32_t* pixels, int width, int height, std::size_t stride,
            FrameAlpha alpha, std::vector<std::uint32_t>& row)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // Gives 0 when first called; a later libpng error lands here again with a non-zero value.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    const bool straight = alpha == FrameAlpha::Premultiplied;
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 straight ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // A word 0xAARRGGBB lies in memory as B, G, R, A (see the assertion below).
    png_set_bgr(png);
    // Source pixels take four bytes but an opaque file stores three, so libpng must skip the byte
    // after each B, G, R.
    if (!straight)
        png_set_filler(png, 0, PNG_FILLER_AFTER);
    const auto* bytes = reinterpret_cast<const unsigned char*>(pixels);
    for (int y = 0; y < height; ++y) {
        const auto* src = reinterpret_cast<const std::uint32_t*>(bytes + static_cast<std::size_t>(y) * stride);
        if (straight) {
            for (int x = 0; x < width; ++x)
                row[static_cast<std::size_t>(x)] = Unpremultiply(src[x]);
            src = row.data();
        }
        png_write_row(png, reinterpret_cast<png_const_bytep>(src));
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

bool WritePngFile(const std::string& path, const std::uint32_t* pixels, int width, int height, std::size_t stride,
                  FrameAlpha alpha)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    std::vector<std::uint32_t> row(alpha == FrameAlpha::Premultiplied ? static_cast<std::size_t>(width) : 0);
    bool ok = Encode(file, pixels, width, height, stride, alpha, row);
    ok = std::fflush(file) == 0 && !std::ferror(file) && ok;
    // The old result is tested last so that the file is closed even after a failed encode.
    ok = std::fclose(file) == 0 && ok;
    if (!ok)
        std::remove(path.c_str());
    return ok;
}
