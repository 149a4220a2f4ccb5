// A map from expression handles to what a frame knows of them, shared
// between copies. A frame is copied at every branch, and the cache of every
// expression evaluated so far grows with the statements of the function:
// copying or joining it entry by entry made straight-line code quadratic.
// Here the entries sit in a radix tree of shared nodes. A copy shares the
// whole tree; a write copies only the nodes on its key's path (none while a
// node is owned by one map alone); a join or a comparison skips every node
// both maps still share, so it costs what the two flows changed since they
// split, not what the frame holds.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

namespace qv::shader_check::verify::ir {

template <class V>
class ExpressionMap {
public:
    using Key = std::uint32_t;

    ExpressionMap() = default;
    ExpressionMap(std::initializer_list<std::pair<const Key, V>> entries) {
        for (const auto& [key, v] : entries) insert_or_assign(key, v);
    }
    ExpressionMap& operator=(std::initializer_list<std::pair<const Key, V>> entries) {
        *this = ExpressionMap(entries);
        return *this;
    }

    bool empty() const noexcept { return size_ == 0; }
    std::size_t size() const noexcept { return size_; }

    // The entry of the key, or null.
    const V* find(Key key) const noexcept {
        if (!root_ || key >= capacity(height_)) return nullptr;
        const Node* node = root_.get();
        for (unsigned level = height_; level > 0; --level) {
            node = node->child[digit(key, level)].get();
            if (!node) return nullptr;
        }
        return node->slot[digit(key, 0)].get();
    }
    std::size_t count(Key key) const noexcept { return find(key) ? 1 : 0; }
    const V& at(Key key) const {
        const V* v = find(key);
        if (!v) throw std::out_of_range("no entry for the expression");
        return *v;
    }

    void insert_or_assign(Key key, V v) {
        std::shared_ptr<const V>& slot = slot_for_write(key);
        if (!slot) ++size_;
        slot = std::make_shared<const V>(std::move(v));
    }

    void erase(Key key) {
        if (!find(key)) return;  // nothing to copy for a key not held
        std::shared_ptr<const V>& slot = slot_for_write(key);
        slot.reset();
        --size_;
    }

    // Keeps only the keys both maps hold, each with merge(mine, theirs), or
    // drops it where merge gives none. A node or an entry both maps share
    // is kept as it is: merging an entry with itself must give the entry.
    // Returns the number of entries merged (the work done).
    template <class Merge>
    std::size_t merge_common(const ExpressionMap& other, Merge&& merge) {
        if (root_ == other.root_ && height_ == other.height_) return 0;
        ExpressionMap theirs = other;
        // Both trees are read at one height; a taller tree holds the other's
        // keys under its first child at each extra level.
        while (theirs.height_ < height_) theirs.grow();
        while (height_ < theirs.height_) grow();
        std::size_t merged = 0;
        merge_node(root_, theirs.root_, height_, merge, merged);
        return merged;
    }

    // Every entry equal by `same`; a node both maps share is equal.
    template <class Same>
    bool equal(const ExpressionMap& other, Same&& same) const {
        if (size_ != other.size_) return false;
        if (root_ == other.root_ && height_ == other.height_) return true;
        ExpressionMap mine = *this;
        ExpressionMap theirs = other;
        while (theirs.height_ < mine.height_) theirs.grow();
        while (mine.height_ < theirs.height_) mine.grow();
        return equal_node(mine.root_.get(), theirs.root_.get(), mine.height_, same);
    }

    friend bool operator==(const ExpressionMap& a, const ExpressionMap& b) {
        return a.equal(b, [](const V& x, const V& y) { return x == y; });
    }

private:
    static constexpr unsigned kBits = 4;
    static constexpr Key kFan = Key{1} << kBits;
    // Levels above the leaves that cover every 32-bit key.
    static constexpr unsigned kMaxHeight = 32 / kBits - 1;

    struct Node {
        std::array<std::shared_ptr<Node>, kFan> child{};    // the levels above the leaves
        std::array<std::shared_ptr<const V>, kFan> slot{};  // the leaf level
    };

    static std::uint64_t capacity(unsigned height) noexcept { return std::uint64_t{1} << (kBits * (height + 1)); }
    static std::size_t digit(Key key, unsigned level) noexcept { return (key >> (kBits * level)) & (kFan - 1); }

    // The node held here, made this map's own (copied while it is shared).
    static Node& own(std::shared_ptr<Node>& node) {
        if (!node)
            node = std::make_shared<Node>();
        else if (node.use_count() > 1)
            node = std::make_shared<Node>(*node);
        return *node;
    }

    void grow() {
        if (root_) {
            auto above = std::make_shared<Node>();
            above->child[0] = std::move(root_);
            root_ = std::move(above);
        }
        ++height_;
    }

    std::shared_ptr<const V>& slot_for_write(Key key) {
        while (height_ < kMaxHeight && key >= capacity(height_)) grow();
        Node* node = &own(root_);
        for (unsigned level = height_; level > 0; --level) node = &own(node->child[digit(key, level)]);
        return node->slot[digit(key, 0)];
    }

    static std::size_t entries_under(const Node* node, unsigned level) noexcept {
        if (!node) return 0;
        std::size_t n = 0;
        for (std::size_t i = 0; i < kFan; ++i)
            n += level == 0 ? (node->slot[i] ? 1 : 0) : entries_under(node->child[i].get(), level - 1);
        return n;
    }

    // Recursion is bounded by the tree's height (at most eight levels).
    template <class Merge>
    void merge_node(std::shared_ptr<Node>& mine, const std::shared_ptr<Node>& theirs, unsigned level, Merge& merge,
                    std::size_t& merged) {
        if (mine == theirs || !mine) return;
        if (!theirs) {
            size_ -= entries_under(mine.get(), level);
            mine.reset();
            return;
        }
        Node& node = own(mine);
        for (std::size_t i = 0; i < kFan; ++i) {
            if (level > 0) {
                merge_node(node.child[i], theirs->child[i], level - 1, merge, merged);
                continue;
            }
            std::shared_ptr<const V>& slot = node.slot[i];
            const std::shared_ptr<const V>& other = theirs->slot[i];
            if (slot == other || !slot) continue;
            ++merged;
            std::optional<V> kept = other ? std::optional<V>(merge(*slot, *other)) : std::nullopt;
            if (kept) {
                slot = std::make_shared<const V>(std::move(*kept));
            } else {
                slot.reset();
                --size_;
            }
        }
    }

    template <class Same>
    static bool equal_node(const Node* a, const Node* b, unsigned level, Same& same) {
        if (a == b) return true;
        if (!a || !b) return entries_under(a ? a : b, level) == 0;
        for (std::size_t i = 0; i < kFan; ++i) {
            if (level > 0) {
                if (!equal_node(a->child[i].get(), b->child[i].get(), level - 1, same)) return false;
                continue;
            }
            const V* x = a->slot[i].get();
            const V* y = b->slot[i].get();
            if (x == y) continue;
            if (!x || !y || !same(*x, *y)) return false;
        }
        return true;
    }

    std::shared_ptr<Node> root_;
    unsigned height_ = 0;  // levels above the leaves
    std::size_t size_ = 0;
};

}  // namespace qv::shader_check::verify::ir
