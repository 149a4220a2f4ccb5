// A sequence of plain values that keeps its first N in place and moves to
// the heap only past them. The shaper makes such short lists for every
// glyph (its feature tags) and every rule it tries (the matched input, a
// ligature's components), where one allocation each cost more than the
// work itself.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <type_traits>
#include <vector>

namespace qv::text::shaping {

template <class T, std::size_t N>
class SmallVector {
    static_assert(std::is_trivially_copyable_v<T>, "values are copied as bytes");
    static_assert(N > 0);

public:
    using value_type = T;
    using iterator = T*;
    using const_iterator = const T*;
    using size_type = std::size_t;

    SmallVector() = default;
    SmallVector(std::initializer_list<T> values) { assign(values.begin(), values.end()); }
    SmallVector(const SmallVector& other) { assign(other.begin(), other.end()); }
    SmallVector(SmallVector&& other) noexcept { take(other); }
    SmallVector& operator=(const SmallVector& other) {
        if (this != &other) assign(other.begin(), other.end());
        return *this;
    }
    SmallVector& operator=(SmallVector&& other) noexcept {
        if (this != &other) take(other);
        return *this;
    }
    SmallVector& operator=(std::initializer_list<T> values) {
        assign(values.begin(), values.end());
        return *this;
    }
    ~SmallVector() = default;

    template <class It>
    void assign(It first, It last) {
        clear();
        for (; first != last; ++first) push_back(*first);
    }

    // The in-place case stays small enough to be inlined at its callers
    // (shaping pushes in its inner loops); moving to the heap is a call.
    void push_back(const T& value) {
        if (size_ < N) {
            inline_[size_++] = value;
            return;
        }
        push_back_on_heap(value);
    }
    void clear() noexcept {
        size_ = 0;
        heap_.clear();
    }

    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    T* data() noexcept { return size_ > N ? heap_.data() : inline_.data(); }
    const T* data() const noexcept { return size_ > N ? heap_.data() : inline_.data(); }
    T* begin() noexcept { return data(); }
    T* end() noexcept { return data() + size_; }
    const T* begin() const noexcept { return data(); }
    const T* end() const noexcept { return data() + size_; }
    T& operator[](std::size_t i) noexcept { return data()[i]; }
    const T& operator[](std::size_t i) const noexcept { return data()[i]; }
    T& front() noexcept { return data()[0]; }
    const T& front() const noexcept { return data()[0]; }
    T& back() noexcept { return data()[size_ - 1]; }
    const T& back() const noexcept { return data()[size_ - 1]; }

    friend bool operator==(const SmallVector& a, const SmallVector& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }
    friend bool operator==(const SmallVector& a, const std::vector<T>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

private:
    [[gnu::noinline]] void push_back_on_heap(const T& value) {
        if (size_ == N) heap_.assign(inline_.begin(), inline_.end());
        heap_.push_back(value);
        ++size_;
    }
    void take(SmallVector& other) noexcept {
        size_ = other.size_;
        if (size_ > N) heap_ = std::move(other.heap_);
        else std::copy(other.inline_.begin(), other.inline_.begin() + size_, inline_.begin());
        other.size_ = 0;
        other.heap_.clear();
    }

    // Values [0, size_) are in inline_ while size_ <= N, in heap_ after.
    std::vector<T> heap_;
    std::array<T, N> inline_;
    std::uint32_t size_ = 0;
};

}  // namespace qv::text::shaping
