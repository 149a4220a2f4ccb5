// Terrain samples to image pixels and back on the CPU, with exactly the
// camera and height transform of the mesh and flat-clipmap terrain pass, so
// that labels can be placed, depth images built and terrain positions picked
// without a GPU render. All arithmetic is in double precision.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "foundation/core/error.hpp"
#include "foundation/math/inverse.hpp"
#include "foundation/math/matrix.hpp"
#include "foundation/memory/ledger.hpp"
#include "terrain/params/terrain_params.hpp"

namespace qv::terrain::params {

// Column-major, acting on column vectors.
using foundation::math::DMat4;

// (u, v) address the unit square of the terrain (u along x, v along y); the
// offset is added to the raw height before z_scale.
struct TerrainSample {
    double u = 0.0;
    double v = 0.0;
    double raw_height = 0.0;
    double offset = 0.0;
};

// Pixels of the settings' size_px image (origin top-left, y down) and the
// normalised-device depth. Nothing is clamped.
struct ProjectedPoint {
    double x = 0.0;
    double y = 0.0;
    double depth = 0.0;
};

// The settings' camera widened to double.
struct ProjectionMatrices {
    DMat4 view{};
    DMat4 proj{};
};
ProjectionMatrices projection_matrices(const TerrainParams& params);

// Nothing for a sample on or behind the camera plane or one whose clip
// position is not finite.
std::optional<ProjectedPoint> project_point(const TerrainParams& params, const TerrainSample& sample,
                                            const ProjectionMatrices& matrices);

// One entry per sample, depth rounded to single precision; any non-finite
// sample value refuses the whole call ("terrain projection requires finite
// UV/height/offset").
struct ProjectedPixel {
    double x = 0.0;
    double y = 0.0;
    float depth = 0.0f;
};
Result<std::vector<std::optional<ProjectedPixel>>> project_terrain_points(const TerrainParams& params,
                                                                          std::span<const TerrainSample> samples);

// A read-only view of a two-dimensional float32 array with any strides
// (in bytes), such as a NumPy array.
struct FloatGridView {
    const std::byte* data = nullptr;
    std::size_t rows = 0;
    std::size_t columns = 0;
    std::ptrdiff_t row_stride = 0;
    std::ptrdiff_t column_stride = 0;

    float at(std::size_t row, std::size_t column) const noexcept;
    static FloatGridView contiguous(std::span<const float> values, std::size_t rows, std::size_t columns) noexcept;
};

// Row-major, height rows of width values, booked as host memory for as long
// as it lives.
struct DepthImage {
    std::size_t width = 0;
    std::size_t height = 0;
    std::vector<float> values;
    std::optional<foundation::memory::ResourceHandle> booking;
};

// Rasterises the height grid's triangles into a width x height depth image
// (1.0 where nothing is drawn, the nearest surface elsewhere), projecting
// each grid vertex once. Triangles whose three heights are all below
// `nodata_height_below` are left out. Refuses a grid smaller than 2 x 2, a
// zero width or height and any non-finite height ("depth projection
// requires a finite 2D terrain and positive viewport"), and an image too
// large to address ("depth viewport overflow"). The image's size is the
// caller's free choice, so it is booked against the host memory budget
// before it is made: an image beyond it is a Budget error.
Result<DepthImage> project_terrain_depth(const TerrainParams& params, const FloatGridView& heights, std::uint64_t width,
                                         std::uint64_t height, std::optional<float> nodata_height_below);

// (u, v) per pixel, row-major; NaN where the depth is the background (1.0)
// or the pixel cannot be unprojected.
struct UvImage {
    std::size_t rows = 0;
    std::size_t columns = 0;
    std::vector<float> uv;  // rows x columns x 2
};

// Refuses an empty image or any value outside [0, 1] ("unprojection
// requires finite normalized device depth") before any work.
Result<UvImage> unproject_terrain_depth(const TerrainParams& params, const FloatGridView& depth);

// The general inverse is foundation::math::invert (nothing for a singular or non-finite
// matrix), the product foundation::math::multiply.

}  // namespace qv::terrain::params
