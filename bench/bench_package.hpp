/*
 * Helpers shared by the update benchmarks. They size a package from NUVOL_BENCH_PACKAGE_MB and
 * make a scratch folder that removes itself. They generate pseudo-random package bytes, either in
 * memory or streamed to a file, and they run shell commands silently and read or write whole
 * files. make_package and write_package_file seed the same generator with 42 and use it eight
 * bytes at a time in the same order, so for sizes in whole mebibytes, as package_megabytes gives,
 * both yield identical bytes.
 */
#pragma once
// A large package for the update benchmarks: pseudo-random bytes written to a
// fresh temporary folder (removed at exit), with a minisign key made there.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace nuvol::bench {

// Size in mebibytes, which callers shift left by 20. An unset variable gives 256, and text that
// strtoull cannot read gives 0.
inline std::size_t package_megabytes() {
    const char* mb = std::getenv("NUVOL_BENCH_PACKAGE_MB");
    return mb ? std::strtoull(mb, nullptr, 10) : 256;
}

// The command's input and all of its output go to /dev/null, so only its exit status is seen. Any
// nonzero status, including a shell failure, throws with the command text.
inline void run_quietly(const std::string& command) {
    if (std::system((command + " </dev/null >/dev/null 2>&1").c_str()) != 0) {
        throw std::runtime_error("failed: " + command);
    }
}

// Owns a unique temporary folder for its whole lifetime. The destructor removes the folder and
// everything in it and ignores errors, so it does not throw during unwinding.
struct BenchFolder {
    std::filesystem::path path;
    BenchFolder() {
        // mkdtemp replaces the trailing XXXXXX in place, so the pattern must live in a writable
        // string.
        std::string pattern = (std::filesystem::temp_directory_path() / "nuvol-bench-XXXXXX");
        if (!::mkdtemp(pattern.data())) {
            throw std::runtime_error("mkdtemp failed");
        }
        path = pattern;
    }
    ~BenchFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string file(const std::string& name) const { return (path / name).string(); }
};

inline std::vector<std::uint8_t> make_package(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    std::mt19937_64 random(42);
    // Each generator draw fills eight bytes, least significant byte first.
    for (std::size_t i = 0; i + 8 <= size; i += 8) {
        const std::uint64_t v = random();
        for (int b = 0; b < 8; ++b) {
            bytes[i + b] = static_cast<std::uint8_t>(v >> (8 * b));
        }
    }
    return bytes;
}

// The same bytes as make_package, written piece by piece (the process never
// holds the whole package).
inline void write_package_file(const std::string& path, std::size_t size) {
    std::ofstream out(path, std::ios::binary);
    std::mt19937_64 random(42);
    std::vector<std::uint8_t> piece(1 << 20);
    // Each pass fills a whole 1 MiB piece, even for a shorter final write, so the byte stream
    // stays the same as make_package's. Only min(piece, remaining) bytes are written.
    for (std::size_t done = 0; done < size; done += piece.size()) {
        for (std::size_t i = 0; i + 8 <= piece.size(); i += 8) {
            const std::uint64_t v = random();
            for (int b = 0; b < 8; ++b) {
                piece[i + b] = static_cast<std::uint8_t>(v >> (8 * b));
            }
        }
        out.write(reinterpret_cast<const char*>(piece.data()),
                  static_cast<std::streamsize>(std::min(piece.size(), size - done)));
    }
}

inline void write_bytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

inline std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace nuvol::bench
