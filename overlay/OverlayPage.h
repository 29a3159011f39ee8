// What the overlay serves as pictures and pages.
#pragma once

#include "WinTypes.h"

#include <QByteArray>
#include <QImage>

class CRgbBuffer;

// The browser-source page: the live page on a transparent background, scaled to the source
// keeping its aspect, fed over the WebSocket /overlay/ws and reconnecting by itself.
QByteArray OverlayPageHtml();

// The picture of a page as the window shows it: keyed by the background colour (KeyedAlpha.h)
// while the page is transparent, opaque otherwise.
// Drawn into image, whose memory is used again when it has the size and is not shared.
void PageImage(const CRgbBuffer& buffer, bool transparent, COLORREF key, QImage& image);
// PNG bytes of an image, with its alpha; tuned for speed over size, since it is made once per
// changed page and read over loopback.
QByteArray EncodePng(const QImage& image);
