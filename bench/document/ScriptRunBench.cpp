// Loading and running a script must cost the same per line whatever its length: the queue is
// consumed from its head, so a quadratic queue would show here as a growing time per line.
#include "Clock.h"
#include "ColorTable.h"
#include "Profile.h"
#include "TelopDoc.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

std::string MakeScript(int lines)
{
    const std::string path = "/tmp/velmora-bench-" + std::to_string(getpid()) + "-" + std::to_string(lines) + ".txt";
    std::ofstream out(path, std::ios::binary);
    for (int i = 0; i < lines; ++i) {
        if (i % 10 == 0)
            out << ".tc(" << ((i / 10) % 2 ? "Red" : "ffffff") << ")\r\n";
        else
            out << "caption line number " << i << " \x82\xA0\x82\xA2\x82\xA4\r\n";
    }
    return path;
}

void BM_LoadAndRunScript(benchmark::State& state)
{
    const int lines = static_cast<int>(state.range(0));
    const std::string path = MakeScript(lines);
    CProfile profile("/tmp/velmora-bench-unused.ini");
    CVirtualClock clock;
    for (auto _ : state) {
        CTelopDoc doc(profile, clock);
        doc.OpenDocumentFile(path);
        doc.RunEngine();
        benchmark::DoNotOptimize(doc.m_displayList.GetSize());
    }
    std::remove(path.c_str());
    state.SetItemsProcessed(state.iterations() * lines);
    state.counters["ns_per_line"] =
        benchmark::Counter(static_cast<double>(lines) * 1e-9, benchmark::Counter::kIsIterationInvariantRate |
                                                                  benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK(BM_LoadAndRunScript)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
