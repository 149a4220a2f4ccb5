// Wrapping a planar clipmap onto the globe: each planar point becomes the
// point at great-circle distance r from the focus in its planar direction
// (an azimuthal equidistant wrap), then is re-expressed relative to the
// camera so that single-precision vertices keep their accuracy.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "terrain/clipmap/level.hpp"
#include "terrain/clipmap/saturating.hpp"

namespace qv::terrain::clipmap {

namespace {


constexpr const char* kUnprojectable = "globe clipmap vertex could not be projected into ECEF";

foundation::math::DVec3 column(const foundation::math::DMat4& m, int c) { return {m.at(0, c), m.at(1, c), m.at(2, c)}; }

// Longitude/latitude texture coordinates of a direction on the sphere.
std::array<float, 2> globe_uv(const foundation::math::DVec3& p) {
    const double len = foundation::math::length(p);
    const foundation::math::DVec3 n{p[0] / len, p[1] / len, p[2] / len};
    const double lon = std::atan2(n[1], n[0]);
    const double lat = std::asin(n[2]);
    double u = std::fmod(lon / (2.0 * std::numbers::pi) + 0.5, 1.0);
    if (u < 0.0) u += 1.0;
    const double v = std::clamp(0.5 - lat / std::numbers::pi, 0.0, 1.0);
    return {static_cast<float>(u), static_cast<float>(v)};
}

float sign_not_negative(float v) { return v < 0.0f ? -1.0f : 1.0f; }

std::array<float, 2> octahedral(const foundation::math::Vec3& normal) {
    const float x = normal[0], y = normal[1], z = normal[2];
    const float sq = x * x + y * y + z * z;
    if (!(std::isfinite(x) && std::isfinite(y) && std::isfinite(z)) || sq == 0.0f) return {0.0f, 0.0f};
    const float len = std::sqrt(sq);
    const float nx = x / len, ny = y / len, nz = z / len;
    const float l1 = std::fabs(nx) + std::fabs(ny) + std::fabs(nz);
    float px = nx / l1, py = ny / l1;
    const float pz = nz / l1;
    if (pz < 0.0f) {
        const float fx = (1.0f - std::fabs(py)) * sign_not_negative(px);
        const float fy = (1.0f - std::fabs(px)) * sign_not_negative(py);
        px = fx;
        py = fy;
    }
    return {px, py};
}

}  // namespace

Result<void> ClipmapLevel::rebase_globe_vertices(std::vector<ClipmapVertex>& vertices) const {
    const auto* globe_frame = std::get_if<GlobeLevelFrame>(&frame_);
    if (!globe_frame || vertices.empty()) return {};
    const auto unprojectable = [] { return unexpected(Error::invalid_argument(kUnprojectable)); };

    const double rf = foundation::math::length(focus_);
    if (rf * rf == 0.0 || !std::isfinite(rf)) return unprojectable();
    const foundation::math::DVec3 u0{focus_[0] / rf, focus_[1] / rf, focus_[2] / rf};
    const foundation::math::DVec3 axis_x = column(globe_frame->tangent_frame, 0);
    const foundation::math::DVec3 axis_y = column(globe_frame->tangent_frame, 1);
    const terrain::globe::GlobeFrame& frame = globe_frame->globe_frame;
    float altitude = static_cast<float>(std::max(foundation::math::length(frame.anchor) - frame.radius, 0.0));
    if (std::isinf(altitude)) altitude = 0.0f;
    const float base_depth =
        std::isfinite(config_.skirt_depth) && config_.skirt_depth > 0.0f ? config_.skirt_depth : 0.0f;
    const float cell = base_cell_size_;
    const float h0 = static_cast<float>(config_.center_resolution) * cell * 0.5f;
    const float rf32 = static_cast<float>(rf);

    for (ClipmapVertex& v : vertices) {
        const double x = v.position[0];
        const double y = v.position[1];
        if (!std::isfinite(x) || !std::isfinite(y)) return unprojectable();
        const double r = std::sqrt(x * x + y * y);
        foundation::math::DVec3 p = u0;
        if (r != 0.0) {
            const double theta = r / rf;
            const double s = std::sin(theta), c = std::cos(theta);
            for (int k = 0; k < 3; ++k) p[k] = s * ((x * axis_x[k] + y * axis_y[k]) / r) + c * u0[k];
        }
        const double plen = foundation::math::length(p);
        const foundation::math::DVec3 point{rf * p[0] / plen, rf * p[1] / plen, rf * p[2] / plen};

        auto relative = frame.camera_relative(point);
        if (!relative) {
            return unexpected(Error::invalid_argument("globe clipmap vertex rebase failed: " +
                                                      std::string(relative.error().message())));
        }
        v.position = foundation::math::to_array(relative->position);
        v.uv = globe_uv(point);
        v.normal_oct = octahedral(relative->up);
        if (v.morph_data[1] >= 0.0f) v.morph_data[1] = -1.0f - v.morph_data[1];

        if (v.morph_data[0] < 0.0f) {
            // The skirt reaches below the curvature drop across its ring plus
            // the camera's altitude, never less than the configured depth.
            const std::uint32_t ring = saturating_u32(-1.0f - v.morph_data[1]);
            const float outer_half = std::max(
                h0 + cell * static_cast<float>(config_.ring_resolution) * (pow2f(std::uint64_t{ring} + 1) - 1.0f),
                0.0f);
            float depth = base_depth;
            if (std::isfinite(rf32) && rf32 != 0.0f && std::isfinite(2.0f * outer_half)) {
                const float d = std::min(outer_half, rf32);
                const float sagitta = rf32 - std::sqrt(std::max(rf32 * rf32 - d * d, 0.0f)) + altitude;
                if (std::isfinite(sagitta)) depth = std::max(base_depth, sagitta);
            }
            v.morph_data[0] = -depth;
        }
    }
    return {};
}

}  // namespace qv::terrain::clipmap
