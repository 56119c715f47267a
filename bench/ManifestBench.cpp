// Reading the whole manifest, which an index rebuild holds in memory at once.
#include "SyntheticArchive.h"
#include "core/archive/ManifestLog.h"
#include "core/platform/TempDir.h"

#include <benchmark/benchmark.h>

namespace {

void BM_manifestReadAll(benchmark::State& state) {
    dunmere::platform::ScopedDirectory dir(dunmere::platform::makePrivateDirectory("dunmere-bench-"));
    // Written once, before the timed loop, so just the reading is measured.
    dunmere::bench::writeSyntheticManifest(dir.path(), state.range(0));
    std::size_t records = 0;
    for (auto _ : state) {
        const auto lists = dunmere::ManifestLog::readAll(dir.path());
        // Reset for each pass, or the sum would grow with the iterations and fail the check below.
        records = 0;
        for (const auto& list : lists) {
            records += list.size();
        }
        benchmark::DoNotOptimize(records);
    }
    // A reader that dropped lines would look fast, so a count other than the one requested marks
    // the result as an error.
    if (records != std::size_t(state.range(0))) {
        state.SkipWithError("the manifest did not read back every record");
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_manifestReadAll)->Arg(100'000)->Unit(benchmark::kMillisecond);

} // namespace
