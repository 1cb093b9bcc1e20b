#include "updater/package_buffer.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace nuvol {
namespace {

std::vector<std::uint8_t> pattern(std::size_t size, std::uint8_t seed) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
    return bytes;
}

TEST(PackageBuffer, KeepsEveryByteInOrderAcrossGrowth) {
    // Chunk sizes that cross the first mapping, land exactly on a power of two
    // and jump far past the capacity in one append.
    const std::size_t chunks[] = {1, 65535, 1, 0, 131072, 3 << 20, 17};
    PackageBuffer buffer;
    std::vector<std::uint8_t> expected;
    std::uint8_t seed = 0;
    for (std::size_t size : chunks) {
        const auto chunk = pattern(size, seed++);
        buffer.append(chunk);
        expected.insert(expected.end(), chunk.begin(), chunk.end());
        ASSERT_EQ(buffer.size(), expected.size());
    }
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), expected.begin(), expected.end()));
}

TEST(PackageBuffer, MovesOwnershipAndStartsEmpty) {
    PackageBuffer empty;
    EXPECT_TRUE(empty.empty());
    EXPECT_EQ(std::span<const std::uint8_t>(empty).size(), 0u);

    PackageBuffer first;
    first.append(pattern(100, 1));
    PackageBuffer second(std::move(first));
    EXPECT_TRUE(first.empty());  // NOLINT(bugprone-use-after-move): a moved-from buffer is empty
    EXPECT_EQ(second.size(), 100u);

    PackageBuffer third;
    third.append(pattern(5, 9));
    third = std::move(second);
    EXPECT_EQ(third.size(), 100u);
    EXPECT_EQ(third.data()[1], pattern(100, 1)[1]);
}

}  // namespace
}  // namespace nuvol
