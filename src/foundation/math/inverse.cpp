/*
 * Reduces the matrix beside an identity block; once the left half is the identity, the right half
 * holds the inverse.
 */
#include "foundation/math/inverse.hpp"

#include <utility>

namespace qv::foundation::math {

std::optional<Mat4> inverse_pivoted(const Mat4& m) noexcept {
    double a[4][8];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            a[r][c] = m.m[c * 4 + r];
            a[r][c + 4] = r == c ? 1.0 : 0.0;
        }
    for (int col = 0; col < 4; ++col) {
        int pivot = col;
        for (int r = col + 1; r < 4; ++r)
            if (std::fabs(a[r][col]) > std::fabs(a[pivot][col])) pivot = r;
        // The negated test also refuses a NaN pivot, since every comparison with NaN is false.
        if (!(std::fabs(a[pivot][col]) > 1e-30)) return std::nullopt;
        if (pivot != col)
            for (int c = 0; c < 8; ++c) std::swap(a[pivot][c], a[col][c]);
        const double scale = 1.0 / a[col][col];
        for (int c = 0; c < 8; ++c) a[col][c] *= scale;
        for (int r = 0; r < 4; ++r) {
            if (r == col) continue;
            // Copied first, because the loop below zeroes a[r][col] when c reaches col.
            const double factor = a[r][col];
            for (int c = 0; c < 8; ++c) a[r][c] -= factor * a[col][c];
        }
    }
    Mat4 out{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            out.m[c * 4 + r] = static_cast<float>(a[r][c + 4]);
            // Checked after narrowing, as a finite double can still exceed float's range.
            if (!std::isfinite(out.m[c * 4 + r])) return std::nullopt;
        }
    return out;
}

}  // namespace qv::foundation::math
