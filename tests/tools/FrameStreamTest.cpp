// velmora-render --fps: frames on a constant clock, as PNGs or as a raw BGRA stream.
#include "RenderRun.h"

#include <QImage>
#include <gtest/gtest.h>

namespace {

// Renders one short script at a constant frame rate and holds two outputs against each other: PNG
// files in a folder and raw pixels on standard output. The PNG frames are the reference, and
// Differing compares a stream frame with the PNG of the same index, pixel by pixel. The same
// comparison serves after a round trip through ffmpeg, then without the colour under alpha 0. The
// last test covers arguments that must be refused.
class FrameStreamTest : public RenderFixture {};

// Two different pages with a wait between them, so a run contains both repeated and changed
// frames.
const char kScript[] = ".bc(000000)\r\n.tc(FFFFFF)\r\n.tp(1)\r\n.fs(0,24)\r\nA\r\n.ws(500)\r\n.cl\r\nB\r\n";
constexpr int kW = 64;
constexpr int kH = 32;
// 64 × 32 × 4 = 8192 bytes; frames follow each other in the stream without headers or row padding.
constexpr std::size_t kFrameBytes = kW * kH * 4;

enum class Clear { ColourCounts, ColourIgnored };

// The pixels of frame i of a BGRA stream (straight alpha) that differ from the PNG frame. A codec
// may keep any colour under alpha 0: ColourIgnored compares only alpha there.
int Differing(const std::string& bgra, std::size_t i, const std::string& pngPath, Clear clear, int* partial = nullptr)
{
    // ARGB32 holds straight alpha, as the stream does, so the channels can be compared directly.
    const QImage png = QImage(QString::fromStdString(pngPath)).convertToFormat(QImage::Format_ARGB32);
    int differing = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            // Frame 1, pixel (2, 1) starts at 8192 + (64 + 2) × 4 = 8456. Unsigned bytes are
            // needed, as values above 127 could otherwise turn negative.
            const auto* p = reinterpret_cast<const unsigned char*>(bgra.data() + i * kFrameBytes + (y * kW + x) * 4);
            const QRgb c = png.pixel(x, y);
            const bool colour = clear == Clear::ColourCounts || qAlpha(c) != 0;
            // Bytes lie in the order blue, green, red, alpha. A pixel adds at most 1, however many
            // of its channels differ.
            differing += p[3] != qAlpha(c) || (colour && (p[0] != qBlue(c) || p[1] != qGreen(c) || p[2] != qRed(c)));
            // Adds to the caller's counter without resetting it, so one counter can run over
            // several frames.
            if (partial)
                *partial += qAlpha(c) != 0 && qAlpha(c) != 255;
        }
    return differing;
}

TEST_F(FrameStreamTest, PngFramesComeAtTheRateAndRepeatUnchangedPages)
{
    const std::string out = OutDir("png");
    const RunResult run = Render("--fps 10 --size 64x32 --out " + out + " " + Script(kScript));
    ASSERT_EQ(run.status, 0) << run.err;
    // A at 100 ms, B at 600 ms (the wait's last tick): frames at 0, 100, ..., 600.
    const std::vector<std::string> frames = Frames(out);
    // 600 / 100 + 1: the frame at time 0 counts too.
    ASSERT_EQ(frames.size(), 7u);
    EXPECT_EQ(frames.front(), "0001-00000000.png");
    EXPECT_EQ(frames.back(), "0007-00000600.png");
    const QImage a1(QString::fromStdString(out + "/0002-00000100.png"));
    const QImage a2(QString::fromStdString(out + "/0005-00000400.png"));
    const QImage b(QString::fromStdString(out + "/0007-00000600.png"));
    EXPECT_EQ(a1, a2) << "an unchanged page repeats";
    EXPECT_NE(a1, b);
}

TEST_F(FrameStreamTest, RawStreamIsThePngFramesInStraightBgra)
{
    const std::string out = OutDir("png");
    ASSERT_EQ(Render("--fps 10 --size 64x32 --out " + out + " " + Script(kScript)).status, 0);
    const RunResult raw = Render("--fps 10 --size 64x32 --out - " + Script(kScript));
    ASSERT_EQ(raw.status, 0) << raw.err;
    const std::vector<std::string> frames = Frames(out);
    // Must come before the comparison: it proves the number of frames and keeps Differing from
    // reading past the end of the stream.
    ASSERT_EQ(raw.out.size(), frames.size() * kFrameBytes);
    for (std::size_t i = 0; i < frames.size(); ++i)
        EXPECT_EQ(Differing(raw.out, i, out + "/" + frames[i], Clear::ColourCounts), 0) << frames[i];
}

TEST_F(FrameStreamTest, FfmpegMakesAVideoWhoseAlphaIsThePngFrames)
{
    // The README's line: the raw stream into ffmpeg, with a codec that keeps alpha.
    ASSERT_EQ(std::system("command -v ffmpeg >/dev/null"), 0) << "ffmpeg is missing (scripts/setup installs it)";
    const std::string out = OutDir("png");
    ASSERT_EQ(Render("--fps 30 --size 64x32 --out " + out + " " + Script(kScript)).status, 0);
    const std::string video = dir + "/captions.mov";
    // Raw video carries no description of itself, so ffmpeg's -s, -r and -pix_fmt must agree with
    // the renderer's --size, --fps and byte order.
    const std::string encode = "'" VELMORA_RENDER "' --fps 30 --size 64x32 --out - '" + Script(kScript) +
                               "' | ffmpeg -nostdin -hide_banner -loglevel error -f rawvideo -pix_fmt bgra -s 64x32 -r 30 "
                               "-i - -c:v qtrle '" + video + "' 2>'" + dir + "/ffmpeg.txt'";
    ASSERT_EQ(std::system(encode.c_str()), 0) << "see " << dir << "/ffmpeg.txt";
    // Decodes the video to the same BGRA layout, so Differing can read it like the renderer's own
    // stream.
    const RunResult decoded = RunRender("-nostdin -hide_banner -loglevel error -i '" + video + "' -f rawvideo -pix_fmt bgra -",
                                        dir + "/ffmpeg-decode.txt", "ffmpeg");
    ASSERT_EQ(decoded.status, 0) << decoded.err;

    const std::vector<std::string> frames = Frames(out);
    ASSERT_GT(frames.size(), 10u);
    ASSERT_EQ(decoded.out.size(), frames.size() * kFrameBytes) << "one video frame per PNG frame";
    // Summed over all frames; if it stayed 0, the video would only have shown that fully clear and
    // fully opaque pixels survive.
    int partial = 0;
    for (std::size_t i = 0; i < frames.size(); ++i)
        EXPECT_EQ(Differing(decoded.out, i, out + "/" + frames[i], Clear::ColourIgnored, &partial), 0) << frames[i];
    EXPECT_GT(partial, 0) << "the frames should have soft edges for the alpha to be tested on";
}

TEST_F(FrameStreamTest, RawStreamRefusesWhatWouldMixWithIt)
{
    // The stream without a rate, the stream together with a trace, and the rates 0 and 241.
    for (const char* args : {"--out - ", "--fps 30 --out - --trace ", "--fps 0 ", "--fps 241 "}) {
        const RunResult run = Render(std::string(args) + Script(kScript));
        EXPECT_EQ(run.status, 2) << args;
        // Nothing may be written before the refusal, since a reader of the stream would take any
        // byte for pixels.
        EXPECT_TRUE(run.out.empty()) << args;
    }
}

} // namespace
