// Parsing speed over the inputs of the URL conformance data: each round parses
// every entry's base (when it has one) and then its input against that base.
// NUVOL_URL_BENCH_ROUNDS fixes the number of rounds (scripts/bench-url uses it
// to give this and Node the same count).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/url/url.hpp"
#include "tests/url/url_test_data.hpp"

namespace {

struct Entry {
    std::string input;
    std::optional<std::string> base;
};

const std::vector<Entry>& entries() {
    static const std::vector<Entry> list = [] {
        std::vector<Entry> out;
        for (const auto& item : nuvol::url_test::load_url_test_data(NUVOL_SOURCE_DIR)) {
            if (!item.is_object())
                continue;
            Entry entry{item.at("input").get<std::string>(), std::nullopt};
            if (item.contains("base") && item.at("base").is_string()) {
                entry.base = item.at("base").get<std::string>();
            }
            out.push_back(std::move(entry));
        }
        return out;
    }();
    return list;
}

template <bool WithHref>
void parse_all(benchmark::State& state) {
    const auto& list = entries();
    std::size_t bytes = 0;
    for (const Entry& e : list)
        bytes += e.input.size() + (e.base ? e.base->size() : 0);
    for (auto _ : state) {
        for (const Entry& e : list) {
            if (e.base) {
                auto base = nuvol::parse_url(*e.base);
                if (!base)
                    continue;
                auto url = nuvol::parse_url(e.input, &*base);
                if (WithHref && url)
                    benchmark::DoNotOptimize(url->href());
                benchmark::DoNotOptimize(url);
            } else {
                auto url = nuvol::parse_url(e.input);
                if (WithHref && url)
                    benchmark::DoNotOptimize(url->href());
                benchmark::DoNotOptimize(url);
            }
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * list.size()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

const bool registered = [] {
    const char* rounds = std::getenv("NUVOL_URL_BENCH_ROUNDS");
    // Wall-clock time, as Node's side of scripts/bench-url measures it.
    auto* parse =
        benchmark::RegisterBenchmark("url_parse_testdata", parse_all<false>)->UseRealTime();
    auto* href =
        benchmark::RegisterBenchmark("url_parse_href_testdata", parse_all<true>)->UseRealTime();
    if (rounds != nullptr && std::atoi(rounds) > 0) {
        parse->Iterations(std::atoi(rounds));
        href->Iterations(std::atoi(rounds));
    }
    return true;
}();

}  // namespace
