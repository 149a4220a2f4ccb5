// The growable list of the certification code: plain records whose storage
// is booked in the allocation ledger as host-visible memory under the list's
// label, so that a pathological input runs into the memory budget (and the
// kind Memory) instead of exhausting the process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <span>
#include <optional>
#include <source_location>
#include <string>
#include <type_traits>
#include <utility>

#include "foundation/memory/ledger.hpp"
#include "trace/geometry_cert/uncertifiable.hpp"

namespace qv::trace::geometry_cert {

template <class T>
class TrackedVec {
    static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "records are read in place");
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                  "TrackedVec holds plain records");

public:
    explicit TrackedVec(std::string label) : label_(std::move(label)) {}
    TrackedVec(TrackedVec&&) noexcept = default;
    TrackedVec& operator=(TrackedVec&&) noexcept = default;
    TrackedVec(const TrackedVec&) = delete;
    TrackedVec& operator=(const TrackedVec&) = delete;

    // Room for at least `count` records; growth takes the capacity to the
    // larger of `count` and twice the old capacity, books the new size under
    // the label with the caller's source line, and drops the old booking. A
    // refused booking, a size overflow or a failed allocation leaves the
    // list as it was and gives Memory.
    CertResult<void> reserve(std::size_t count, std::source_location where = std::source_location::current()) {
        if (count <= capacity_) return {};
        std::size_t grown = capacity_ > std::numeric_limits<std::size_t>::max() / 2 ? count : 2 * capacity_;
        if (grown < count) grown = count;
        if (grown > std::numeric_limits<std::size_t>::max() / sizeof(T)) return refuse(Uncertifiable::Memory);
        const std::size_t bytes = grown * sizeof(T);
        auto booking =
            ::qv::foundation::memory::register_buffer_with_ledger(bytes, true, label_, ::qv::foundation::memory::caller_label(where));
        if (!booking) return refuse(Uncertifiable::Memory);
        std::unique_ptr<std::byte[]> storage(new (std::nothrow) std::byte[bytes]);
        if (!storage) return refuse(Uncertifiable::Memory);
        if (size_ != 0) std::memcpy(storage.get(), storage_.get(), size_ * sizeof(T));
        storage_ = std::move(storage);
        capacity_ = grown;
        booking_.reset();
        booking_.emplace(std::move(booking).value());
        return {};
    }

    CertResult<void> push_back(const T& item, std::source_location where = std::source_location::current()) {
        if (size_ == capacity_) {
            if (size_ == std::numeric_limits<std::size_t>::max()) return refuse(Uncertifiable::Memory);
            auto grown = reserve(size_ + 1, where);
            if (!grown) return grown;
        }
        std::memcpy(storage_.get() + size_ * sizeof(T), &item, sizeof(T));
        ++size_;
        return {};
    }

    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    std::size_t capacity() const noexcept { return capacity_; }
    const std::string& label() const noexcept { return label_; }
    // The ledger id of the current booking (none before the first growth).
    std::optional<std::uint64_t> booking_id() const noexcept {
        return booking_ ? std::optional<std::uint64_t>(booking_->id()) : std::nullopt;
    }

    // The records in place: the byte storage is aligned for any record and
    // copying a record's bytes into it creates the record (C++20 implicit
    // object creation for trivially copyable types).
    std::span<const T> items() const noexcept {
        if (size_ == 0) return {};
        return {std::launder(reinterpret_cast<const T*>(storage_.get())), size_};
    }

    T operator[](std::size_t i) const noexcept {
        T out;
        std::memcpy(&out, storage_.get() + i * sizeof(T), sizeof(T));
        return out;
    }
    void set(std::size_t i, const T& item) noexcept { std::memcpy(storage_.get() + i * sizeof(T), &item, sizeof(T)); }
    // Forgets the records and keeps the storage and its booking.
    void clear() noexcept { size_ = 0; }
    void pop_back() noexcept {
        if (size_ != 0) --size_;
    }

private:
    std::string label_;
    std::unique_ptr<std::byte[]> storage_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    std::optional<::qv::foundation::memory::ResourceHandle> booking_;
};

}  // namespace qv::trace::geometry_cert
