// The laid-out label boxes of one frame in window pixels, each with its
// label id, queried for the boxes a pick box touches. A frame places at
// most a few hundred labels, so a flat list in placement order answers
// a query faster than a tree would be rebuilt each frame; the first box
// a query yields is the first one placed.
#pragma once

#include <cstdint>
#include <vector>

namespace qv::labels {

struct PixelRect {
    float min_x = 0.0f;
    float min_y = 0.0f;
    float max_x = 0.0f;
    float max_y = 0.0f;
};

class LabelRectIndex {
public:
    void insert(PixelRect rect, std::uint64_t label_id);
    void clear() noexcept { entries_.clear(); }
    bool empty() const noexcept { return entries_.empty(); }
    std::size_t size() const noexcept { return entries_.size(); }
    // The ids of the boxes that intersect `box` (edges touching count), in
    // placement order.
    std::vector<std::uint64_t> intersecting(PixelRect box) const;

private:
    struct Entry {
        PixelRect rect;
        std::uint64_t id;
    };
    std::vector<Entry> entries_;
};

}  // namespace qv::labels
