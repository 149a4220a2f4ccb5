// Matrices listed row by row (element 4r + c is row r, column c), as Python
// callers hand instance transforms over, into the library's column-major
// matrices. The elements are moved, never computed, so their bits stay.
#pragma once

#include <array>

#include "foundation/math/matrix.hpp"

namespace qv::foundation::math {

// Single precision, as instance transforms are; a plain (not deduced)
// argument, so a braced list of numbers reads as one.
constexpr Mat4 from_row_major(const std::array<float, 16>& rows) noexcept {
    Mat4 r;
    for (int row = 0; row < 4; ++row)
        for (int c = 0; c < 4; ++c) r.at(row, c) = rows[row * 4 + c];
    return r;
}

}  // namespace qv::foundation::math
