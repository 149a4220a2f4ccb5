// The text offsets a glyph came from: one for almost every glyph, a few
// for a ligature. Kept in place up to two, so that mapping a text to glyphs
// allocates nothing per glyph; more spill to the heap.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <vector>

#include "text/shaping/small_vector.hpp"

namespace qv::text::shaping {

class ClusterList {
public:
    using value_type = std::uint32_t;
    using iterator = const std::uint32_t*;
    using const_iterator = const std::uint32_t*;

    ClusterList() = default;
    ClusterList(std::initializer_list<std::uint32_t> values) : offsets_(values) {}
    ClusterList& operator=(std::initializer_list<std::uint32_t> values) {
        offsets_ = values;
        return *this;
    }
    // Copies share nothing; a moved-from list is empty.

    const std::uint32_t* begin() const { return offsets_.begin(); }
    const std::uint32_t* end() const { return offsets_.end(); }
    std::size_t size() const { return offsets_.size(); }
    bool empty() const { return offsets_.empty(); }
    std::uint32_t operator[](std::size_t i) const { return offsets_[i]; }

    void clear() { offsets_.clear(); }
    void push_back(std::uint32_t value) { offsets_.push_back(value); }
    template <class It>
    void append(It first, It last) {
        for (; first != last; ++first) push_back(*first);
    }

    // As SmallVector::take_from: into a list that holds no memory.
    void take_from(ClusterList& other) noexcept { offsets_.take_from(other.offsets_); }

    friend bool operator==(const ClusterList& a, const ClusterList& b) { return a.offsets_ == b.offsets_; }
    friend bool operator==(const ClusterList& a, const std::vector<std::uint32_t>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }
    friend std::ostream& operator<<(std::ostream& out, const ClusterList& list) {
        out << '{';
        for (std::size_t i = 0; i < list.size(); ++i) out << (i ? ", " : "") << list[i];
        return out << '}';
    }

private:
    SmallVector<std::uint32_t, 2> offsets_;
};

}  // namespace qv::text::shaping
