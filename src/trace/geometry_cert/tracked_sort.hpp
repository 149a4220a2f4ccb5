// In-place heap sort of a ledger-booked list by a double key in the IEEE 754
// total order (-0.0 before +0.0), without allocating outside the ledger.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "trace/geometry_cert/tracked_vec.hpp"

namespace qv::trace::geometry_cert {

// Negative doubles grow in magnitude with their low bits, the reverse of integer order, so those
// 63 bits are flipped. -0.0 becomes -1, just below the 0 of +0.0.
inline std::int64_t total_order_key(double x) noexcept {
    const auto bits = std::bit_cast<std::int64_t>(x);
    return bits < 0 ? bits ^ std::numeric_limits<std::int64_t>::max() : bits;
}

// Records with equal keys may change their relative order.
template <class T, class Key>
void sort_by_total_order(TrackedVec<T>& list, Key key) {
    const std::size_t n = list.size();
    auto less = [&](std::size_t a, std::size_t b) { return total_order_key(key(list[a])) < total_order_key(key(list[b])); };
    auto swap = [&](std::size_t a, std::size_t b) {
        const T t = list[a];
        list.set(a, list[b]);
        list.set(b, t);
    };
    auto sift_down = [&](std::size_t root, std::size_t end) {
        while (2 * root + 1 < end) {
            std::size_t child = 2 * root + 1;
            if (child + 1 < end && less(child, child + 1)) ++child;
            // Both subtrees are already heaps, so the walk can stop once the root is not less than
            // its larger child.
            if (!less(root, child)) return;
            swap(root, child);
            root = child;
        }
    };
    // Starts at the last parent: index 1 for five records.
    for (std::size_t i = n / 2; i-- > 0;) sift_down(i, n);
    // Each pass moves the largest remaining record behind the shrinking heap.
    for (std::size_t end = n; end > 1; --end) {
        swap(0, end - 1);
        sift_down(0, end - 1);
    }
}

}  // namespace qv::trace::geometry_cert
