// Sides of each operand piece found by walking its ring instead of casting a
// ray from every piece: against its own operand a piece's sides follow from
// its ring's orientation, and against the other operand they stay the same
// from piece to piece until the walk reaches a vertex of that operand.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "vector/overlay/faces/piece_sides.hpp"
#include "vector/overlay/faces/ring_bands.hpp"
#include "vector/overlay/faces/ring_pieces.hpp"
#include "vector/overlay/model/model.hpp"

namespace qv::vector::overlay::faces {

struct WalkedSides {
    // Sides against the piece's own operand, seen along the piece; nothing
    // when its ring touches itself or has no area, so orientation does not tell.
    std::optional<Sides> own;
    // Whether the piece lies inside the other operand (both sides alike);
    // nothing when the piece runs along the other operand's boundary or the
    // exact test could not decide.
    std::optional<bool> inside_other;
};

// One entry per atomic segment, for the segments the two operands' rings are
// made of (`pieces`, as ring_pieces() found them). `on_other[i]` says whether
// some piece of the other operand is a copy of piece i in either direction.
std::vector<WalkedSides> walked_sides(std::span<const model::Segment> atomic, const OperandPieces& pieces,
                                      std::span<const PolygonBands> left_bands,
                                      std::span<const PolygonBands> right_bands,
                                      const std::vector<bool>& on_other);

}  // namespace qv::vector::overlay::faces
