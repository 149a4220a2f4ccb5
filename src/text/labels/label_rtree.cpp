#include "text/labels/label_rtree.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qv::text::labels {

namespace {

template <class Box>
double rtree_area(const Box& b) noexcept {
    return (static_cast<double>(b.max_x) - b.min_x) * (static_cast<double>(b.max_y) - b.min_y);
}

template <class Box>
Box rtree_union(const Box& a, const Box& b) noexcept {
    return {std::min(a.min_x, b.min_x), std::min(a.min_y, b.min_y), std::max(a.max_x, b.max_x),
            std::max(a.max_y, b.max_y)};
}

// Inclusive: envelopes that touch intersect.
template <class A, class B>
bool rtree_touches(const A& a, const B& b) noexcept {
    return a.min_x <= b.max_x && b.min_x <= a.max_x && a.min_y <= b.max_y && b.min_y <= a.max_y;
}

// Strict on both axes: a shared edge or corner is no overlap.
template <class A, class B>
bool rtree_overlaps(const A& a, const B& b) noexcept {
    return a.max_x > b.min_x && a.min_x < b.max_x && a.max_y > b.min_y && a.min_y < b.max_y;
}

// The nodes still to visit in a depth-first walk. At most (entries per node
// - 1) per level plus one wait at a time, and every node but the root holds
// at least the minimum, so even 2^32 boxes (12 levels) need fewer than 256
// places: no walk allocates.
class PendingNodes {
public:
    explicit PendingNodes(std::uint32_t root) { push(root); }
    bool empty() const noexcept { return count_ == 0; }
    void push(std::uint32_t node) noexcept { nodes_[count_++] = node; }
    std::uint32_t pop() noexcept { return nodes_[--count_]; }

private:
    std::array<std::uint32_t, 256> nodes_{};
    std::size_t count_ = 0;
};

}  // namespace

LabelRTree::LabelRTree() : LabelRTree(0, 0) {}

LabelRTree::LabelRTree(std::uint32_t screen_width, std::uint32_t screen_height)
    : screen_width_(static_cast<float>(screen_width)), screen_height_(static_cast<float>(screen_height)) {
    nodes_.emplace_back();
}

bool LabelRTree::clipped(const PixelRect& rect, Envelope& out) const {
    // A NaN corner would otherwise clip to a screen edge and make a box of
    // the whole width or height, shutting every later label out.
    if (std::isnan(rect.min_x) || std::isnan(rect.min_y) || std::isnan(rect.max_x) || std::isnan(rect.max_y))
        return false;
    out.min_x = std::fmax(rect.min_x, 0.0f);
    out.min_y = std::fmax(rect.min_y, 0.0f);
    out.max_x = std::fmin(rect.max_x, screen_width_);
    out.max_y = std::fmin(rect.max_y, screen_height_);
    return out.max_x > out.min_x && out.max_y > out.min_y;
}

bool LabelRTree::overlaps_stored(const Envelope& box) const {
    PendingNodes pending(root_);
    while (!pending.empty()) {
        const Node& node = nodes_[pending.pop()];
        for (std::uint32_t i = 0; i < node.count; ++i) {
            const Slot& slot = node.slots[i];
            if (!rtree_touches(slot.box, box)) continue;
            if (!node.leaf) {
                pending.push(slot.ref);
            } else if (rtree_overlaps(entries_[slot.ref], box)) {
                return true;
            }
        }
    }
    return false;
}

bool LabelRTree::check_collision(const PixelRect& rect) const {
    Envelope box{};
    if (!clipped(rect, box)) return true;
    return overlaps_stored(box);
}

bool LabelRTree::try_insert(LabelId label_id, const PixelRect& rect) {
    Envelope box{};
    if (!clipped(rect, box) || overlaps_stored(box)) return false;
    if (entries_.size() >= std::numeric_limits<std::uint32_t>::max()) return false;
    const auto entry = static_cast<std::uint32_t>(entries_.size());
    entries_.push_back({box.min_x, box.min_y, box.max_x, box.max_y, label_id});
    insert_entry(box, entry);
    return true;
}

std::vector<LabelId> LabelRTree::intersecting(const PixelRect& box) const {
    std::vector<std::uint32_t> found;
    PendingNodes pending(root_);
    while (!pending.empty()) {
        const Node& node = nodes_[pending.pop()];
        for (std::uint32_t i = 0; i < node.count; ++i) {
            const Slot& slot = node.slots[i];
            if (!rtree_touches(slot.box, box)) continue;
            if (node.leaf) {
                found.push_back(slot.ref);
            } else {
                pending.push(slot.ref);
            }
        }
    }
    std::sort(found.begin(), found.end());
    std::vector<LabelId> ids;
    ids.reserve(found.size());
    for (const std::uint32_t entry : found) ids.push_back(entries_[entry].label_id);
    return ids;
}

LabelRTree::Envelope LabelRTree::node_envelope(std::uint32_t node) const {
    const Node& n = nodes_[node];
    Envelope box = n.slots[0].box;
    for (std::uint32_t i = 1; i < n.count; ++i) box = rtree_union(box, n.slots[i].box);
    return box;
}

