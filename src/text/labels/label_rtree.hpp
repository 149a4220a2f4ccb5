// The screen-space occupancy of one frame's labels: every accepted label
// leaves its box here, clipped to the screen, and a later box is placed only
// where it overlaps none of them. Boxes are never removed; a layout starts
// each frame from a fresh tree.
//
// A frame may hold thousands of small boxes (dense point layers), and each
// is tested against all placed before it, so the boxes sit in an R-tree
// (Guttman's quadratic split, 16 entries a node) rather than a list: a test
// visits the few nodes whose envelopes reach the box.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "text/labels/label_id.hpp"

namespace qv::text::labels {

// Window pixels, x to the right and y downwards.
struct PixelRect {
    float min_x = 0.0f;
    float min_y = 0.0f;
    float max_x = 0.0f;
    float max_y = 0.0f;
};

// A stored box: the clipped rectangle and the label that occupies it.
struct LabelBounds {
    float min_x = 0.0f;
    float min_y = 0.0f;
    float max_x = 0.0f;
    float max_y = 0.0f;
    LabelId label_id = 0;
};

class LabelRTree {
public:
    // An empty tree for a screen of 0 x 0 pixels: nothing fits.
    LabelRTree();
    LabelRTree(std::uint32_t screen_width, std::uint32_t screen_height);

    // True when the box cannot be placed: empty once clipped to the screen
    // (wholly off screen, no width or height, or a NaN coordinate), or
    // overlapping a stored box by a positive area. Boxes that share only an
    // edge or a corner do not collide.
    bool check_collision(const PixelRect& rect) const;
    // Stores the clipped box under the id when it can be placed; false, and
    // nothing stored, otherwise.
    bool try_insert(LabelId label_id, const PixelRect& rect);

    // The ids of the stored boxes that intersect `box`, touching edges
    // included, in the order they were stored: the first is the label placed
    // first (what a pick under the cursor takes).
    std::vector<LabelId> intersecting(const PixelRect& box) const;

    std::size_t size() const noexcept { return entries_.size(); }
    bool empty() const noexcept { return entries_.empty(); }
    float screen_width() const noexcept { return screen_width_; }
    float screen_height() const noexcept { return screen_height_; }
    // The stored boxes in the order they were stored.
    const std::vector<LabelBounds>& entries() const noexcept { return entries_; }

    static constexpr std::size_t kMaxEntries = 16;
    static constexpr std::size_t kMinEntries = 6;

private:
    struct Envelope {
        float min_x, min_y, max_x, max_y;
    };
    // A leaf slot refers to an entry (its number is its insertion order), an
    // inner slot to a child node.
    struct Slot {
        Envelope box;
        std::uint32_t ref;
    };
    struct Node {
        bool leaf = true;
        std::uint32_t count = 0;
        // One slot more than a node keeps: the overflow a split divides.
        std::array<Slot, kMaxEntries + 1> slots{};
    };

    bool clipped(const PixelRect& rect, Envelope& out) const;
    bool overlaps_stored(const Envelope& box) const;
    void insert_entry(const Envelope& box, std::uint32_t entry);
    std::uint32_t split(std::uint32_t node);
    Envelope node_envelope(std::uint32_t node) const;

    float screen_width_ = 0.0f;
    float screen_height_ = 0.0f;
    std::vector<LabelBounds> entries_;
    std::vector<Node> nodes_;
    std::uint32_t root_ = 0;
};

}  // namespace qv::text::labels
