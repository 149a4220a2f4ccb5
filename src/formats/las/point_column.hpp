// One column of values read from a point file whose length is only known
// once it has been read: it grows as points come. The storage is malloc'd
// and grown with realloc, so that a column of millions of points is neither
// zero-filled before it is written nor copied as it grows (large blocks are
// moved by remapping their pages).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <span>
#include <type_traits>

namespace qv::formats::las {

template <class T>
class PointColumn {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    PointColumn() = default;
    ~PointColumn() { std::free(data_); }
    PointColumn(PointColumn&& other) noexcept : data_(other.data_), size_(other.size_), capacity_(other.capacity_) {
        other.data_ = nullptr;
        other.size_ = other.capacity_ = 0;
    }
    PointColumn& operator=(PointColumn&& other) noexcept {
        if (this != &other) {
            std::free(data_);
            data_ = other.data_;
            size_ = other.size_;
            capacity_ = other.capacity_;
            other.data_ = nullptr;
            other.size_ = other.capacity_ = 0;
        }
        return *this;
    }
    PointColumn(const PointColumn&) = delete;
    PointColumn& operator=(const PointColumn&) = delete;

    void reserve(std::size_t capacity) {
        if (capacity <= capacity_) return;
        if (capacity > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
        void* grown = std::realloc(data_, capacity * sizeof(T));
        if (grown == nullptr) throw std::bad_alloc();
        data_ = static_cast<T*>(grown);
        capacity_ = capacity;
    }
    // Room for `count` more values, left for the caller to write: the new
    // end, doubling the capacity when it runs out.
    T* extend(std::size_t count) {
        if (size_ + count > capacity_) reserve(std::max(size_ + count, 2 * capacity_));
        T* tail = data_ + size_;
        size_ += count;
        return tail;
    }

    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    const T* data() const noexcept { return data_; }
    const T& operator[](std::size_t i) const noexcept { return data_[i]; }
    std::span<const T> values() const noexcept { return {data_, size_}; }
    const T* begin() const noexcept { return data_; }
    const T* end() const noexcept { return data_ + size_; }

private:
    T* data_ = nullptr;
    std::size_t size_ = 0, capacity_ = 0;
};

}  // namespace qv::formats::las