void LabelRTree::insert_entry(const Envelope& box, std::uint32_t entry) {
    // Down to the leaf whose envelope grows least (the smaller one on a
    // tie), widening the envelopes on the way; the path is kept for the
    // splits that may travel back up.
    std::vector<std::uint32_t> path;
    std::uint32_t node = root_;
    while (!nodes_[node].leaf) {
        Node& n = nodes_[node];
        std::uint32_t best = 0;
        double best_growth = std::numeric_limits<double>::infinity();
        double best_area = std::numeric_limits<double>::infinity();
        for (std::uint32_t i = 0; i < n.count; ++i) {
            const double area = rtree_area(n.slots[i].box);
            const double growth = rtree_area(rtree_union(n.slots[i].box, box)) - area;
            if (growth < best_growth || (growth == best_growth && area < best_area)) {
                best = i;
                best_growth = growth;
                best_area = area;
            }
        }
        n.slots[best].box = rtree_union(n.slots[best].box, box);
        path.push_back(node);
        node = n.slots[best].ref;
    }
    {
        Node& leaf = nodes_[node];
        leaf.slots[leaf.count++] = Slot{box, entry};
    }
    while (nodes_[node].count > kMaxEntries) {
        const std::uint32_t sibling = split(node);
        if (path.empty()) {
            Node root;
            root.leaf = false;
            root.count = 2;
            root.slots[0] = Slot{node_envelope(node), node};
            root.slots[1] = Slot{node_envelope(sibling), sibling};
            nodes_.push_back(root);
            root_ = static_cast<std::uint32_t>(nodes_.size() - 1);
            return;
        }
        const std::uint32_t parent = path.back();
        path.pop_back();
        Node& p = nodes_[parent];
        for (std::uint32_t i = 0; i < p.count; ++i)
            if (p.slots[i].ref == node) p.slots[i].box = node_envelope(node);
        p.slots[p.count++] = Slot{node_envelope(sibling), sibling};
        node = parent;
    }
}

std::uint32_t LabelRTree::split(std::uint32_t node) {
    const Node full = nodes_[node];
    const std::uint32_t n = full.count;

    // Seeds: the pair that would waste the most area together.
    std::uint32_t seed_a = 0;
    std::uint32_t seed_b = 1;
    double worst = -std::numeric_limits<double>::infinity();
    for (std::uint32_t i = 0; i < n; ++i) {
        for (std::uint32_t j = i + 1; j < n; ++j) {
            const double waste = rtree_area(rtree_union(full.slots[i].box, full.slots[j].box)) -
                                 rtree_area(full.slots[i].box) - rtree_area(full.slots[j].box);
            if (waste > worst) {
                worst = waste;
                seed_a = i;
                seed_b = j;
            }
        }
    }

    Node a;
    Node b;
    a.leaf = b.leaf = full.leaf;
    a.slots[a.count++] = full.slots[seed_a];
    b.slots[b.count++] = full.slots[seed_b];
    Envelope box_a = full.slots[seed_a].box;
    Envelope box_b = full.slots[seed_b].box;
    std::array<bool, kMaxEntries + 1> placed{};
    placed[seed_a] = placed[seed_b] = true;
    std::uint32_t left = n - 2;

    while (left > 0) {
        // A group that needs every remaining slot to reach the minimum takes
        // them all.
        if (a.count + left == kMinEntries || b.count + left == kMinEntries) {
            Node& group = a.count + left == kMinEntries ? a : b;
            Envelope& group_box = &group == &a ? box_a : box_b;
            for (std::uint32_t i = 0; i < n; ++i) {
                if (placed[i]) continue;
                group.slots[group.count++] = full.slots[i];
                group_box = rtree_union(group_box, full.slots[i].box);
                placed[i] = true;
            }
            break;
        }
        // Next: the slot with the strongest preference for one group.
        std::uint32_t next = 0;
        double strongest = -1.0;
        double growth_a = 0.0;
        double growth_b = 0.0;
        for (std::uint32_t i = 0; i < n; ++i) {
            if (placed[i]) continue;
            const double ga = rtree_area(rtree_union(box_a, full.slots[i].box)) - rtree_area(box_a);
            const double gb = rtree_area(rtree_union(box_b, full.slots[i].box)) - rtree_area(box_b);
            const double preference = std::fabs(ga - gb);
            if (preference > strongest) {
                strongest = preference;
                next = i;
                growth_a = ga;
                growth_b = gb;
            }
        }
        bool to_a = growth_a < growth_b;
        if (growth_a == growth_b) {
            const double area_a = rtree_area(box_a);
            const double area_b = rtree_area(box_b);
            to_a = area_a < area_b || (area_a == area_b && a.count <= b.count);
        }
        Node& group = to_a ? a : b;
        Envelope& group_box = to_a ? box_a : box_b;
        group.slots[group.count++] = full.slots[next];
        group_box = rtree_union(group_box, full.slots[next].box);
        placed[next] = true;
        --left;
    }

    nodes_[node] = a;
    nodes_.push_back(b);
    return static_cast<std::uint32_t>(nodes_.size() - 1);
}

}  // namespace qv::text::labels
