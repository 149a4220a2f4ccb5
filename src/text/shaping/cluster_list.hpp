// The text offsets a glyph came from: one for almost every glyph, a few
// for a ligature. Kept inline up to two, so that mapping a text to glyphs
// allocates nothing per glyph; more spill to the heap.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <utility>
#include <vector>

namespace qv::text::shaping {

class ClusterList {
public:
    using value_type = std::uint32_t;
    using iterator = const std::uint32_t*;
    using const_iterator = const std::uint32_t*;

    ClusterList() = default;
    ClusterList(const ClusterList&) = default;
    ClusterList& operator=(const ClusterList&) = default;
    // A moved-from list is empty (its count must not outlive its storage).
    ClusterList(ClusterList&& other) noexcept
        : inline_(other.inline_), size_(other.size_), heap_(std::move(other.heap_)) {
        other.size_ = 0;
        other.heap_.clear();
    }
    ClusterList& operator=(ClusterList&& other) noexcept {
        if (this != &other) {
            inline_ = other.inline_;
            size_ = other.size_;
            heap_ = std::move(other.heap_);
            other.size_ = 0;
            other.heap_.clear();
        }
        return *this;
    }
    ClusterList(std::initializer_list<std::uint32_t> values) { append(values.begin(), values.end()); }
    ClusterList& operator=(std::initializer_list<std::uint32_t> values) {
        clear();
        append(values.begin(), values.end());
        return *this;
    }

    const std::uint32_t* begin() const { return heap_.empty() ? inline_.data() : heap_.data(); }
    const std::uint32_t* end() const { return begin() + size_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::uint32_t operator[](std::size_t i) const { return begin()[i]; }

    void clear() {
        size_ = 0;
        heap_.clear();
    }
    void push_back(std::uint32_t value) {
        if (heap_.empty() && size_ < inline_.size()) {
            inline_[size_++] = value;
            return;
        }
        if (heap_.empty()) heap_.assign(inline_.begin(), inline_.begin() + size_);
        heap_.push_back(value);
        ++size_;
    }
    template <class It>
    void append(It first, It last) {
        for (; first != last; ++first) push_back(*first);
    }

    friend bool operator==(const ClusterList& a, const ClusterList& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }
    friend bool operator==(const ClusterList& a, const std::vector<std::uint32_t>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }
    friend std::ostream& operator<<(std::ostream& out, const ClusterList& list) {
        out << '{';
        for (std::size_t i = 0; i < list.size(); ++i) out << (i ? ", " : "") << list[i];
        return out << '}';
    }

private:
    std::array<std::uint32_t, 2> inline_{};
    std::size_t size_ = 0;
    std::vector<std::uint32_t> heap_;  // all of them, once more than two
};

}  // namespace qv::text::shaping
