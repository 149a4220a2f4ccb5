// A sequence of plain values that keeps its first N in place and moves to
// the heap only past them. The shaper makes such short lists for every
// glyph (its feature tags, its source clusters) and every rule it tries
// (the matched input, a ligature's components), where one allocation each
// cost more than the work itself.
//
// The values in place share their bytes with the heap pointer, and the
// count and capacity are 32 bits each: a list is N values (at least a
// pointer) and eight bytes, so the glyph records that hold two of them fit
// a cache line, and the passes that walk those records read half as much
// memory as with a std::vector behind each list.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <vector>

namespace qv::text::shaping {

template <class T, std::size_t N>
class SmallVector {
    static_assert(std::is_trivially_copyable_v<T>, "values are copied as bytes");
    static_assert(N > 0);
    static_assert(N <= std::numeric_limits<std::uint32_t>::max() / 2);

public:
    using value_type = T;
    using iterator = T*;
    using const_iterator = const T*;
    using size_type = std::size_t;

    SmallVector() noexcept {}
    SmallVector(std::initializer_list<T> values) { assign(values.begin(), values.end()); }
    SmallVector(const SmallVector& other) { assign(other.begin(), other.end()); }
    SmallVector(SmallVector&& other) noexcept { take(other); }
    SmallVector& operator=(const SmallVector& other) {
        if (this != &other) assign(other.begin(), other.end());
        return *this;
    }
    SmallVector& operator=(SmallVector&& other) noexcept {
        if (this != &other) {
            release();
            take(other);
        }
        return *this;
    }
    SmallVector& operator=(std::initializer_list<T> values) {
        assign(values.begin(), values.end());
        return *this;
    }
    ~SmallVector() { release(); }

    template <class It>
    void assign(It first, It last) {
        clear();
        for (; first != last; ++first) push_back(*first);
    }

    // The in-place case stays small enough to be inlined at its callers
    // (shaping pushes in its inner loops); the heap is a call.
    void push_back(const T& value) {
        if (capacity_ == 0 && size_ < N) {
            storage_.inline_values[size_++] = value;
            return;
        }
        push_back_on_heap(value);
    }
    // Keeps the memory it has: a list reused from one try to the next
    // allocates once at most.
    void clear() noexcept { size_ = 0; }

    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    T* data() noexcept { return capacity_ ? storage_.heap : storage_.inline_values; }
    const T* data() const noexcept { return capacity_ ? storage_.heap : storage_.inline_values; }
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

    // Takes `other`'s values and memory, as a move does, into a list that
    // holds no memory of its own (moved from, or never past N values):
    // without an assignment's checks, for loops that move many lists into
    // places they have just emptied.
    void take_from(SmallVector& other) noexcept { take(other); }

    friend bool operator==(const SmallVector& a, const SmallVector& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }
    friend bool operator==(const SmallVector& a, const std::vector<T>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

private:
    [[gnu::noinline]] void push_back_on_heap(const T& value) {
        const T kept = value;  // it may be one of this list's own values
        const std::size_t capacity = capacity_ ? capacity_ : N;
        if (size_ == capacity) {
            if (capacity > std::numeric_limits<std::uint32_t>::max() / 2) throw std::length_error("SmallVector");
            const std::size_t grown = 2 * capacity;
            T* heap = static_cast<T*>(::operator new(grown * sizeof(T)));
            std::memcpy(static_cast<void*>(heap), static_cast<const void*>(data()), size_ * sizeof(T));
            release();
            storage_.heap = heap;
            capacity_ = static_cast<std::uint32_t>(grown);
        }
        storage_.heap[size_++] = kept;
    }
    void release() noexcept {
        if (capacity_) ::operator delete(storage_.heap);
        capacity_ = 0;
    }
    // Takes `other`'s values and memory, whichever holds them, as bytes;
    // `other` is left empty, without memory of its own.
    void take(SmallVector& other) noexcept {
        // A list of a few bytes (a glyph's) moves as one fixed-size copy; a
        // longer one copies only the values it holds.
        if constexpr (kCopiedWhole) {
            std::memcpy(static_cast<void*>(&storage_), static_cast<const void*>(&other.storage_), sizeof storage_);
        } else if (other.capacity_) {
            storage_.heap = other.storage_.heap;
        } else {
            std::memcpy(static_cast<void*>(storage_.inline_values),
                        static_cast<const void*>(other.storage_.inline_values), other.size_ * sizeof(T));
        }
        size_ = other.size_;
        capacity_ = other.capacity_;
        other.size_ = 0;
        other.capacity_ = 0;
    }

    // Values [0, size_) are in place while capacity_ is 0, on the heap
    // (capacity_ of them) after.
    // (Its own constructor: values with member defaults have no trivial
    // one. A list moved as a whole starts zeroed, so that a move copies no
    // indeterminate bytes.)
    static constexpr bool kCopiedWhole = N * sizeof(T) <= 16;
    union Storage {
        Storage() noexcept {
            if constexpr (kCopiedWhole) std::memset(static_cast<void*>(this), 0, sizeof *this);
        }
        T inline_values[N];
        T* heap;
    } storage_;
    std::uint32_t size_ = 0;
    std::uint32_t capacity_ = 0;
};

}  // namespace qv::text::shaping
