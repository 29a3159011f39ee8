#include "OverlayPage.h"

#include "KeyedAlpha.h"
#include "RgbBuffer.h"
#include "RunDeflate.h"

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <vector>

QByteArray OverlayPageHtml()
{
    // The page keeps two images and swaps them only once the new one is decoded, so a change never
    // shows an empty frame. On the root, for whoever watches the source: data-page says which page
    // is on screen, data-received-at, data-loaded-at and data-shown-at when its bytes came, when
    // its image had loaded and the animation frame that showed it (milliseconds of the wall
    // clock), data-connected whether the feed is up.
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
// The picture goes in as a data: URL, which the page's own process loads; a blob: URL is fetched
// through the browser's process and took a frame or more longer to show.
function dataUrl(buffer) {
  const bytes = new Uint8Array(buffer);
  if (bytes.toBase64) return "data:image/png;base64," + bytes.toBase64();
  let text = "";
  for (let i = 0; i < bytes.length; i += 0x8000)
    text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
  return "data:image/png;base64," + btoa(text);
}
function show(meta, png) {
  const back = images[1 - front];
  const receivedAt = Date.now();
  const url = dataUrl(png);
  back.onload = () => {
    const loadedAt = Date.now();
    back.classList.add("shown");
    images[front].classList.remove("shown");
    front = 1 - front;
    requestAnimationFrame(() => {
      const root = document.documentElement.dataset;
      root.page = meta.page;
      root.receivedAt = receivedAt;
      root.loadedAt = loadedAt;
      root.shownAt = Date.now();
    });
  };
  back.src = url;
}
function connect() {
  const ws = new WebSocket((location.protocol === "https:" ? "wss://" : "ws://") + location.host + "/overlay/ws");
  ws.binaryType = "arraybuffer";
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

void PageImage(const CRgbBuffer& buffer, bool transparent, COLORREF key, QImage& image)
{
    if (image.size() != QSize(buffer.Width(), buffer.Height()) || image.format() != QImage::Format_ARGB32_Premultiplied)
        image = QImage(buffer.Width(), buffer.Height(), QImage::Format_ARGB32_Premultiplied);
    if (!transparent) {
        // Opaque: the buffer's top byte is not alpha, so it is set rather than trusted.
        const std::uint32_t* pixels = buffer.Pixels();
        for (int y = 0; y < buffer.Height(); ++y) {
            const std::uint32_t* in = pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(buffer.Width());
            auto* out = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
            for (int x = 0; x < buffer.Width(); ++x)
                out[x] = in[x] | 0xFF000000u;
        }
        return;
    }
    BuildKeyedAlpha(buffer, key, reinterpret_cast<std::uint32_t*>(image.bits()),
                    static_cast<std::size_t>(image.bytesPerLine()));
}

namespace {

void PutU32(unsigned char* at, std::uint32_t v)
{
    at[0] = static_cast<unsigned char>(v >> 24);
    at[1] = static_cast<unsigned char>(v >> 16);
    at[2] = static_cast<unsigned char>(v >> 8);
    at[3] = static_cast<unsigned char>(v);
}

// A chunk's type and data lie at `at` + 4 within out, its length field before them; the CRC follows.
void CloseChunk(QByteArray& out, qsizetype at, std::size_t dataLength)
{
    auto* p = reinterpret_cast<unsigned char*>(out.data()) + at;
    PutU32(p, static_cast<std::uint32_t>(dataLength));
    unsigned char crc[4];
    PutU32(crc, static_cast<std::uint32_t>(crc32(0, p + 4, static_cast<uInt>(dataLength + 4))));
    out.append(reinterpret_cast<const char*>(crc), 4);
}

// 255 * 65536 / a, rounded: straight = (premultiplied * k + 32768) >> 16.
struct Unpremultiply {
    std::uint32_t k[256];
    Unpremultiply()
    {
        k[0] = 0;
        for (std::uint32_t a = 1; a < 256; ++a)
            k[a] = (255u * 65536u + a / 2) / a;
    }
};

std::uint8_t Straight(std::uint32_t channel, std::uint32_t k)
{
    const std::uint32_t v = (channel * k + 32768u) >> 16;
    return static_cast<std::uint8_t>(v > 255 ? 255 : v);
}

// One row of premultiplied ARGB as a PNG row of straight RGBA under the Sub filter: each byte less
// the same byte of the pixel before. Runs of one colour, and the transparent rest of a caption
// page, become runs of zeros.
void FilterRow(const std::uint32_t* in, int width, unsigned char* out)
{
    static const Unpremultiply table;
    *out++ = 1; // Sub
    std::uint8_t prev[4] = {0, 0, 0, 0};
    for (int x = 0; x < width; ++x) {
        const std::uint32_t p = in[x];
        const std::uint32_t a = p >> 24;
        std::uint8_t px[4];
        if (a == 255) {
            px[0] = static_cast<std::uint8_t>(p >> 16);
            px[1] = static_cast<std::uint8_t>(p >> 8);
            px[2] = static_cast<std::uint8_t>(p);
        } else if (a == 0) {
            px[0] = px[1] = px[2] = 0;
        } else {
            px[0] = Straight((p >> 16) & 0xFF, table.k[a]);
            px[1] = Straight((p >> 8) & 0xFF, table.k[a]);
            px[2] = Straight(p & 0xFF, table.k[a]);
        }
        px[3] = static_cast<std::uint8_t>(a);
        for (int c = 0; c < 4; ++c) {
            out[c] = static_cast<unsigned char>(px[c] - prev[c]);
            prev[c] = px[c];
        }
        out += 4;
    }
}

bool AllZero(const std::uint32_t* row, int width)
{
    std::uint32_t any = 0;
    for (int x = 0; x < width; ++x)
        any |= row[x];
    return any == 0;
}

} // namespace

QByteArray EncodePng(const QImage& image)
{
    if (image.isNull())
        return {};
    const QImage argb = image.format() == QImage::Format_ARGB32_Premultiplied
                            ? image
                            : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int width = argb.width(), height = argb.height();
    const std::size_t rowBytes = 1 + 4 * static_cast<std::size_t>(width);

    static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    QByteArray out;
    out.reserve(64 * 1024);
    out.append(reinterpret_cast<const char*>(kSignature), 8);
    unsigned char ihdr[4 + 4 + 13] = {0, 0, 0, 0, 'I', 'H', 'D', 'R'};
    PutU32(ihdr + 8, static_cast<std::uint32_t>(width));
    PutU32(ihdr + 12, static_cast<std::uint32_t>(height));
    ihdr[16] = 8; // bits per channel
    ihdr[17] = 6; // RGBA
    qsizetype chunk = out.size();
    out.append(reinterpret_cast<const char*>(ihdr), sizeof ihdr);
    CloseChunk(out, chunk, 13);

    chunk = out.size();
    out.append("\0\0\0\0IDAT", 8);
    const qsizetype data = out.size();
    {
        CRunDeflate deflate(out);
        std::vector<unsigned char> filtered(rowBytes);
        for (int y = 0; y < height; ++y) {
            const auto* row = reinterpret_cast<const std::uint32_t*>(argb.constScanLine(y));
            if (AllZero(row, width)) {
                deflate.Zeros(rowBytes); // no filter, and nothing to filter
            } else {
                FilterRow(row, width, filtered.data());
                deflate.Bytes(filtered.data(), rowBytes);
            }
        }
        deflate.Finish();
    }
    CloseChunk(out, chunk, static_cast<std::size_t>(out.size() - data));

    chunk = out.size();
    out.append("\0\0\0\0IEND", 8);
    CloseChunk(out, chunk, 0);
    return out;
}
