// The in-place split of a build range shared by both builders.
#pragma once

#include <cstdint>
#include <span>
#include <utility>

namespace qv::mesh::bvh {

// Moves the entries for which `goes_front` holds to the front of `range`
// and returns how many there are. Entries that go back are swapped with the
// last undecided entry, so the order inside each side is not kept.
template <class GoesFront>
std::uint32_t partition_in_place(std::span<std::uint32_t> range, GoesFront goes_front) {
    std::size_t front = 0;
    std::size_t end = range.size();
    while (front < end) {
        if (goes_front(range[front])) {
            ++front;
        } else {
            std::swap(range[front], range[end - 1]);
            --end;
        }
    }
    return static_cast<std::uint32_t>(front);
}

}  // namespace qv::mesh::bvh
