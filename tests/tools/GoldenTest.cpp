// The small examples rendered by velmora-render, frame by frame, against the pictures stored in
// golden/. VELMORA_UPDATE_GOLDENS=1 writes the renders there instead (tests/tools/update-goldens).
#include "ImageCompare.h"
#include "RenderRun.h"

#include <QFile>
#include <QImage>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Renders example scripts and compares their frames with stored pictures through CFrameComparer.
// The first test makes that comparison, or replaces the stored pictures when an update is asked
// for. The others test the comparer itself, starting from the stored pictures: moved text and
// missing outlines must fail, while scattered noise within the budget must pass. Loosening the
// comparer to get the first test through can therefore break the others.
const char* const kExamples[] = {"horizontal", "vertical-ruby", "outline-hatch", "transparent"};
// The stored pictures have this size too, so a change here calls for new ones.
const char* const kSize = "320x240";

std::string GoldenDir(const std::string& example) { return std::string(GOLDEN_DIR) + "/" + example; }

// Gives a null image when the file cannot be read, which is why tests that alter a stored picture
// check isNull() first.
QImage Load(const std::string& path) { return QImage(QString::fromStdString(path)); }

std::string ReadFile(const std::string& path)
{
    // Binary mode keeps line ends and text bytes as they are, so an edited script differs from the
    // example only where it was edited.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The image moved by (dx, dy) within its frame; uncovered pixels repeat the nearest edge.
QImage Shifted(const QImage& image, int dx, int dy, int rows)
{
    QImage out = image.convertToFormat(QImage::Format_ARGB32);
    // A separate copy to read from: moving within one image would pick up pixels that had already
    // been overwritten.
    const QImage in = out.copy();
    // Only the first rows are moved; those below keep their pixels.
    for (int y = 0; y < rows && y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x) {
            // With dx = 2, column 5 takes column 3, while columns 0 and 1 would fall outside and
            // take column 0. A positive dy moves the picture down in the same way.
            const int sx = std::clamp(x - dx, 0, in.width() - 1);
            const int sy = std::clamp(y - dy, 0, in.height() - 1);
            out.setPixel(x, y, in.pixel(sx, sy));
        }
    return out;
}

class GoldenFixture : public RenderFixture {
protected:
    // Renders a script into a fresh folder of its own; returns that folder.
    std::string RenderExample(const std::string& script, const std::string& name)
    {
        const std::string out = OutDir(name);
        const RunResult run = Render(std::string("--size ") + kSize + " --out " + out + " '" + script + "'");
        // Does not stop the caller, which finds out from the folder's list of frames whether there
        // is anything to compare.
        EXPECT_EQ(run.status, 0) << run.err;
        return out;
    }
};

} // namespace

using Golden = GoldenFixture;

TEST_F(Golden, ExamplesRenderAsStored)
{
    // Only the presence of the variable counts; any value, even 0, switches to updating.
    const bool update = std::getenv("VELMORA_UPDATE_GOLDENS") != nullptr;
    for (const std::string example : kExamples) {
        const std::string out = RenderExample(std::string(EXAMPLES_DIR) + "/" + example + ".txt", example);
        const std::vector<std::string> frames = Frames(out);
        ASSERT_FALSE(frames.empty()) << example;
        if (update) {
            QDir golden(QString::fromStdString(GoldenDir(example)));
            // Clears the folder first, so frames that are no longer rendered disappear.
            // QFile::copy also refuses to overwrite an existing file.
            golden.removeRecursively();
            QDir().mkpath(golden.path());
            for (const std::string& frame : frames)
                ASSERT_TRUE(QFile::copy(QString::fromStdString(out + "/" + frame),
                                        golden.filePath(QString::fromStdString(frame))));
            continue;
        }
        // Compares the file names first, so a missing or extra frame stops the test before any
        // picture is loaded.
        ASSERT_EQ(frames, Frames(GoldenDir(example))) << example << ": other frames than stored";
        for (const std::string& frame : frames) {
            const FrameComparison c =
                CFrameComparer::Compare(Load(GoldenDir(example) + "/" + frame), Load(out + "/" + frame));
            EXPECT_TRUE(c.match) << example << "/" << frame << ": " << c.why;
        }
    }
    // Reports an update run as skipped, since it compared nothing and should not look like a pass.
    if (update)
        GTEST_SKIP() << "goldens written to " << GOLDEN_DIR << "; look at them before committing";
}

TEST_F(Golden, AMovedLineFails)
{
    for (const std::string example : {"horizontal", "outline-hatch", "transparent"}) {
        // Takes the first stored frame; at() throws if there is none.
        const std::string frame = Frames(GoldenDir(example)).at(0);
        const QImage golden = Load(GoldenDir(example) + "/" + frame);
        ASSERT_FALSE(golden.isNull()) << example;
        // The whole picture, and only the top third (the first line), two pixels off.
        for (const QImage& moved : {Shifted(golden, 2, 0, golden.height()), Shifted(golden, 0, 2, golden.height()),
                                    Shifted(golden, 2, 0, golden.height() / 3), Shifted(golden, 0, -2, golden.height() / 3)}) {
            // Each moved copy must fail by itself. At 240 rows the top third is 80 rows, so the
            // comparer must also notice a shift in a small part of the picture.
            const FrameComparison c = CFrameComparer::Compare(golden, moved);
            EXPECT_FALSE(c.match) << example << ": " << c.differing << " differing, " << c.clustered << " clustered";
        }
    }
}

