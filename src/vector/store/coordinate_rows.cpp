/*
 * Turns a borrowed N by 2 array into a vector of points or edges. The layout is checked once, then
 * each element is read through the byte strides, which lets C and Fortran order share one path.
 */
#include "vector/store/coordinate_rows.hpp"

#include <cmath>
#include <cstring>
#include <string>

#include "foundation/util/number_text.hpp"

namespace qv::vector::store {

namespace {

Result<void> check_layout(const MatrixView& matrix, const RowWording& wording) {
    // Either flag is enough, since the strides carry the actual order.
    if (!matrix.c_contiguous && !matrix.f_contiguous)
        return unexpected(Error::upload(std::string(wording.subject) +
                                        " array must be C-contiguous (row-major); use np.ascontiguousarray()"));
    if (matrix.columns != 2)
        return unexpected(Error::upload(std::string(wording.subject) + " must have shape (" +
                                        std::string(wording.rows_letter) + ", 2); got shape (" +
                                        std::to_string(matrix.rows) + ", " + std::to_string(matrix.columns) + ")"));
    return {};
}

template <class T>
T element(const MatrixView& matrix, std::size_t row, std::size_t column) {
    // For float64 in C order the strides are 16 and 8, so row 3, column 1 lies at byte 56; in
    // Fortran order with 10 rows they are 8 and 80, which gives 104.
    const std::byte* at = matrix.data + static_cast<std::ptrdiff_t>(row) * matrix.strides[0] +
                          static_cast<std::ptrdiff_t>(column) * matrix.strides[1];
    T value;
    // Copying the bytes needs no alignment of the source. The view carries no element type, so T
    // must match what the array holds.
    std::memcpy(&value, at, sizeof(T));
    return value;
}

}  // namespace

Result<std::vector<VectorPoint>> read_point_rows(const MatrixView& matrix, const RowWording& wording) {
    QV_TRY(check_layout(matrix, wording));
    std::vector<VectorPoint> points;
    points.reserve(matrix.rows);
    for (std::size_t i = 0; i < matrix.rows; ++i) {
        // Narrowing comes before the finite test, so 1e39, finite as a double, is caught as an
        // infinity.
        const auto x = static_cast<float>(element<double>(matrix, i, 0));
        const auto y = static_cast<float>(element<double>(matrix, i, 1));
        if (!std::isfinite(x) || !std::isfinite(y))
            return unexpected(Error::upload(std::string(wording.row_name) + " " + std::to_string(i) +
                                            " has non-finite coordinates: (" + foundation::util::plain_number(x) + ", " +
                                            foundation::util::plain_number(y) + ")"));
        points.push_back({x, y});
    }
    return points;
}

Result<std::vector<std::array<std::uint32_t, 2>>> read_edge_rows(const MatrixView& matrix) {
    QV_TRY(check_layout(matrix, kEdgeRows));
    std::vector<std::array<std::uint32_t, 2>> edges;
    edges.reserve(matrix.rows);
    // Any uint32 value passes here; VectorApi::add_graph compares the indices with the node count.
    for (std::size_t i = 0; i < matrix.rows; ++i)
        edges.push_back({element<std::uint32_t>(matrix, i, 0), element<std::uint32_t>(matrix, i, 1)});
    return edges;
}

Result<std::vector<VectorPoint>> parse_polygon_from_numpy(const MatrixView& matrix) {
    return read_point_rows(matrix, kPolygonRows);
}

}  // namespace qv::vector::store
