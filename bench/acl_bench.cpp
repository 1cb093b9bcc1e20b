// Building the whole permission catalogue (13 manifests, 379 permissions) and
// the access authority over it, as every start of the program does.
#include <benchmark/benchmark.h>

#include <utility>

#include "context/permissions.hpp"
#include "platform/acl/acl.hpp"

namespace {

// Times only the catalogue build. DoNotOptimize keeps the returned table from being dropped as
// unused.
void BM_BuildManifestTable(benchmark::State& state) {
    for (auto _ : state) {
        nuvol::ManifestTable table = nuvol::build_manifest_table();
        benchmark::DoNotOptimize(table);
    }
}
BENCHMARK(BM_BuildManifestTable)->Unit(benchmark::kMicrosecond);

// Times the catalogue build plus make_access_authority over it with an empty ResolvedGrants. The
// difference from the previous benchmark is the authority's own cost.
void BM_BuildAccessAuthority(benchmark::State& state) {
    for (auto _ : state) {
        nuvol::AccessAuthority authority =
            nuvol::make_access_authority(nuvol::build_manifest_table(), nuvol::ResolvedGrants{});
        benchmark::DoNotOptimize(authority);
    }
}
BENCHMARK(BM_BuildAccessAuthority)->Unit(benchmark::kMicrosecond);

void BM_ResolveRefusal(benchmark::State& state) {
    // The authority is built once, outside the timed loop, so each iteration measures a single
    // resolve call.
    const nuvol::AccessAuthority authority =
        nuvol::make_access_authority(nuvol::build_manifest_table(), nuvol::ResolvedGrants{});
    const nuvol::CommandRequest request{"plugin:opener|open_url", "main",
                                        "https://app.nuvol.example", false};
    for (auto _ : state) {
        nuvol::Status status = authority.resolve(request);
        benchmark::DoNotOptimize(status);
    }
}
BENCHMARK(BM_ResolveRefusal);

}  // namespace
