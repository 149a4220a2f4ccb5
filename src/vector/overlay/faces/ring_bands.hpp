// The pieces of one ring filed by horizontal bands, so that counting a
// ring's windings at a point looks only at the pieces near its height
// instead of at the whole ring.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "vector/overlay/faces/ring_pieces.hpp"
#include "vector/overlay/model/model.hpp"

namespace qv::vector::overlay::faces {

class RingBands {
public:
    // Keeps a view of `pieces`, which must outlive the bands. A piece
    // spanning many bands is filed in each: the bands are halved while the
    // entries would exceed `entries_per_piece` per piece.
    explicit RingBands(std::span<const model::Segment> pieces, std::size_t entries_per_piece = 32);

    std::span<const model::Segment> pieces() const noexcept { return pieces_; }

    // Positions in pieces() of every piece whose closed height range holds y,
    // among others of the same band; none when y lies outside the ring's
    // height range.
    std::span<const std::size_t> near(double y) const noexcept;

    // The bands one by one: band b holds the entries [band_start(b),
    // band_start(b + 1)) of the list near() returns spans of, and near(y) is
    // the band band_of(y) when y lies in the ring's height range.
    std::size_t band_count() const noexcept { return bands_; }
    std::size_t band_start(std::size_t b) const noexcept { return starts_[b]; }
    std::span<const std::size_t> entries() const noexcept { return entries_; }
    bool holds_height(double y) const noexcept { return !pieces_.empty() && low_ <= y && y <= high_; }
    std::size_t band_of(double y) const noexcept;

private:

    std::span<const model::Segment> pieces_;
    double low_ = 0.0;
    double high_ = 0.0;
    double scale_ = 0.0;
    std::size_t bands_ = 1;
    std::vector<std::size_t> starts_;   // band b holds entries_[starts_[b], starts_[b + 1])
    std::vector<std::size_t> entries_;
};

struct PolygonBands {
    RingBands exterior;
    std::vector<RingBands> holes;
};

std::vector<PolygonBands> polygon_bands(std::span<const model::Segment> atomic, std::span<const PolygonPieces> operand);

}  // namespace qv::vector::overlay::faces
