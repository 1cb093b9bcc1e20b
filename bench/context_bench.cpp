// Goal: the whole context, all 13 manifests and their permissions included,
// in under 200 microseconds.
#include <benchmark/benchmark.h>

#include "context/app_context_builder.hpp"
#include "context/permissions.hpp"
#include "context/window_icon.hpp"

namespace {

void BM_BuildAppContext(benchmark::State& state) {
    for (auto _ : state) {
        nuvol::AppContext context = nuvol::build_app_context(nuvol::empty_embedded_asset_set());
        benchmark::DoNotOptimize(context);
    }
}
BENCHMARK(BM_BuildAppContext)->Unit(benchmark::kMicrosecond);

// The two largest parts on their own.
void BM_BuildManifestTable(benchmark::State& state) {
    for (auto _ : state) {
        auto table = nuvol::build_manifest_table();
        benchmark::DoNotOptimize(table);
    }
}
BENCHMARK(BM_BuildManifestTable)->Unit(benchmark::kMicrosecond);

void BM_LoadDefaultWindowIcon(benchmark::State& state) {
    for (auto _ : state) {
        auto icon = nuvol::load_default_window_icon(32, 32);
        benchmark::DoNotOptimize(icon);
    }
}
BENCHMARK(BM_LoadDefaultWindowIcon)->Unit(benchmark::kMicrosecond);

}  // namespace