TEST_F(Golden, ARenderWithoutOutlineFails)
{
    for (const std::string example : {"outline-hatch", "transparent", "vertical-ruby"}) {
        std::string script = ReadFile(std::string(EXAMPLES_DIR) + "/" + example + ".txt");
        // Replaces everything from .ol( to the next closing parenthesis: for .ol(2,3) found at 10,
        // the parenthesis is at 17 and 8 characters go. Searching on from at + 1 steps past the
        // .ol(0) just written, which would otherwise be found for ever.
        for (std::size_t at = script.find(".ol("); at != std::string::npos; at = script.find(".ol(", at + 1))
            script.replace(at, script.find(')', at) - at + 1, ".ol(0)");
        const std::string out = RenderExample(Script(script, example + ".txt"), example);
        const std::vector<std::string> frames = Frames(out);
        // The edit must leave the list of frames alone, so that the mismatch expected below comes
        // from the pixels.
        ASSERT_EQ(frames, Frames(GoldenDir(example))) << example;
        const FrameComparison c =
            CFrameComparer::Compare(Load(GoldenDir(example) + "/" + frames[0]), Load(out + "/" + frames[0]));
        EXPECT_FALSE(c.match) << example << ": " << c.differing << " differing, " << c.clustered << " clustered";
    }
}

TEST_F(Golden, EdgeNoiseIsTolerated)
{
    const std::string frame = Frames(GoldenDir("outline-hatch")).at(0);
    const QImage golden = Load(GoldenDir("outline-hatch") + "/" + frame).convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(golden.isNull());

    // Every channel of every pixel a little off, and a budget's worth of single pixels far off,
    // each on its own: what another hinting does to glyph edges.
    QImage noisy = golden.copy();
    for (int y = 0; y < noisy.height(); ++y)
        for (int x = 0; x < noisy.width(); ++x) {
            const QRgb p = noisy.pixel(x, y);
            // For example, pixel (1, 1) gives 20 - 40 = -20. Neighbours get different offsets, so
            // this is no even change of brightness.
            const int d = ((x * 7 + y * 13) % 81) - 40; // -40 … 40
            // Clamping keeps a channel within its byte: 250 + 40 becomes 255 and does not spill
            // into the next channel.
            auto ch = [d](int v) { return std::clamp(v + d, 0, 255); };
            noisy.setPixel(x, y, qRgba(ch(qRed(p)), ch(qGreen(p)), ch(qBlue(p)), qAlpha(p)));
        }
    // Asked of the comparer for this picture, so the test follows if the allowance changes.
    const int budget = CFrameComparer::Budget(golden);
    int placed = 0;
    // The points lie 11 columns and 9 rows apart, so no two touch and they cannot count as a
    // cluster. Both loops stop once the budget is used up.
    for (int y = 2; y < noisy.height() && placed < budget; y += 9)
        for (int x = 3; x < noisy.width() && placed < budget; x += 11, ++placed)
            noisy.setPixel(x, y, noisy.pixel(x, y) ^ 0x00FFFFFFu);
    // Fails if the grid has too few points; a 320x240 picture offers 29 × 27 = 783.
    ASSERT_EQ(placed, budget);
    const FrameComparison tolerated = CFrameComparer::Compare(golden, noisy);
    EXPECT_TRUE(tolerated.match) << tolerated.why;
    // Exactly the inverted pixels count, so offsets of up to 40 per channel must not be counted as
    // differing.
    EXPECT_EQ(tolerated.differing, budget);

    // One more far-off pixel is over the budget; three touching ones are a cluster.
    QImage over = noisy.copy();
    // The grid starts at (3, 2), so this pixel is a new one and touches none of the others. The
    // XOR inverts the colour and leaves alpha alone.
    over.setPixel(1, 1, over.pixel(1, 1) ^ 0x00FFFFFFu);
    EXPECT_FALSE(CFrameComparer::Compare(golden, over).match);
    // Starts from the clean picture, so the block of 3 × 2 pixels is the only difference and the
    // failure can be put down to it.
    QImage blob = golden.copy();
    for (int x = 100; x < 103; ++x)
        for (int y = 100; y < 102; ++y)
            blob.setPixel(x, y, blob.pixel(x, y) ^ 0x00FFFFFFu);
    const FrameComparison clustered = CFrameComparer::Compare(golden, blob);
    EXPECT_FALSE(clustered.match);
    EXPECT_GT(clustered.clustered, 0);
}
