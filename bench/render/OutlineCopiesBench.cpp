// The filled outline of a new 72 px caption piece (text never drawn before in this run, glyphs
// warm, no outline kept from an earlier piece): the outline drawn in one TextOutCopies call against one TextOut per copy, for outline
// widths 10 and 30, smooth and hard edges.
#include "CodePage.h"
#include "FreeTypeDC.h"
#include "NewText.h"
#include "TelopRenderer.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Times two ways of putting the same ring of text copies into one bitmap: a single call that takes
// the whole position list, and a loop with one call per position. Building a Page sets up the
// font, colour, edge mode, position list and warm glyphs before timing starts. Both loops then
// draw fresh pieces from the same fixed seed, so they meet the same sequence of texts.
struct Page {
    CFreeTypeDC dc{560, 160};
    std::vector<POINT> positions;
    CNewText text{99};

    Page(int outline, EdgeMode edge)
    {
        LOGFONT lf;
        lf.lfHeight = 72;
        const std::string face = cp932::FromUtf8(u8"ＭＳ ゴシック");
        std::memcpy(lf.lfFaceName, face.data(), face.size());
        dc.SelectObject(dc.CreateFontIndirect(lf));
        dc.SetEdgeMode(edge);
        // Copies overlap heavily, so the background mode must leave the pixels between strokes
        // alone, or each copy would paint over its neighbours.
        dc.SetBkMode(TRANSPARENT);
        dc.SetTextColor(RGB(0, 0, 128));
        // Radii run from the full width down to 2, all appended to one list: width 10 gives nine
        // rings, width 30 gives 29.
        for (int r = outline; r >= 2; --r)
            CTelopRenderer::AddOutlineRing(30 + outline, 30 + outline, r, positions);
        // Draws every character NewPiece can return, so first-time glyph work stays out of the
        // timed loops.
        for (const std::string& chars : CNewText::Pool(6))
            dc.TextOut(0, 0, chars.data(), static_cast<int>(chars.size()));
    }
    // Equal bounds leave no randomness in the length: always six characters, 12 bytes in code page
    // 932.
    std::string NewPiece() { return text.Line(6, 6); }
};

void Copies(benchmark::State& state, EdgeMode edge)
{
    Page page(static_cast<int>(state.range(0)), edge);
    for (auto _ : state) {
        // Dropping the kept outlines is setup for the next piece, so the clock stops around it.
        state.PauseTiming();
        page.dc.ForgetOutlines();
        state.ResumeTiming();
        const std::string piece = page.NewPiece();
        page.dc.TextOutCopies(piece.data(), static_cast<int>(piece.size()), page.positions.data(),
                              static_cast<int>(page.positions.size()));
        benchmark::DoNotOptimize(page.dc.Pixels());
    }
    state.counters["copies"] = static_cast<double>(page.positions.size());
}

// Walks the same position list in the same order as Copies, so the times compare piece for piece.
void EachCopy(benchmark::State& state, EdgeMode edge)
{
    Page page(static_cast<int>(state.range(0)), edge);
    for (auto _ : state) {
        const std::string piece = page.NewPiece();
        for (const POINT& p : page.positions)
            page.dc.TextOut(p.x, p.y, piece.data(), static_cast<int>(piece.size()));
        benchmark::DoNotOptimize(page.dc.Pixels());
    }
    state.counters["copies"] = static_cast<double>(page.positions.size());
}

void BM_FilledOutline_Copies(benchmark::State& state) { Copies(state, EdgeMode::Smooth); }
void BM_FilledOutline_TextOutEach(benchmark::State& state) { EachCopy(state, EdgeMode::Smooth); }
void BM_FilledOutlineHard_Copies(benchmark::State& state) { Copies(state, EdgeMode::Hard); }
void BM_FilledOutlineHard_TextOutEach(benchmark::State& state) { EachCopy(state, EdgeMode::Hard); }

} // namespace

BENCHMARK(BM_FilledOutline_Copies)->Arg(10)->Arg(30)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilledOutline_TextOutEach)->Arg(10)->Arg(30)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilledOutlineHard_Copies)->Arg(10)->Arg(30)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilledOutlineHard_TextOutEach)->Arg(10)->Arg(30)->Unit(benchmark::kMillisecond);
