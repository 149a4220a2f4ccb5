// Forward-mode derivatives on intervals: a value enclosure with six interval
// partial derivatives, combined by the sum, product, quotient and square-root
// rules in outward-rounded interval arithmetic.
#pragma once

#include <array>
#include <cstddef>

#include "trace/geometry_cert/interval.hpp"

namespace qv::trace::geometry_cert {

inline constexpr std::size_t kAdSlots = 6;

struct Ad {
    std::array<Iv, kAdSlots> d{};
    Iv v{};

    // All partials exactly [0, 0].
    static Ad constant(Iv value) noexcept { return Ad{{}, value}; }
    // Partial [1, 1] in `slot` (below kAdSlots), [0, 0] in the others.
    static Ad variable(Iv value, std::size_t slot) noexcept {
        Ad x = constant(value);
        x.d[slot] = Iv{1.0, 1.0};
        return x;
    }
    // Every component negated exactly.
    Ad negated() const noexcept;

    static CertResult<Ad> add(const Ad& x, const Ad& y);
    static CertResult<Ad> sub(const Ad& x, const Ad& y);
    static CertResult<Ad> mul(const Ad& x, const Ad& y);
    static CertResult<Ad> div(const Ad& x, const Ad& y);
    static CertResult<Ad> sqrt(const Ad& x);
};

// |x|, defined only where the value keeps one sign: Density otherwise.
CertResult<Ad> ad_abs(const Ad& x);

// (a0·b0 + a1·b1) + a2·b2 with the b taken as constants.
CertResult<Ad> dot_iv(const std::array<Ad, 3>& a, const std::array<Iv, 3>& b);
// a × b componentwise in x, y, z order.
CertResult<std::array<Iv, 3>> cross_iv(const std::array<Iv, 3>& a, const std::array<Iv, 3>& b);

}  // namespace qv::trace::geometry_cert
