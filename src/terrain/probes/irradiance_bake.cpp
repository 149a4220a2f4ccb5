#include "terrain/probes/irradiance_bake.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "foundation/crypto/siphash.hpp"
#include "terrain/probes/bake_progress.hpp"
#include "terrain/probes/probe_math.hpp"

namespace qv::terrain::probes {

namespace {

constexpr std::uint32_t kOcclusionSteps = 96;
constexpr float kGoldenAngle = 2.3999631f;

// The clamped cosine lobe's zonal factors per band (pi, 2 pi / 3, pi / 4),
// one per coefficient: multiplying the radiance's projection by them gives
// the projection of the irradiance, so a probe under an open sky of radiance
// L evaluates to pi L at its zenith.
constexpr std::array<float, 9> kCosineLobe{3.14159265f, 2.09439510f, 2.09439510f, 2.09439510f, 0.78539816f,
                                           0.78539816f, 0.78539816f, 0.78539816f, 0.78539816f};

}  // namespace

std::array<float, 9> sh_basis(const foundation::math::Vec3& d) noexcept {
    const float x = d[0], y = d[1], z = d[2];
    return {0.282095f,
            0.488603f * y,
            0.488603f * z,
            0.488603f * x,
            1.092548f * x * y,
            1.092548f * y * z,
            0.315392f * (3.0f * z * z - 1.0f),
            1.092548f * x * z,
            0.546274f * (x * x - y * y)};
}

std::vector<foundation::math::Vec3> hemisphere_directions(std::uint32_t ray_count) {
    const std::uint32_t n = std::max(ray_count, 1u);
    std::vector<foundation::math::Vec3> dirs;
    dirs.reserve(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        const float z = (static_cast<float>(i) + 0.5f) / static_cast<float>(n);
        const float r = std::sqrt(std::max(1.0f - z * z, 0.0f));
        const float phi = static_cast<float>(i) * kGoldenAngle;
        dirs.push_back({r * std::cos(phi), r * std::sin(phi), z});
    }
    return dirs;
}

bool direction_blocked(const HeightGrid& heights, const foundation::math::Vec3& p, const foundation::math::Vec3& d, float span, float height_scale) {
    if (!heights.present()) return false;
    const float step = std::max(span, 0.001f) / static_cast<float>(kOcclusionSteps);
    if (heights.width == 1 || heights.height == 1) {
        const float first = heights.samples[0] * height_scale;
        if (!std::isfinite(first)) return false;
        for (std::uint32_t j = 1; j <= kOcclusionSteps; ++j)
            if (p[2] + d[2] * static_cast<float>(j) * step < first) return true;
        return false;
    }
    const float wm1 = static_cast<float>(heights.width - 1), hm1 = static_cast<float>(heights.height - 1);
    for (std::uint32_t j = 1; j <= kOcclusionSteps; ++j) {
        const float t = static_cast<float>(j) * step;
        const float u = (p[0] + t * d[0]) / span + 0.5f;
        const float v = (p[1] + t * d[1]) / span + 0.5f;
        if (!(u >= 0.0f && u <= 1.0f && v >= 0.0f && v <= 1.0f)) continue;
        const std::optional<float> ground = finite_bilinear(heights, u * wm1, v * hm1, height_scale);
        if (ground && p[2] + t * d[2] < *ground) return true;
    }
    return false;
}

std::vector<ShCoefficients> bake_irradiance(const ProbePlacement& placement,
                                            const terrain::params::ProbeSettingsNative& settings,
                                            const HeightGrid& heights, float span, float height_scale) {
    const std::vector<foundation::math::Vec3> dirs = hemisphere_directions(settings.ray_count);
    const float solid_angle = probe_math::kTwoPi / static_cast<float>(dirs.size());
    std::vector<ShCoefficients> probes;
    probes.reserve(placement.positions_ws.size());
    BakeProgress progress("irradiance probe bake", static_cast<std::uint32_t>(placement.positions_ws.size()),
                          std::uint64_t{placement.positions_ws.size()} * dirs.size());
    for (const foundation::math::Vec3& p : placement.positions_ws) {
        ShCoefficients sh{};
        for (const foundation::math::Vec3& d : dirs) {
            if (direction_blocked(heights, p, d, span, height_scale)) continue;
            // The directions cover the hemisphere in equal solid angles, so
            // each one's share of the radiance's projection is its basis
            // value times that angle; the cosine enters with the lobe below.
            const std::array<float, 9> basis = sh_basis(d);
            const float weight = solid_angle * settings.sky_intensity;
            for (std::size_t k = 0; k < 9; ++k)
                for (std::size_t c = 0; c < 3; ++c) sh[k * 3 + c] += basis[k] * weight * settings.sky_color[c];
        }
        for (std::size_t k = 0; k < 9; ++k)
            for (std::size_t c = 0; c < 3; ++c) sh[k * 3 + c] *= kCosineLobe[k];
        probes.push_back(sh);
        progress.probe_done();
    }
    return probes;
}

GpuProbeData to_gpu_probe(const ShCoefficients& sh) noexcept {
    GpuProbeData record;
    for (std::size_t c = 0; c < 3; ++c)
        for (std::size_t k = 0; k < 9; ++k) record.values[c * 12 + k] = sh[k * 3 + c];
    return record;
}

std::uint64_t irradiance_bake_key(const terrain::params::ProbeSettingsNative& settings, std::uint32_t width,
                                  std::uint32_t height, float span, float height_scale,
                                  std::uint64_t heightmap_identity) {
    foundation::crypto::KeyStream key;
    key.f32(span).f32(height_scale).u32(settings.grid_dims[0]).u32(settings.grid_dims[1]);
    key.optional_f32_pair(settings.origin).optional_f32_pair(settings.spacing);
    key.f32(settings.height_offset).u32(settings.ray_count).optional_f32(settings.fallback_blend_distance);
    key.f32(settings.sky_color[0]).f32(settings.sky_color[1]).f32(settings.sky_color[2]).f32(settings.sky_intensity);
    key.u32(width).u32(height).u64(heightmap_identity);
    return key.finish();
}

ProbeGridUniforms inactive_probe_uniforms() noexcept {
    return {0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f};
}

ProbeGridUniforms active_probe_uniforms(const ProbeGridDesc& grid, const std::optional<float>& fallback_blend_distance,
                                        std::uint32_t record_count) noexcept {
    const float blend_x = probe_math::at_least_tiny(fallback_blend_distance ? *fallback_blend_distance : 2.0f * grid.spacing[0]);
    const float blend_y = probe_math::at_least_tiny(fallback_blend_distance ? *fallback_blend_distance : 2.0f * grid.spacing[1]);
    return probe_math::grid_uniform_head(grid, blend_x, blend_y, 1.0f, record_count);
}

}  // namespace qv::terrain::probes
