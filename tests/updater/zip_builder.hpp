#pragma once
// Builds real ZIP files byte by byte (stored entries), so that tests control
// every name, mode and declared size, hostile ones included.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nuvol::test {

struct ZipEntry {
    std::string name;
    std::string data;
    // A Unix mode (file type and permissions), written as the entry's
    // external attributes; none leaves the entry a plain MS-DOS one.
    std::optional<std::uint32_t> unix_mode;
    // The size the headers declare, when it should differ from the data's.
    std::optional<std::uint32_t> declared_size;
};

inline std::uint32_t zip_crc32(const std::string& data) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : data) {
        crc ^= c;
        for (int k = 0; k < 8; ++k) {
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

inline std::vector<std::uint8_t> make_zip(const std::vector<ZipEntry>& entries) {
    std::vector<std::uint8_t> out;
    auto u16 = [](std::vector<std::uint8_t>& v, std::uint32_t x) {
        v.push_back(static_cast<std::uint8_t>(x));
        v.push_back(static_cast<std::uint8_t>(x >> 8));
    };
    auto u32 = [&](std::vector<std::uint8_t>& v, std::uint32_t x) {
        u16(v, x & 0xFFFF);
        u16(v, x >> 16);
    };
    std::vector<std::uint8_t> central;
    for (const auto& e : entries) {
        std::uint32_t offset = static_cast<std::uint32_t>(out.size());
        std::uint32_t crc = zip_crc32(e.data);
        std::uint32_t size = e.declared_size.value_or(static_cast<std::uint32_t>(e.data.size()));
        u32(out, 0x04034b50);
        u16(out, 20);    // version needed
        u16(out, 0);     // flags
        u16(out, 0);     // stored
        u16(out, 0);     // time
        u16(out, 0x21);  // date
        u32(out, crc);
        u32(out, size);
        u32(out, size);
        u16(out, static_cast<std::uint32_t>(e.name.size()));
        u16(out, 0);
        out.insert(out.end(), e.name.begin(), e.name.end());
        out.insert(out.end(), e.data.begin(), e.data.end());

        u32(central, 0x02014b50);
        u16(central, e.unix_mode ? (3u << 8) | 20u : 20u);  // made by Unix or MS-DOS
        u16(central, 20);
        u16(central, 0);
        u16(central, 0);
        u16(central, 0);
        u16(central, 0x21);
        u32(central, crc);
        u32(central, size);
        u32(central, size);
        u16(central, static_cast<std::uint32_t>(e.name.size()));
        u16(central, 0);  // extra
        u16(central, 0);  // comment
        u16(central, 0);  // disk
        u16(central, 0);  // internal attributes
        u32(central, e.unix_mode ? *e.unix_mode << 16 : 0);
        u32(central, offset);
        central.insert(central.end(), e.name.begin(), e.name.end());
    }
    std::uint32_t central_offset = static_cast<std::uint32_t>(out.size());
    out.insert(out.end(), central.begin(), central.end());
    u32(out, 0x06054b50);
    u16(out, 0);
    u16(out, 0);
    u16(out, static_cast<std::uint32_t>(entries.size()));
    u16(out, static_cast<std::uint32_t>(entries.size()));
    u32(out, static_cast<std::uint32_t>(central.size()));
    u32(out, central_offset);
    u16(out, 0);
    return out;
}

}  // namespace nuvol::test
