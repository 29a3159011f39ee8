#include "OverlayPage.h"

#include "KeyedAlpha.h"
#include "RgbBuffer.h"

#include <png.h>

#include <cstdint>

QByteArray OverlayPageHtml()
{
    // The page keeps two images and swaps them only once the new one is decoded, so a change never
    // shows an empty frame. data-page and data-shown-at on the root say which page is on screen
    // since when, data-connected whether the feed is up: for whoever watches the source.
    return QByteArrayLiteral(R"(<!DOCTYPE html>
<html lang="ja">
<head>
<meta charset="utf-8">
<title>Velmora overlay</title>
<style>
html, body { margin: 0; width: 100%; height: 100%; overflow: hidden; background: transparent; }
img { position: fixed; inset: 0; width: 100%; height: 100%; object-fit: contain; visibility: hidden; }
img.shown { visibility: visible; }
</style>
</head>
<body>
<img id="a" alt=""><img id="b" alt="">
<script>
"use strict";
const images = [document.getElementById("a"), document.getElementById("b")];
let front = 0, pending = null, retry = 250;
function show(meta, blob) {
  const back = images[1 - front];
  const url = URL.createObjectURL(blob);
  back.onload = () => {
    back.classList.add("shown");
    images[front].classList.remove("shown");
    if (images[front].src) URL.revokeObjectURL(images[front].src);
    front = 1 - front;
    requestAnimationFrame(() => {
      document.documentElement.dataset.page = meta.page;
      document.documentElement.dataset.shownAt = Date.now();
    });
  };
  back.src = url;
}
function connect() {
  const ws = new WebSocket((location.protocol === "https:" ? "wss://" : "ws://") + location.host + "/overlay/ws");
  ws.binaryType = "blob";
  ws.onopen = () => { retry = 250; document.documentElement.dataset.connected = "1"; };
  ws.onmessage = (e) => {
    if (typeof e.data === "string") { pending = JSON.parse(e.data); return; }
    if (pending) show(pending, e.data);
    pending = null;
  };
  ws.onclose = () => {
    document.documentElement.dataset.connected = "0";
    setTimeout(connect, retry);
    retry = Math.min(retry * 2, 2000);
  };
}
connect();
</script>
</body>
</html>
)");
}

QImage PageImage(const CRgbBuffer& buffer, bool transparent, COLORREF key)
{
    if (!transparent) {
        // Opaque: the buffer's top byte is not alpha, so it is set rather than trusted.
        return QImage(reinterpret_cast<const uchar*>(buffer.Pixels()), buffer.Width(), buffer.Height(),
                      buffer.Stride(), QImage::Format_RGB32)
            .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    QImage image(buffer.Width(), buffer.Height(), QImage::Format_ARGB32_Premultiplied);
    BuildKeyedAlpha(buffer, key, reinterpret_cast<std::uint32_t*>(image.bits()),
                    static_cast<std::size_t>(image.bytesPerLine()));
    return image;
}

namespace {

void AppendPng(png_structp png, png_bytep data, png_size_t length)
{
    static_cast<QByteArray*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data),
                                                          static_cast<qsizetype>(length));
}

void FlushNothing(png_structp) {}

// libpng reports errors by longjmp: nothing here has a destructor, and out lives in the caller.
bool WritePng(const QImage& rgba, QByteArray* out)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr)
        return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, out, AppendPng, FlushNothing);
    // No row filter and the fastest zlib level: a caption page is mostly runs of one colour, which
    // deflate finds without help, and trying every filter on every row costs several times more.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, static_cast<png_uint_32>(rgba.width()), static_cast<png_uint_32>(rgba.height()), 8,
                 PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_write_info(png, info);
    for (int y = 0; y < rgba.height(); ++y)
        png_write_row(png, rgba.constScanLine(y));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

QByteArray EncodePng(const QImage& image)
{
    if (image.isNull())
        return {};
    // Straight alpha, bytes in PNG order.
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    QByteArray bytes;
    bytes.reserve(64 * 1024);
    if (!WritePng(rgba, &bytes))
        return {};
    return bytes;
}
