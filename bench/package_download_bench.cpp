// download_package from a loopback server against `curl -o /dev/null` from
// the same server, in one run, over plain http and over https (test CA made
// by openssl). ours_* report the process's peak memory over the package size.
// NUVOL_BENCH_PACKAGE_MB sets the package size (default 256).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include "bench/bench_package.hpp"
#include "platform/url/url.hpp"
#include "tests/fixtures/https_fixture.hpp"
#include "updater/package_download.hpp"

namespace {

using namespace nuvol::bench;
using nuvol::testing::FixtureServer;

struct Servers {
    BenchFolder dir;
    std::size_t size = package_megabytes() << 20;
    long baseline_rss_kb = 0;
    std::optional<nuvol::testing::TrustTestCa> trust;
    std::optional<FixtureServer> plain, tls;

    Servers() {
        write_package_file(dir.file("pkg"), size);
        trust.emplace();
        const nlohmann::json routes = {{"/pkg", {{"body_file", dir.file("pkg")}}}};
        plain.emplace(routes, FixtureServer::Cert::plain_http);
        tls.emplace(routes, FixtureServer::Cert::trusted);
        baseline_rss_kb = peak_rss_kb();
    }

    static long peak_rss_kb() {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return usage.ru_maxrss;
    }
};

Servers& servers() {
    static Servers s;
    return s;
}

void ours(benchmark::State& state, bool https) {
    Servers& s = servers();
    nuvol::UpdateOffer offer;
    offer.download_url = *nuvol::parse_url((https ? *s.tls : *s.plain).url("/pkg"));
    for (auto _ : state) {
        auto bytes = nuvol::download_package(offer, {}, {});
        if (!bytes || bytes->size() != s.size) {
            state.SkipWithError(bytes ? "short package" : bytes.error().text().c_str());
            break;
        }
        benchmark::DoNotOptimize(bytes->data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.size));
    state.counters["peak_memory_over_package"] =
        static_cast<double>(Servers::peak_rss_kb() - s.baseline_rss_kb) * 1024.0 /
        static_cast<double>(s.size);
}

void curl(benchmark::State& state, bool https) {
    Servers& s = servers();
    const std::string command =
        "curl -sSf -o /dev/null " +
        (https ? "--cacert " + nuvol::testing::test_pki().ca_cert + " " + s.tls->url("/pkg")
               : s.plain->url("/pkg"));
    for (auto _ : state) {
        run_quietly(command);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.size));
}

void ours_http(benchmark::State& state) {
    ours(state, false);
}
void curl_http(benchmark::State& state) {
    curl(state, false);
}
void ours_https(benchmark::State& state) {
    ours(state, true);
}
void curl_https(benchmark::State& state) {
    curl(state, true);
}

}  // namespace

BENCHMARK(ours_http)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);
BENCHMARK(curl_http)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);
BENCHMARK(ours_https)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);
BENCHMARK(curl_https)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);
