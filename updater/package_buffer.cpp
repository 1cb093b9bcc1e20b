/*
 * Implements PackageBuffer over one anonymous private mapping. append maps memory on the first
 * growth and enlarges the mapping with mremap, which may move it. It then copies the new bytes
 * after the old ones. The move operations hand the mapping over, and the destructor unmaps it.
 */
#include "updater/package_buffer.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <utility>

namespace nuvol {

namespace {

// Smallest mapping of 64 KiB, so small packages do not remap on every chunk.
constexpr std::size_t smallest_mapping = std::size_t{64} << 10;

}  // namespace

PackageBuffer::PackageBuffer(PackageBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

PackageBuffer& PackageBuffer::operator=(PackageBuffer&& other) noexcept {
    if (this != &other) {
        // The old mapping moves into this temporary, whose destructor unmaps it at the end of the
        // block.
        PackageBuffer gone(std::move(*this));
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
}

PackageBuffer::~PackageBuffer() {
    if (data_ != nullptr)
        ::munmap(data_, capacity_);
}

void PackageBuffer::append(std::span<const std::uint8_t> bytes) {
    if (bytes.empty())
        return;
    // With nothing mapped, size_ and capacity_ are both 0, so the first non-empty append always
    // maps.
    if (bytes.size() > capacity_ - size_) {
        const std::size_t needed = size_ + bytes.size();
        // A wrapped sum or a request above 2^62 bytes fails like exhausted memory.
        if (needed < size_ || needed > (std::size_t{1} << 62))
            throw std::bad_alloc();
        // Example: 70000 held plus 5000 new needs 75000, and bit_ceil gives 131072; a first append
        // of 10 bytes maps 65536.
        const std::size_t capacity = std::bit_ceil(std::max(needed, smallest_mapping));
        void* grown = data_ == nullptr ? ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE,
                                                MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                                       : ::mremap(data_, capacity_, capacity, MREMAP_MAYMOVE);
        if (grown == MAP_FAILED)
            throw std::bad_alloc();
#if defined(MADV_HUGEPAGE)
        // Large packages fill whole 2 MiB pages: fewer faults while writing.
        if (capacity >= (std::size_t{4} << 20))
            ::madvise(grown, capacity, MADV_HUGEPAGE);
#endif
        data_ = static_cast<std::uint8_t*>(grown);
        capacity_ = capacity;
    }
    std::memcpy(data_ + size_, bytes.data(), bytes.size());
    size_ += bytes.size();
}

}  // namespace nuvol
