// The float-key ordering of the BVH builders: ascending, stable (equal keys
// keep their input order), with NaN keys after every number and equal to
// each other. -0 and +0 are the same key.
#pragma once

#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

namespace qv::mesh::bvh {

// Strict weak ordering matching the sort: NaN is greater than any number.
inline bool key_less(float a, float b) noexcept {
    if (std::isnan(a)) return false;
    if (std::isnan(b)) return true;
    return a < b;
}

// Sorts positions by key, reusing its buffers between calls.
class StableKeySort {
public:
    // Fills `order` with 0 .. keys.size() - 1 arranged so that the keys they
    // name ascend; equal keys keep their positions' order.
    void sort(std::span<const float> keys, std::vector<std::uint32_t>& order);

private:
    std::vector<std::uint64_t> items_;
    std::vector<std::uint64_t> spare_;
};

}  // namespace qv::mesh::bvh
