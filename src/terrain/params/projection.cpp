#include "terrain/params/projection.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "terrain/params/terrain_camera.hpp"

namespace qv::terrain::params {

namespace {

constexpr double kMachineEpsilon = std::numeric_limits<double>::epsilon();

DMat4 widen(const render::camera::Mat4& m) noexcept { return foundation::math::convert<double>(m); }

std::array<double, 4> transform(const DMat4& m, const std::array<double, 4>& p) noexcept {
    std::array<double, 4> out{};
    for (int r = 0; r < 4; ++r)
        out[r] = m[r] * p[0] + m[4 + r] * p[1] + m[8 + r] * p[2] + m[12 + r] * p[3];
    return out;
}

// The normalised height after the settings' height curve, blended by the
// curve strength.
double curved_height(const TerrainParams& params, double t) {
    double c = t;
    if (params.height_curve_mode == "smoothstep") {
        c = t * t * (3.0 - 2.0 * t);
    } else if (params.height_curve_mode == "pow") {
        c = std::pow(t, static_cast<double>(std::max(params.height_curve_power, 0.01f)));
    } else if (params.height_curve_mode == "lut" && params.height_curve_lut) {
        // Ties round away from zero, as the table is indexed on the CPU
        // everywhere; the shaders' nearest-texel load may resolve an exact
        // tie to the other neighbour.
        const std::vector<float>& table = *params.height_curve_lut;
        const double last = table.empty() ? 0.0 : static_cast<double>(table.size() - 1);
        const double index = std::round(last * t);
        const std::size_t i = index > 0.0 ? static_cast<std::size_t>(std::min(index, 1.8e19)) : 0;
        if (i < table.size()) c = static_cast<double>(table[i]);
    }
    const double s = static_cast<double>(clamp_f32(params.height_curve_strength, 0.0f, 1.0f));
    return t + (c - t) * s;
}

// Saturating conversion of a pixel bound: negative and NaN give 0.
std::uint64_t pixel_index(double value) noexcept {
    if (!(value > 0.0)) return 0;
    if (value >= 1.8446744073709552e19) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(value);
}

Unexpected<Error> depth_projection_refusal() {
    return unexpected(Error::invalid_argument("depth projection requires a finite 2D terrain and positive viewport"));
}

struct RasterVertex {
    bool present = false;
    double x = 0.0;
    double y = 0.0;
    double depth = 0.0;
};

void rasterise_triangle(const RasterVertex& a, const RasterVertex& b, const RasterVertex& c, DepthImage& image) {
    if (!a.present || !b.present || !c.present) return;
    for (const RasterVertex* v : {&a, &b, &c}) {
        if (!std::isfinite(v->x) || !std::isfinite(v->y) || !std::isfinite(v->depth)) return;
    }
    const double x0 = a.x, y0 = a.y, x1 = b.x, y1 = b.y, x2 = c.x, y2 = c.y;
    const double area = (x0 - x2) * (y1 - y2) + (y0 - y2) * (x2 - x1);
    if (std::fabs(area) <= kMachineEpsilon) return;

    const double x_lo = std::max(std::floor(std::min({x0, x1, x2})), 0.0);
    const double y_lo = std::max(std::floor(std::min({y0, y1, y2})), 0.0);
    const double x_hi = std::min(std::ceil(std::max({x0, x1, x2})), static_cast<double>(image.width - 1));
    const double y_hi = std::min(std::ceil(std::max({y0, y1, y2})), static_cast<double>(image.height - 1));
    const std::uint64_t px_lo = pixel_index(x_lo);
    const std::uint64_t py_lo = pixel_index(y_lo);
    if (x_hi < static_cast<double>(px_lo) || y_hi < static_cast<double>(py_lo)) return;
    const std::uint64_t px_hi = pixel_index(x_hi);
    const std::uint64_t py_hi = pixel_index(y_hi);
    if (px_lo > px_hi || py_lo > py_hi) return;

    for (std::uint64_t py = py_lo; py <= py_hi; ++py) {
        const double sy = static_cast<double>(py) + 0.5;
        for (std::uint64_t px = px_lo; px <= px_hi; ++px) {
            const double sx = static_cast<double>(px) + 0.5;
            const double l0 = ((sx - x2) * (y1 - y2) + (sy - y2) * (x2 - x1)) / area;
            const double l1 = ((sx - x2) * (y2 - y0) + (sy - y2) * (x0 - x2)) / area;
            if (!(l0 >= 0.0 && l1 >= 0.0)) continue;
            const double l2 = 1.0 - l0 - l1;
            if (l2 < 0.0) continue;
            const double d = a.depth * l0 + b.depth * l1 + c.depth * l2;
            if (!(d >= 0.0 && d <= 1.0)) continue;
            float& stored = image.values[py * image.width + px];
            stored = std::min(stored, static_cast<float>(d));
        }
    }
}

}  // namespace



ProjectionMatrices projection_matrices(const TerrainParams& params) {
    const TerrainCamera camera = build_camera_matrices(params);
    return {widen(camera.view), widen(camera.proj)};
}

std::optional<ProjectedPoint> project_point(const TerrainParams& params, const TerrainSample& sample,
                                            const ProjectionMatrices& matrices) {
    const double lo = static_cast<double>(params.decoded.clamp.height_range[0]);
    const double hi = static_cast<double>(params.decoded.clamp.height_range[1]);
    const double range = std::max(hi - lo, static_cast<double>(1e-6f));
    const double t = std::clamp((sample.raw_height - lo) / range, 0.0, 1.0);
    const double h = curved_height(params, t);
    const double z = static_cast<double>(params.z_scale) * ((range * h + lo + sample.offset) - (lo + hi) / 2.0);
    const double span = static_cast<double>(params.terrain_span);
    const std::array<double, 4> local{(sample.u - 0.5) * span, (sample.v - 0.5) * span, z, 1.0};

    const std::array<double, 4> clip = transform(matrices.proj, transform(matrices.view, local));
    if (!std::isfinite(clip[3]) || !(clip[3] > 0.0)) return std::nullopt;
    if (!std::isfinite(clip[0]) || !std::isfinite(clip[1]) || !std::isfinite(clip[2])) return std::nullopt;
    const double w = static_cast<double>(params.size_px[0]);
    const double hgt = static_cast<double>(params.size_px[1]);
    const double nx = clip[0] / clip[3];
    const double ny = clip[1] / clip[3];
    return ProjectedPoint{(nx + 1.0) * 0.5 * w, (1.0 - ny) * 0.5 * hgt, clip[2] / clip[3]};
}

Result<std::vector<std::optional<ProjectedPixel>>> project_terrain_points(const TerrainParams& params,
                                                                          std::span<const TerrainSample> samples) {
    const ProjectionMatrices matrices = projection_matrices(params);
    std::vector<std::optional<ProjectedPixel>> out;
    out.reserve(samples.size());
    for (const TerrainSample& sample : samples) {
        if (!std::isfinite(sample.u) || !std::isfinite(sample.v) || !std::isfinite(sample.raw_height) ||
            !std::isfinite(sample.offset))
            return unexpected(Error::invalid_argument("terrain projection requires finite UV/height/offset"));
        const auto point = project_point(params, sample, matrices);
        if (point) out.push_back(ProjectedPixel{point->x, point->y, static_cast<float>(point->depth)});
        else out.push_back(std::nullopt);
    }
    return out;
}

float FloatGridView::at(std::size_t row, std::size_t column) const noexcept {
    float value;
    std::memcpy(&value,
                data + static_cast<std::ptrdiff_t>(row) * row_stride + static_cast<std::ptrdiff_t>(column) * column_stride,
                sizeof value);
    return value;
}

FloatGridView FloatGridView::contiguous(std::span<const float> values, std::size_t rows, std::size_t columns) noexcept {
    return {reinterpret_cast<const std::byte*>(values.data()), rows, columns,
            static_cast<std::ptrdiff_t>(columns * sizeof(float)), static_cast<std::ptrdiff_t>(sizeof(float))};
}

Result<DepthImage> project_terrain_depth(const TerrainParams& params, const FloatGridView& heights, std::uint64_t width,
                                         std::uint64_t height, std::optional<float> nodata_height_below) {
    if (heights.rows < 2 || heights.columns < 2 || width == 0 || height == 0) return depth_projection_refusal();
    for (std::size_t r = 0; r < heights.rows; ++r)
        for (std::size_t k = 0; k < heights.columns; ++k)
            if (!std::isfinite(heights.at(r, k))) return depth_projection_refusal();
    if (width > std::numeric_limits<std::uint64_t>::max() / height ||
        width * height > std::vector<float>().max_size())
        return unexpected(Error::invalid_argument("depth viewport overflow"));

    auto booking = foundation::memory::tracked_host_allocation(width * height * sizeof(float), "terrain.projection.depth");
    if (!booking) return unexpected(std::move(booking).error());

    const ProjectionMatrices matrices = projection_matrices(params);
    DepthImage image;
    image.width = static_cast<std::size_t>(width);
    image.height = static_cast<std::size_t>(height);
    image.booking = std::move(booking).value();
    image.values.assign(image.width * image.height, 1.0f);

    const double own_width = static_cast<double>(params.size_px[0]);
    const double own_height = static_cast<double>(params.size_px[1]);
    const double last_column = static_cast<double>(heights.columns - 1);
    const double last_row = static_cast<double>(heights.rows - 1);
    const auto below_nodata = [&](std::size_t r0, std::size_t k0, std::size_t r1, std::size_t k1, std::size_t r2,
                                  std::size_t k2) {
        if (!nodata_height_below) return false;
        const float threshold = *nodata_height_below;
        return heights.at(r0, k0) < threshold && heights.at(r1, k1) < threshold && heights.at(r2, k2) < threshold;
    };

    std::vector<RasterVertex> previous(heights.columns);
    std::vector<RasterVertex> current(heights.columns);
    for (std::size_t r = 0; r < heights.rows; ++r) {
        for (std::size_t k = 0; k < heights.columns; ++k) {
            const TerrainSample sample{static_cast<double>(k) / last_column, static_cast<double>(r) / last_row,
                                       static_cast<double>(heights.at(r, k)), 0.0};
            const auto point = project_point(params, sample, matrices);
            current[k] = point ? RasterVertex{true, point->x * static_cast<double>(width) / own_width,
                                              point->y * static_cast<double>(height) / own_height, point->depth}
                               : RasterVertex{};
        }
        if (r >= 1) {
            for (std::size_t k = 0; k + 1 < heights.columns; ++k) {
                if (!below_nodata(r - 1, k, r - 1, k + 1, r, k))
                    rasterise_triangle(previous[k], previous[k + 1], current[k], image);
                if (!below_nodata(r - 1, k + 1, r, k + 1, r, k))
                    rasterise_triangle(previous[k + 1], current[k + 1], current[k], image);
            }
        }
        std::swap(previous, current);
    }
    return image;
}

Result<UvImage> unproject_terrain_depth(const TerrainParams& params, const FloatGridView& depth) {
    const auto refusal = [] {
        return unexpected(Error::invalid_argument("unprojection requires finite normalized device depth"));
    };
    if (depth.rows == 0 || depth.columns == 0) return refusal();
    for (std::size_t i = 0; i < depth.rows; ++i)
        for (std::size_t j = 0; j < depth.columns; ++j) {
            const float d = depth.at(i, j);
            if (!(d >= 0.0f && d <= 1.0f)) return refusal();
        }

    UvImage image;
    image.rows = depth.rows;
    image.columns = depth.columns;
    image.uv.assign(depth.rows * depth.columns * 2, std::numeric_limits<float>::quiet_NaN());
    const ProjectionMatrices matrices = projection_matrices(params);
    // A singular camera (a degenerate size or field of view) unprojects
    // nothing.
    const auto inverse = invert(multiply(matrices.proj, matrices.view));
    if (!inverse) return image;

    const double span = static_cast<double>(params.terrain_span);
    const double rows = static_cast<double>(depth.rows);
    const double columns = static_cast<double>(depth.columns);
    for (std::size_t i = 0; i < depth.rows; ++i) {
        for (std::size_t j = 0; j < depth.columns; ++j) {
            const float d = depth.at(i, j);
            if (d == 1.0f) continue;
            const std::array<double, 4> ndc{(static_cast<double>(j) + 0.5) * 2.0 / columns - 1.0,
                                            1.0 - (static_cast<double>(i) + 0.5) * 2.0 / rows, static_cast<double>(d),
                                            1.0};
            const std::array<double, 4> q = transform(*inverse, ndc);
            if (q[3] == 0.0 || !std::isfinite(q[3]) || !std::isfinite(q[0]) || !std::isfinite(q[1]) ||
                !std::isfinite(q[2]))
                continue;
            float* out = &image.uv[(i * depth.columns + j) * 2];
            out[0] = static_cast<float>(q[0] / q[3] / span + 0.5);
            out[1] = static_cast<float>(q[1] / q[3] / span + 0.5);
        }
    }
    return image;
}

}  // namespace qv::terrain::params
