// The index queries behind the media browser, the safe-to-delete report and the diagnostics report,
// at the size of a large archive. One media page must stay under 20 ms at any offset, the report
// under 1 s and the diagnostics under 2 s.
#include "SyntheticArchive.h"
#include "core/archive/CoverageReport.h"
#include "core/archive/Diagnostics.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <string>

namespace {

using dunmere::ArchiveIndexStore;
using dunmere::bench::SyntheticArchive;

// The app's page size.
constexpr std::int64_t kPage = 500;

// One archive for every benchmark of the program; DUNMERE_BENCH_ITEMS overrides its size.
SyntheticArchive& archive() {
    static SyntheticArchive instance([] {
        dunmere::bench::SyntheticArchiveOptions options;
        if (const char* items = std::getenv("DUNMERE_BENCH_ITEMS")) {
            options.items = std::max(1000LL, std::atoll(items));
        }
        return options;
    }());
    return instance;
}

enum Filter : std::int64_t { none, searchHit, searchMiss, oneChat };

ArchiveIndexStore::MediaFilter filterFor(std::int64_t which) {
    ArchiveIndexStore::MediaFilter filter;
    switch (which) {
    case searchHit:
        filter.searchText = SyntheticArchive::kSearchHit;
        break;
    case searchMiss:
        filter.searchText = SyntheticArchive::kSearchMiss;
        break;
    case oneChat:
        filter.conversationID = archive().typicalConversationID();
        break;
    default:
        break;
    }
    return filter;
}

const char* filterName(std::int64_t which) {
    switch (which) {
    case searchHit:
        return "search hit";
    case searchMiss:
        return "search miss";
    case oneChat:
        return "one chat";
    default:
        return "no filter";
    }
}

// Arguments: the filter and where the page starts, as a share of the archive in per mille.
void BM_fetchMediaItems(benchmark::State& state) {
    const auto filter = filterFor(state.range(0));
    const std::int64_t offset = archive().items() * state.range(1) / 1000;
    std::size_t rows = 0;
    for (auto _ : state) {
        rows = archive().index().fetchMediaItems(filter, kPage, offset).size();
        benchmark::DoNotOptimize(rows);
    }
    state.SetLabel(std::string(filterName(state.range(0))) + ", offset " + std::to_string(offset) + ", " +
                   std::to_string(rows) + " rows");
}
BENCHMARK(BM_fetchMediaItems)
    ->ArgNames({"filter", "offset_permille"})
    ->Args({none, 0})
    ->Args({none, 500})
    ->Args({none, 995})
    ->Args({searchHit, 0})
    ->Args({searchMiss, 0})
    ->Args({oneChat, 0})
    ->Unit(benchmark::kMillisecond);

void BM_countMediaItems(benchmark::State& state) {
    const auto filter = filterFor(state.range(0));
    std::int64_t count = 0;
    for (auto _ : state) {
        count = archive().index().countMediaItems(filter);
        benchmark::DoNotOptimize(count);
    }
    state.SetLabel(std::string(filterName(state.range(0))) + ", " + std::to_string(count) + " items");
}
BENCHMARK(BM_countMediaItems)
    ->ArgName("filter")
    ->Arg(none)
    ->Arg(searchHit)
    ->Arg(searchMiss)
    ->Arg(oneChat)
    ->Unit(benchmark::kMillisecond);

void BM_coverageCounts(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(archive().index().coverageCounts());
    }
}
BENCHMARK(BM_coverageCounts)->Unit(benchmark::kMillisecond);

void BM_totals(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(archive().index().totals());
    }
}
BENCHMARK(BM_totals)->Unit(benchmark::kMillisecond);

// The whole safe-to-delete report, as "report" builds it, without the process start and the printing.
void BM_coverageReport(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            dunmere::CoverageReport::build(archive().index(), false, dunmere::currentTime()));
    }
}
BENCHMARK(BM_coverageReport)->Unit(benchmark::kMillisecond);

// The whole diagnostics report (20 runs, 5,000 issues to scrub), without writing it.
void BM_diagnostics(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            dunmere::Diagnostics::build(archive().root(), "bench", dunmere::currentTime()));
    }
}
BENCHMARK(BM_diagnostics)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
