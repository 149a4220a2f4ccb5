#include "vector/overlay/faces/ring_bands.hpp"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace qv::vector::overlay::faces {
namespace {

// More bands than this buy little.
constexpr std::size_t kMostBands = 4096;

}  // namespace

RingBands::RingBands(std::span<const model::Segment> pieces, std::size_t entries_per_piece) : pieces_(pieces) {
    if (pieces.empty()) {
        starts_ = {0, 0};
        return;
    }
    low_ = std::min(pieces.front().start.y, pieces.front().end.y);
    high_ = std::max(pieces.front().start.y, pieces.front().end.y);
    for (const model::Segment& s : pieces) {
        low_ = std::min({low_, s.start.y, s.end.y});
        high_ = std::max({high_, s.start.y, s.end.y});
    }
    // A band index that never decreases with y, so a piece filed from the
    // band of its lower end to that of its upper end is found from every
    // height between them.
    bands_ = std::min(kMostBands, pieces.size() / 4 + 1);
    // Each piece's first and last band, worked out once for the bands kept
    // and read by both passes of the counting sort below.
    std::vector<std::pair<std::size_t, std::size_t>> spans(pieces.size());
    for (;;) {
        const double span = high_ - low_;
        scale_ = span > 0.0 && std::isfinite(span) ? static_cast<double>(bands_) / span : 0.0;
        std::size_t entries = 0;
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            const model::Segment& s = pieces[i];
            spans[i] = {band_of(std::min(s.start.y, s.end.y)), band_of(std::max(s.start.y, s.end.y))};
            entries += spans[i].second - spans[i].first + 1;
        }
        if (bands_ == 1 || entries <= entries_per_piece * pieces.size()) {
            entries_.resize(entries);
            break;
        }
        bands_ /= 2;
    }
    starts_.assign(bands_ + 1, 0);
    for (const auto& [first, last] : spans)
        for (std::size_t b = first; b <= last; ++b) ++starts_[b + 1];
    for (std::size_t b = 0; b < bands_; ++b) starts_[b + 1] += starts_[b];
    std::vector<std::size_t> filled(starts_.begin(), starts_.end() - 1);
    for (std::size_t i = 0; i < pieces.size(); ++i)
        for (std::size_t b = spans[i].first; b <= spans[i].second; ++b) entries_[filled[b]++] = i;
}

std::size_t RingBands::band_of(double y) const noexcept {
    const double t = std::floor((y - low_) * scale_);
    if (!(t > 0.0)) return 0;
    if (t >= static_cast<double>(bands_)) return bands_ - 1;
    return static_cast<std::size_t>(t);
}

std::span<const std::size_t> RingBands::near(double y) const noexcept {
    if (pieces_.empty() || y < low_ || y > high_) return {};
    const std::size_t b = band_of(y);
    return std::span<const std::size_t>(entries_).subspan(starts_[b], starts_[b + 1] - starts_[b]);
}

std::vector<PolygonBands> polygon_bands(std::span<const model::Segment> atomic, std::span<const PolygonPieces> operand) {
    const auto stretch = [&](const PieceRange& range) {
        return atomic.subspan(range.begin, range.end - range.begin);
    };
    std::vector<PolygonBands> out;
    out.reserve(operand.size());
    for (const PolygonPieces& polygon : operand) {
        PolygonBands bands{RingBands(stretch(polygon.exterior)), {}};
        bands.holes.reserve(polygon.holes.size());
        for (const PieceRange& hole : polygon.holes) bands.holes.emplace_back(stretch(hole));
        out.push_back(std::move(bands));
    }
    return out;
}

}  // namespace qv::vector::overlay::faces
