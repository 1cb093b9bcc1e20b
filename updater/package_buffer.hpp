#pragma once
// The one contiguous, growable buffer a downloaded package is collected in.
// It lives in its own memory mapping: growing it remaps the pages instead of
// copying them, so a package is written to memory once, however large.
#include <cstddef>
#include <cstdint>
#include <span>

namespace nuvol {

class PackageBuffer {
  public:
    PackageBuffer() = default;
    PackageBuffer(PackageBuffer&& other) noexcept;
    PackageBuffer& operator=(PackageBuffer&& other) noexcept;
    PackageBuffer(const PackageBuffer&) = delete;
    PackageBuffer& operator=(const PackageBuffer&) = delete;
    ~PackageBuffer();

    // Appends `bytes` at the end. Memory exhaustion throws std::bad_alloc,
    // as a growing vector would.
    void append(std::span<const std::uint8_t> bytes);

    const std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const std::uint8_t* begin() const { return data_; }
    const std::uint8_t* end() const { return data_ + size_; }
    operator std::span<const std::uint8_t>() const { return {data_, size_}; }

  private:
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace nuvol
