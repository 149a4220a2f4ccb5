// Rows of a two-dimensional array handed over from an array library: its
// memory as it lies (C or Fortran order, read through the strides, nothing
// copied), checked for contiguity, shape and finite coordinates.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "foundation/core/error.hpp"
#include "vector/store/vector_definitions.hpp"

namespace qv::vector::store {

// A two-dimensional array of float64 or uint32 elements. `strides` are in
// bytes, per row and per column; the flags are the array's own.
struct MatrixView {
    const std::byte* data = nullptr;
    std::size_t rows = 0;
    std::size_t columns = 0;
    std::array<std::ptrdiff_t, 2> strides{};
    bool c_contiguous = true;
    bool f_contiguous = true;
};

// How the faults of one argument are worded: "<subject> array must be
// C-contiguous ...", "<subject> must have shape (<rows_letter>, 2); got
// shape (r, c)", "<row_name> <i> has non-finite coordinates: (x, y)".
struct RowWording {
    std::string_view subject;
    std::string_view rows_letter;
    std::string_view row_name;
};

inline constexpr RowWording kPositionRows{"Positions", "N", "Position"};
inline constexpr RowWording kPathRows{"Path", "N", "Path vertex"};
inline constexpr RowWording kNodeRows{"Nodes", "N", "Node"};
inline constexpr RowWording kEdgeRows{"Edges", "M", ""};
inline constexpr RowWording kPolygonRows{"Polygon exterior", "N", "Polygon vertex"};

// The float64 rows as f32 points (row 0 first, column 0 as x), each value
// rounded to the nearest f32; a value beyond the f32 range becomes an
// infinity and is refused. Errors are Upload errors.
Result<std::vector<VectorPoint>> read_point_rows(const MatrixView& matrix, const RowWording& wording);
// The uint32 rows as (from, to) pairs, copied as they are.
Result<std::vector<std::array<std::uint32_t, 2>>> read_edge_rows(const MatrixView& matrix);

// The rings of polygons: read_point_rows with the polygon wording (a hole's
// faults name the exterior too).
Result<std::vector<VectorPoint>> parse_polygon_from_numpy(const MatrixView& matrix);

}  // namespace qv::vector::store
