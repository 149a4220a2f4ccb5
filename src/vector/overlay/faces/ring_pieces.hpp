// Which atomic segments make up each ring of the two operands once snap
// rounding has bent their edges through the grid.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "vector/overlay/model/model.hpp"

namespace qv::vector::overlay::faces {

// A stretch [begin, end) of the atomic segment list.
struct PieceRange {
    std::size_t begin = 0;
    std::size_t end = 0;
};

struct PolygonPieces {
    PieceRange exterior;
    std::vector<PieceRange> holes;
};

struct OperandPieces {
    std::vector<PolygonPieces> left;
    std::vector<PolygonPieces> right;
};

// The stretches of `atomic` that form each ring of `left` and then of
// `right`, when the list is exactly the operands' ring edges (every pair of
// consecutive points that differ, polygon by polygon, exterior before holes)
// each cut into a chain of pieces from the edge's start to its end, in edge
// order: the order the snap-rounding sweep returns. Nothing when the list
// has any other shape.
std::optional<OperandPieces> ring_pieces(std::span<const model::Segment> atomic, std::span<const model::Polygon> left,
                                         std::span<const model::Polygon> right);

}  // namespace qv::vector::overlay::faces
