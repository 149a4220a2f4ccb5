#include "terrain/probes/reflection_bake.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "foundation/crypto/siphash.hpp"
#include "terrain/probes/bake_progress.hpp"
#include "terrain/probes/probe_math.hpp"
#include "foundation/util/half_float.hpp"

namespace qv::terrain::probes {

using probe_math::at_least_tiny;
using foundation::math::cross;
using foundation::math::dot;
using probe_math::kDegToRad;
using probe_math::kTwoPi;
using probe_math::unit;

namespace {

std::size_t texel_index(std::uint32_t size, std::uint32_t face, std::uint32_t row, std::uint32_t column) {
    return ((std::size_t{face} * size + row) * size + column) * 4;
}

// The radical inverse of i in base 2 as a fraction of 2^32.
float radical_inverse(std::uint32_t i) {
    std::uint32_t bits = i;
    bits = (bits << 16) | (bits >> 16);
    bits = ((bits & 0x55555555u) << 1) | ((bits & 0xAAAAAAAAu) >> 1);
    bits = ((bits & 0x33333333u) << 2) | ((bits & 0xCCCCCCCCu) >> 2);
    bits = ((bits & 0x0F0F0F0Fu) << 4) | ((bits & 0xF0F0F0F0u) >> 4);
    bits = ((bits & 0x00FF00FFu) << 8) | ((bits & 0xFF00FF00u) >> 8);
    return static_cast<float>(bits) * 2.3283064e-10f;
}

}  // namespace

std::uint32_t face_resolution(std::uint32_t resolution) noexcept { return std::max(resolution, 4u); }

std::uint32_t mip_level_count(std::uint32_t face_size) noexcept {
    return static_cast<std::uint32_t>(std::bit_width(std::max(face_size, 1u)));
}

std::uint32_t mip_level_size(std::uint32_t face_size, std::uint32_t level) noexcept {
    return level >= 32 ? 1u : std::max(face_size >> level, 1u);
}

std::uint64_t cube_texture_bytes(std::uint32_t probes, std::uint32_t face_size) noexcept {
    std::uint64_t texels = 0;
    for (std::uint32_t m = 0; m < mip_level_count(face_size); ++m) {
        const std::uint64_t s = mip_level_size(face_size, m);
        texels += s * s;
    }
    return std::uint64_t{probes} * texels * kCubeFaces * 8;
}

foundation::math::Vec3 cube_texel_direction(std::uint32_t face, std::uint32_t row, std::uint32_t column, std::uint32_t size) noexcept {
    const float a = 2.0f * (static_cast<float>(column) + 0.5f) / static_cast<float>(size) - 1.0f;
    const float b = 2.0f * (static_cast<float>(row) + 0.5f) / static_cast<float>(size) - 1.0f;
    switch (face) {
        case 0: return {1.0f, -b, -a};
        case 1: return {-1.0f, -b, a};
        case 2: return {a, 1.0f, b};
        case 3: return {a, -1.0f, -b};
        case 4: return {a, -b, 1.0f};
        default: return {-a, -b, -1.0f};
    }
}

std::array<float, 4> sample_cubemap(const CubeLevel& level, const foundation::math::Vec3& direction) {
    const foundation::math::Vec3 d = unit(direction);
    const float ax = std::abs(d[0]), ay = std::abs(d[1]), az = std::abs(d[2]);
    std::uint32_t face = 0;
    float u = 0.0f, v = 0.0f;
    if (ax >= ay && ax >= az) {
        face = d[0] >= 0.0f ? 0 : 1;
        u = (d[0] >= 0.0f ? -d[2] : d[2]) / ax;
        v = -d[1] / ax;
    } else if (az > ay || ax > ay) {
        face = d[2] >= 0.0f ? 4 : 5;
        u = (d[2] >= 0.0f ? d[0] : -d[0]) / az;
        v = -d[1] / az;
    } else {
        face = d[1] >= 0.0f ? 2 : 3;
        u = d[0] / ay;
        v = (d[1] >= 0.0f ? d[2] : -d[2]) / ay;
    }
    const std::uint32_t s = std::max(level.size, 1u);
    const auto to_texel = [&](float c) {
        const float t = (c + 1.0f) * 0.5f;
        return (std::isnan(t) ? 0.0f : std::clamp(t, 0.0f, 1.0f)) * static_cast<float>(s - 1);
    };
    const float tx = to_texel(u), ty = to_texel(v);
    const auto x0 = std::min(static_cast<std::uint32_t>(tx), s - 1), y0 = std::min(static_cast<std::uint32_t>(ty), s - 1);
    const std::uint32_t x1 = std::min(x0 + 1, s - 1), y1 = std::min(y0 + 1, s - 1);
    const float fx = tx - static_cast<float>(x0), fy = ty - static_cast<float>(y0);
    std::array<float, 4> out{};
    for (std::size_t c = 0; c < 4; ++c) {
        const float top = level.texels[texel_index(s, face, y0, x0) + c] * (1.0f - fx) +
                          level.texels[texel_index(s, face, y0, x1) + c] * fx;
        const float bottom = level.texels[texel_index(s, face, y1, x0) + c] * (1.0f - fx) +
                             level.texels[texel_index(s, face, y1, x1) + c] * fx;
        out[c] = top * (1.0f - fy) + bottom * fy;
    }
    return out;
}

ReflectionBakeConfig reflection_bake_config(const terrain::params::ReflectionProbeSettingsNative& settings,
                                            const HeightGrid& heights, float span, float height_scale,
                                            const ReflectionEnvironment& environment, SurfaceShading shading) {
    ReflectionBakeConfig config;
    HeightfieldTracer& t = config.tracer;
    t.heights = heights;
    t.span = span;
    t.height_scale = height_scale;
    t.trace_steps = std::max(settings.trace_steps, 8u);
    t.refine_steps = settings.trace_refine_steps;
    t.trace_distance = 1.5f * span;
    t.environment = environment.image;
    t.environment_intensity = std::max(environment.intensity, 0.0f);
    t.environment_rotation = environment.rotation_deg * kDegToRad;
    config.shading = std::move(shading);
    config.face_size = face_resolution(settings.resolution);
    config.prefilter_samples = std::max(settings.ray_count, 1u);
    return config;
}

CubeLevel bake_cube_level0(const ReflectionBakeConfig& config, const foundation::math::Vec3& position) {
    const std::uint32_t s = config.face_size;
    CubeLevel level{s, std::vector<float>(std::size_t{kCubeFaces} * s * s * 4)};
    for (std::uint32_t face = 0; face < kCubeFaces; ++face) {
        for (std::uint32_t row = 0; row < s; ++row) {
            for (std::uint32_t column = 0; column < s; ++column) {
                const foundation::math::Vec3 d = unit(cube_texel_direction(face, row, column, s));
                const std::optional<SurfaceHit> hit = config.tracer.trace_surface(position, d);
                const foundation::math::Vec3 rgb =
                    hit ? shade_surface(config.shading, config.tracer, *hit) : config.tracer.sample_environment(d);
                float* texel = &level.texels[texel_index(s, face, row, column)];
                texel[0] = rgb[0];
                texel[1] = rgb[1];
                texel[2] = rgb[2];
                texel[3] = 1.0f;
            }
        }
    }
    return level;
}

CubeMipChain prefilter_cube(const ReflectionBakeConfig& config, CubeLevel level0) {
    const std::uint32_t levels = mip_level_count(level0.size);
    CubeMipChain chain;
    chain.reserve(levels);
    chain.push_back(std::move(level0));
    const CubeLevel& base = chain.front();
    const std::uint32_t samples = std::max(config.prefilter_samples, 1u);
    for (std::uint32_t m = 1; m < levels; ++m) {
        const std::uint32_t s = mip_level_size(base.size, m);
        const float r = std::sqrt(static_cast<float>(m) / static_cast<float>(levels - 1));
        const float alpha = r * r;
        CubeLevel level{s, std::vector<float>(std::size_t{kCubeFaces} * s * s * 4)};
        for (std::uint32_t face = 0; face < kCubeFaces; ++face) {
            for (std::uint32_t row = 0; row < s; ++row) {
                for (std::uint32_t column = 0; column < s; ++column) {
                    const foundation::math::Vec3 n = unit(cube_texel_direction(face, row, column, s));
                    std::array<float, 4> value{};
                    if (r <= 0.001f) {
                        value = sample_cubemap(base, n);
                    } else {
                        const foundation::math::Vec3 up = std::abs(n[2]) < 0.999f ? foundation::math::Vec3{0.0f, 0.0f, 1.0f} : foundation::math::Vec3{1.0f, 0.0f, 0.0f};
                        const foundation::math::Vec3 t = unit(cross(up, n));
                        const foundation::math::Vec3 b = cross(n, t);
                        std::array<float, 3> sum{};
                        float total = 0.0f;
                        for (std::uint32_t i = 0; i < samples; ++i) {
                            const float xi = radical_inverse(i);
                            const float phi = kTwoPi * static_cast<float>(i) / static_cast<float>(samples);
                            const float cos_theta = std::sqrt((1.0f - xi) / (1.0f + (alpha * alpha - 1.0f) * xi));
                            const float sin_theta = std::sqrt(std::max(1.0f - cos_theta * cos_theta, 0.0f));
                            foundation::math::Vec3 h{};
                            for (std::size_t k = 0; k < 3; ++k)
                                h[k] = t[k] * sin_theta * std::cos(phi) + b[k] * sin_theta * std::sin(phi) +
                                       n[k] * cos_theta;
                            h = unit(h);
                            const float n_dot_h = dot(n, h);
                            const foundation::math::Vec3 l{2.0f * n_dot_h * h[0] - n[0], 2.0f * n_dot_h * h[1] - n[1],
                                          2.0f * n_dot_h * h[2] - n[2]};
                            const float w = std::max(dot(n, l), 0.0f);
                            if (!(w > 0.0f)) continue;
                            const std::array<float, 4> sample = sample_cubemap(base, l);
                            for (std::size_t k = 0; k < 3; ++k) sum[k] += w * sample[k];
                            total += w;
                        }
                        if (total > 0.0f) {
                            value = {sum[0] / total, sum[1] / total, sum[2] / total, 1.0f};
                        } else {
                            value = sample_cubemap(base, n);
                        }
                    }
                    float* texel = &level.texels[texel_index(s, face, row, column)];
                    texel[0] = value[0];
                    texel[1] = value[1];
                    texel[2] = value[2];
                    texel[3] = 1.0f;
                }
            }
        }
        chain.push_back(std::move(level));
    }
    return chain;
}

std::vector<CubeMipChain> bake_reflection_probes(const ReflectionBakeConfig& config, const ProbePlacement& placement) {
    const auto probes = static_cast<std::uint32_t>(placement.positions_ws.size());
    std::uint64_t prefilter_texels = 0;
    for (std::uint32_t m = 1; m < mip_level_count(config.face_size); ++m) {
        const std::uint64_t s = mip_level_size(config.face_size, m);
        prefilter_texels += s * s;
    }
    const std::uint64_t work = std::uint64_t{probes} * kCubeFaces *
                               (std::uint64_t{config.face_size} * config.face_size + prefilter_texels * config.prefilter_samples);
    BakeProgress progress("reflection probe bake", probes, work);
    std::vector<CubeMipChain> chains;
    chains.reserve(probes);
    for (const foundation::math::Vec3& position : placement.positions_ws) {
        chains.push_back(prefilter_cube(config, bake_cube_level0(config, position)));
        progress.probe_done();
    }
    return chains;
}

std::vector<std::uint8_t> face_half_bytes(const CubeLevel& level, std::uint32_t face) {
    const std::size_t count = std::size_t{level.size} * level.size * 4;
    std::vector<std::uint8_t> bytes;
    bytes.reserve(count * 2);
    const std::size_t start = texel_index(level.size, face, 0, 0);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint16_t half = foundation::util::float_to_half(level.texels[start + i]);
        bytes.push_back(static_cast<std::uint8_t>(half & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(half >> 8));
    }
    return bytes;
}

std::uint64_t reflection_bake_key(const terrain::params::ReflectionProbeSettingsNative& settings, std::uint32_t width,
                                  std::uint32_t height, float span, float height_scale,
                                  std::uint64_t heightmap_identity, const ReflectionEnvironment& environment,
                                  const SurfaceShading& shading) {
    foundation::crypto::KeyStream key;
    key.f32(span).f32(height_scale).u32(settings.grid_dims[0]).u32(settings.grid_dims[1]);
    key.optional_f32_pair(settings.origin).optional_f32_pair(settings.spacing);
    key.f32(settings.height_offset).u32(settings.resolution).u32(settings.ray_count).u32(settings.trace_steps);
    key.u32(settings.trace_refine_steps).u32(width).u32(height).u64(heightmap_identity);
    key.text(environment.source_path).f32(environment.intensity).f32(environment.rotation_deg);
    // What the surface shading reads: a new light, material, layer setting
    // or colour map must not leave the old reflection in place.
    const auto vec3 = [&](const foundation::math::Vec3& v) { key.f32(v[0]).f32(v[1]).f32(v[2]); };
    vec3(shading.sun_direction);
    key.f32(shading.sun_intensity);
    vec3(shading.sun_colour);
    for (const foundation::math::Vec3& colour : shading.layer_colours) vec3(colour);
    const auto& l = shading.layers;
    key.u32(l.rock_enabled ? 1 : 0).f32(l.rock_slope_min).f32(l.rock_slope_blend);
    key.u32(l.snow_enabled ? 1 : 0).f32(l.snow_altitude_min).f32(l.snow_altitude_blend).f32(l.snow_slope_max);
    key.f32(l.snow_slope_blend).f32(l.snow_aspect_influence);
    key.u32(l.wetness_enabled ? 1 : 0).f32(l.wetness_strength).f32(l.wetness_slope_influence);
    key.u32(shading.albedo_mode).f32(shading.colormap_strength);
    key.presence(shading.colormap.has_value());
    if (shading.colormap) {
        const BakeColormap& map = *shading.colormap;
        key.u64(map.stops.size());
        for (const ColormapStop& stop : map.stops) {
            key.f32(stop.position);
            vec3(stop.color);
        }
        key.f32(map.domain_min).f32(map.domain_max).f32(map.offset).u32(static_cast<std::uint32_t>(map.blend));
    }
    return key.finish();
}

ReflectionProbeGridUniforms inactive_reflection_uniforms() noexcept {
    return {0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f,
            0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};
}

ReflectionProbeGridUniforms active_reflection_uniforms(const ProbeGridDesc& grid,
                                                       const terrain::params::ReflectionProbeSettingsNative& settings,
                                                       const HeightGrid& heights, float span, float height_scale,
                                                       std::uint32_t probe_count, std::uint32_t face_size,
                                                       std::uint32_t mip_count) noexcept {
    float zmin = INFINITY, zmax = -INFINITY;
    if (heights.present()) {
        const std::size_t n = std::size_t{heights.width} * heights.height;
        for (std::size_t i = 0; i < n; ++i) {
            const float h = heights.samples[i];
            if (!std::isfinite(h)) continue;
            zmin = std::min(zmin, h * height_scale);
            zmax = std::max(zmax, h * height_scale);
        }
    }
    if (!std::isfinite(zmin) || !std::isfinite(zmax)) zmin = zmax = 0.0f;
    const float hx = grid.dims[0] >= 2 ? grid.spacing[0] / 2.0f : span / 2.0f;
    const float hy = grid.dims[1] >= 2 ? grid.spacing[1] / 2.0f : span / 2.0f;
    const auto& blend = settings.fallback_blend_distance;
    const float blend_x = at_least_tiny(blend ? (*blend)[0] : 2.0f * grid.spacing[0]);
    const float blend_y = at_least_tiny(blend ? (*blend)[1] : 2.0f * grid.spacing[1]);
    const float strength = std::isnan(settings.strength) ? 0.0f : std::clamp(settings.strength, 0.0f, 1.0f);
    const float max_x = grid.origin[0] + grid.spacing[0] * static_cast<float>(grid.dims[0] - 1) + hx;
    const float max_y = grid.origin[1] + grid.spacing[1] * static_cast<float>(grid.dims[1] - 1) + hy;
    const std::array<float, 12> head = probe_math::grid_uniform_head(grid, blend_x, blend_y, strength, probe_count);
    // Then the bounds the probes cover, the face size and the mip count.
    const std::array<float, 8> tail{grid.origin[0] - hx,
                                    grid.origin[1] - hy,
                                    zmin,
                                    static_cast<float>(face_size),
                                    max_x,
                                    max_y,
                                    std::max(zmax, zmin + 0.001f),
                                    static_cast<float>(std::max(mip_count, 1u))};
    ReflectionProbeGridUniforms out{};
    std::copy(head.begin(), head.end(), out.begin());
    std::copy(tail.begin(), tail.end(), out.begin() + head.size());
    return out;
}

}  // namespace qv::terrain::probes
