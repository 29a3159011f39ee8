// Comparing a rendered frame with a stored one, tolerant of the noise a different FreeType or
// hinting leaves on glyph edges, strict about anything that moves or vanishes.
//
// A pixel differs when one of its channels (alpha included) is off by more than kTolerance.
// Two frames match when they have the same size and format, at most Budget() pixels differ, and
// the differing pixels are scattered: none has more than kMaxNeighbours differing neighbours.
// A line moved by two pixels or an outline left out changes whole edges and fails on both counts.
#pragma once

#include <QImage>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

struct FrameComparison {
    bool match = false;
    int differing = 0;     // pixels off by more than the tolerance
    int clustered = 0;     // of those, pixels with too many differing neighbours
    std::string why;       // empty when they match
};

class CFrameComparer {
public:
    static constexpr int kTolerance = 40;
    static constexpr int kMaxNeighbours = 2;

    static int Budget(const QImage& image) { return std::max(16, image.width() * image.height() / 2000); }

    static FrameComparison Compare(const QImage& expected, const QImage& actual)
    {
        FrameComparison result;
        if (expected.isNull() || actual.isNull()) {
            result.why = "a frame could not be read";
            return result;
        }
        if (expected.size() != actual.size()) {
            result.why = "sizes differ";
            return result;
        }
        if (expected.hasAlphaChannel() != actual.hasAlphaChannel()) {
            result.why = "one frame has alpha, the other not";
            return result;
        }
        const QImage a = expected.convertToFormat(QImage::Format_ARGB32);
        const QImage b = actual.convertToFormat(QImage::Format_ARGB32);
        const int w = a.width();
        const int h = a.height();
        std::vector<unsigned char> off(static_cast<std::size_t>(w) * h, 0);
        for (int y = 0; y < h; ++y) {
            const auto* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
            const auto* pb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
            for (int x = 0; x < w; ++x) {
                int worst = 0;
                for (int shift : {0, 8, 16, 24})
                    worst = std::max(worst, std::abs(static_cast<int>((pa[x] >> shift) & 0xFF) -
                                                     static_cast<int>((pb[x] >> shift) & 0xFF)));
                if (worst > kTolerance) {
                    off[static_cast<std::size_t>(y) * w + x] = 1;
                    ++result.differing;
                }
            }
        }
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                if (!off[static_cast<std::size_t>(y) * w + x])
                    continue;
                int neighbours = 0;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int nx = x + dx;
                        const int ny = y + dy;
                        if ((dx || dy) && nx >= 0 && ny >= 0 && nx < w && ny < h)
                            neighbours += off[static_cast<std::size_t>(ny) * w + nx];
                    }
                if (neighbours > kMaxNeighbours)
                    ++result.clustered;
            }
        if (result.differing > Budget(a))
            result.why = std::to_string(result.differing) + " pixels differ (budget " + std::to_string(Budget(a)) + ")";
        else if (result.clustered > 0)
            result.why = std::to_string(result.clustered) + " differing pixels lie in clusters";
        result.match = result.why.empty();
        return result;
    }
};
