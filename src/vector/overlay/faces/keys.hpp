// The identity of a vertex and of an undirected edge for grouping and lookup:
// the coordinates' bit patterns, not their numeric values. Equal patterns are
// the same vertex on every machine; the order of the patterns (each read as an
// unsigned integer) agrees with numeric order only for non-negative values,
// and (-0.0, y) and (+0.0, y) are two different keys.
#pragma once

#include <compare>
#include <cstdint>

#include "vector/overlay/model/model.hpp"

namespace qv::vector::overlay::faces {

struct PointKey {
    std::uint64_t x_bits = 0;
    std::uint64_t y_bits = 0;
    friend auto operator<=>(const PointKey&, const PointKey&) = default;
};

// The pair of endpoint keys, the smaller first, so a segment and its reverse
// share one key.
struct EdgeKey {
    PointKey first;
    PointKey second;
    friend auto operator<=>(const EdgeKey&, const EdgeKey&) = default;
};

PointKey point_key(const model::Point& point) noexcept;
EdgeKey edge_key(const model::Segment& segment) noexcept;

}  // namespace qv::vector::overlay::faces
