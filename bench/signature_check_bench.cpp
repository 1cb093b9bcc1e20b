// verify_package_signature on a package held in memory against the minisign
// tool verifying the same file and signature (`minisign -V`), side by side:
// prehashed ("ED", the tool's default) and legacy ("Ed") signatures.
// NUVOL_BENCH_PACKAGE_MB sets the package size (default 256).
#include <benchmark/benchmark.h>
#include <sodium.h>

#include "bench/bench_package.hpp"
#include "updater/minisign.hpp"

namespace {

using namespace nuvol::bench;

// Built once through package(), which keeps key generation, signing and encoding out of the timed
// loops. Every benchmark then reads the same key, package and signatures.
struct SignedPackage {
    BenchFolder dir;
    std::vector<std::uint8_t> bytes;
    std::string public_key;              // base64 of the public-key file
    std::string hashed_sig, legacy_sig;  // base64 of the signature files

    // The in-memory bytes are also written to pkg, so the tool and verify_package_signature check
    // identical content.
    SignedPackage() : bytes(make_package(package_megabytes() << 20)) {
        write_bytes(dir.file("pkg"), bytes);
        // -W makes a key without a password, so the signing steps need no input; stdin is
        // /dev/null under run_quietly.
        run_quietly("minisign -G -W -p " + dir.file("k.pub") + " -s " + dir.file("k.sec"));
        // Two signatures of one file with the same trusted comment: the default prehashed one
        // here, and with -l the legacy one next. The comment carries the version text 1.4.0 that
        // verify_ours passes.
        run_quietly("minisign -S -s " + dir.file("k.sec") + " -m " + dir.file("pkg") + " -x " +
                    dir.file("hashed.sig") + " -t 'timestamp:1\tfile:pkg\tversion:1.4.0'");
        run_quietly("minisign -S -l -s " + dir.file("k.sec") + " -m " + dir.file("pkg") + " -x " +
                    dir.file("legacy.sig") + " -t 'timestamp:1\tfile:pkg\tversion:1.4.0'");
        // The verifier takes the key and the signatures as base64 of their whole file text, so
        // each file is read raw and then encoded.
        public_key = base64(read_text(dir.file("k.pub")));
        hashed_sig = base64(read_text(dir.file("hashed.sig")));
        legacy_sig = base64(read_text(dir.file("legacy.sig")));
    }

    static std::string base64(const std::string& bytes) {
        std::string text(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL),
                         '\0');
        sodium_bin2base64(text.data(), text.size(),
                          reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                          sodium_base64_VARIANT_ORIGINAL);
        // sodium_base64_encoded_len counts a terminating NUL, which sodium_bin2base64 writes, so
        // the last character is dropped.
        text.pop_back();
        return text;
    }
};

// Function-local static: the first benchmark that runs builds it, and the rest share it.
SignedPackage& package() {
    static SignedPackage p;
    return p;
}

void verify_ours(benchmark::State& state, bool legacy) {
    SignedPackage& p = package();
    for (auto _ : state) {
        auto result = nuvol::verify_package_signature(p.bytes, legacy ? p.legacy_sig : p.hashed_sig,
                                                      "1.4.0", p.public_key, true);
        // A failed verification ends the run with the verifier's message, so a broken setup
        // reports no timings.
        if (!result) {
            state.SkipWithError(result.error().text().c_str());
            break;
        }
    }
    // Throughput counts the whole package once per iteration, the same amount the tool reads from
    // disk on each run.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * p.bytes.size()));
}

void verify_tool(benchmark::State& state, bool legacy) {
    SignedPackage& p = package();
    // The tool reads the package from disk, while verify_ours checks the in-memory bytes. -q
    // silences the tool's success message.
    const std::string command = "minisign -V -q -p " + p.dir.file("k.pub") + " -m " +
                                p.dir.file("pkg") + " -x " +
                                p.dir.file(legacy ? "legacy.sig" : "hashed.sig");
    for (auto _ : state) {
        run_quietly(command);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * p.bytes.size()));
}

void ours_hashed(benchmark::State& state) {
    verify_ours(state, false);
}
void tool_hashed(benchmark::State& state) {
    verify_tool(state, false);
}
void ours_legacy(benchmark::State& state) {
    verify_ours(state, true);
}
void tool_legacy(benchmark::State& state) {
    verify_tool(state, true);
}

}  // namespace

BENCHMARK(ours_hashed)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(6);
BENCHMARK(tool_hashed)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(6);
BENCHMARK(ours_legacy)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(6);
BENCHMARK(tool_legacy)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(6);
