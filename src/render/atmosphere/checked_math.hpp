// Unsigned 64-bit arithmetic that remembers an overflow instead of wrapping,
// for size computations whose every step must be checked.
#pragma once

#include <cstdint>

namespace qv::render::atmosphere {

class CheckedU64 {
public:
    constexpr CheckedU64(std::uint64_t value) noexcept : value_(value) {}  // NOLINT: implicit on purpose

    constexpr bool valid() const noexcept { return valid_; }
    constexpr std::uint64_t value() const noexcept { return value_; }

    friend constexpr CheckedU64 operator*(CheckedU64 a, CheckedU64 b) noexcept {
        CheckedU64 r(0);
        r.valid_ = a.valid_ && b.valid_ && !__builtin_mul_overflow(a.value_, b.value_, &r.value_);
        return r;
    }
    friend constexpr CheckedU64 operator+(CheckedU64 a, CheckedU64 b) noexcept {
        CheckedU64 r(0);
        r.valid_ = a.valid_ && b.valid_ && !__builtin_add_overflow(a.value_, b.value_, &r.value_);
        return r;
    }

private:
    std::uint64_t value_;
    bool valid_ = true;
};

}  // namespace qv::render::atmosphere
