#include "mesh/bvh/key_sort.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

namespace qv::mesh::bvh {

namespace {

// Maps a float to an unsigned integer whose order is the key order, so that
// keys can be sorted as integers.
std::uint32_t ordered_key_bits(float key) noexcept {
    if (std::isnan(key)) return 0xFFFFFFFFu;
    // Adding +0 turns -0 into +0; every other value is unchanged.
    const auto bits = std::bit_cast<std::uint32_t>(key + 0.0f);
    return (bits & 0x80000000u) ? ~bits : (bits | 0x80000000u);
}

// Below this many keys a comparison sort beats the radix passes' counting.
constexpr std::size_t kRadixThreshold = 256;

// Stable LSD radix sort of items on their upper 32 bits (the key), in three
// passes of 11, 11 and 10 bits.
void radix_sort_by_key(std::vector<std::uint64_t>& items, std::vector<std::uint64_t>& spare) {
    spare.resize(items.size());
    constexpr std::array<int, 3> kShifts{32, 43, 54};
    for (int shift : kShifts) {
        std::array<std::size_t, 2048> counts{};
        for (std::uint64_t item : items) ++counts[(item >> shift) & 0x7FFu];
        std::size_t sum = 0;
        for (auto& count : counts) {
            const std::size_t here = count;
            count = sum;
            sum += here;
        }
        for (std::uint64_t item : items) spare[counts[(item >> shift) & 0x7FFu]++] = item;
        items.swap(spare);
    }
}

}  // namespace

void StableKeySort::sort(std::span<const float> keys, std::vector<std::uint32_t>& order) {
    // Each item carries its position in the low half: sorting whole items is
    // then the stable order of the keys.
    items_.resize(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i)
        items_[i] = (std::uint64_t{ordered_key_bits(keys[i])} << 32) | static_cast<std::uint32_t>(i);
    if (items_.size() < kRadixThreshold)
        std::sort(items_.begin(), items_.end());
    else
        radix_sort_by_key(items_, spare_);
    order.resize(keys.size());
    for (std::size_t i = 0; i < items_.size(); ++i) order[i] = static_cast<std::uint32_t>(items_[i]);
}

}  // namespace qv::mesh::bvh
