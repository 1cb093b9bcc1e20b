// download_package from a loopback server against `curl -o /dev/null` from
// the same server, in one run, over plain http and over https (test CA made
// by openssl), the two alternating download by download.
// NUVOL_BENCH_PACKAGE_MB sets the package size (default 256).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>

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

// One download with ours, then one with curl, in every iteration, so that the
// load of a shared machine falls on both alike; the counters give both
// throughputs, their ratio and our peak memory over the package size.
void side_by_side(benchmark::State& state, bool https) {
    Servers& s = servers();
    const FixtureServer& server = https ? *s.tls : *s.plain;
    nuvol::UpdateOffer offer;
    offer.download_url = *nuvol::parse_url(server.url("/pkg"));
    const std::string command =
        "curl -sSf -o /dev/null " +
        (https ? "--cacert " + nuvol::testing::test_pki().ca_cert + " " : std::string()) +
        server.url("/pkg");
    double ours_seconds = 0;
    double curl_seconds = 0;
    long peak_kb = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        {
            auto bytes = nuvol::download_package(offer, {}, {});
            if (!bytes || bytes->size() != s.size) {
                state.SkipWithError(bytes ? "short package" : bytes.error().text().c_str());
                break;
            }
            benchmark::DoNotOptimize(bytes->data());
            peak_kb = Servers::peak_rss_kb();
        }
        const auto middle = std::chrono::steady_clock::now();
        run_quietly(command);
        const auto end = std::chrono::steady_clock::now();
        ours_seconds += std::chrono::duration<double>(middle - start).count();
        curl_seconds += std::chrono::duration<double>(end - middle).count();
    }
    const double megabytes = static_cast<double>(state.iterations() * s.size) / (1 << 20);
    state.counters["ours_MBps"] = megabytes / ours_seconds;
    state.counters["curl_MBps"] = megabytes / curl_seconds;
    state.counters["ratio"] = curl_seconds / ours_seconds;
    state.counters["peak_memory_over_package"] =
        static_cast<double>(peak_kb - s.baseline_rss_kb) * 1024.0 / static_cast<double>(s.size);
}

void download_http(benchmark::State& state) {
    side_by_side(state, false);
}
void download_https(benchmark::State& state) {
    side_by_side(state, true);
}

}  // namespace

BENCHMARK(download_http)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(download_https)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
