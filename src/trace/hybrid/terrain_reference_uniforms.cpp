/*
 * Turns a render request into the uniform blocks the GPU kernel reads, and keeps a tally of GPU
 * memory. The block builders depend only on their arguments: the frame block takes its axes from
 * the camera basis and its second seed word from the seed mix, and the lighting block takes its
 * direction from the sun angles. Light and exposure values pass through one shared clamp. The
 * tally is separate and is the only part with state.
 */
#include "trace/hybrid/terrain_reference_uniforms.hpp"

#include <algorithm>
#include <cmath>

namespace qv::trace::hybrid {

namespace {

Float3 terrain_scaled(const Float3& v, float s) noexcept { return {v[0] * s, v[1] * s, v[2] * s}; }

// The vector must not have zero length, since the division would then give NaN components. {0, 3,
// 4} becomes {0, 0.6, 0.8}.
Float3 terrain_unit(const Float3& v) noexcept {
    return terrain_scaled(v, 1.0f / std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]));
}

}  // namespace

// Negative values become 0 and infinity becomes 65504. NaN passes through, because every
// comparison with it is false and both calls then return their first argument.
float clamp_to_half_range(float value) noexcept { return std::min(std::max(value, 0.0f), 65504.0f); }

bool terrain_positive_targets_possible(const TerrainReferenceDesc& desc) noexcept {
    // Written as negated comparisons so that a NaN elevation or intensity also counts as no sun.
    if (!(desc.sun_elevation_deg > 0.0f) || !(clamp_to_half_range(desc.sun_intensity) > 0.0f)) return false;
    if (desc.mesh || desc.sdf_scene) return true;
    // Albedo and sun colour must both be positive in the same channel: a pure red surface under a
    // pure blue sun is not lit.
    const auto lit = [&](const float* albedo) {
        for (int c = 0; c < 3; ++c)
            if (albedo[c] > 0.0f && clamp_to_half_range(desc.sun_color[c]) > 0.0f) return true;
        return false;
    };
    if (!desc.albedo_map) return lit(desc.albedo.data());
    // A texel below full alpha shows the constant albedo, as the kernel
    // samples it.
    const std::vector<float>& map = *desc.albedo_map;
    // The map has four floats per texel, and the bound skips an incomplete last texel. One lit
    // texel is enough to end the search.
    for (std::size_t at = 0; at + 3 < map.size(); at += 4)
        if (lit(map[at + 3] >= 1.0f ? &map[at] : desc.albedo.data())) return true;
    return false;
}

CameraBasis terrain_camera_basis(const TerrainReferenceDesc& desc) noexcept {
    const Float3 d{desc.look_at[0] - desc.origin[0], desc.look_at[1] - desc.origin[1],
                   desc.look_at[2] - desc.origin[2]};
    CameraBasis basis;
    // The grouping of the sum is part of the result, because float addition is not associative.
    // The look-at point must differ from the origin.
    basis.forward = terrain_scaled(d, 1.0f / std::sqrt(d[2] * d[2] + (d[1] * d[1] + d[0] * d[0])));
    const Float3& f = basis.forward;
    const Float3& up = desc.up;
    // The up vector must not be parallel to forward, or this cross product has no length to
    // normalise. Forward {0, 0, -1} with up {0, 1, 0} gives right {1, 0, 0}.
    basis.right = terrain_unit({up[2] * f[1] - up[1] * f[2], up[0] * f[2] - up[2] * f[0], up[1] * f[0] - up[0] * f[1]});
    const Float3& r = basis.right;
    basis.up = terrain_unit({r[1] * f[2] - r[2] * f[1], r[2] * f[0] - r[0] * f[2], r[0] * f[1] - r[1] * f[0]});
    return basis;
}

// At elevation 0, azimuth 0 points along +x and azimuth 90 along +z.
Float3 terrain_sun_direction(const TerrainReferenceDesc& desc) noexcept {
    const float az = desc.sun_azimuth_deg * kTerrainDegreesToRadians;
    const float el = desc.sun_elevation_deg * kTerrainDegreesToRadians;
    return {std::cos(el) * std::cos(az), std::sin(el), std::cos(el) * std::sin(az)};
}

// Unsigned arithmetic wraps by definition, so seed 1 gives 0x24234424.
std::uint32_t terrain_seed_lo(std::uint32_t seed) noexcept { return seed * 0x9E3779B9u + 0x85EBCA6Bu; }

FrameUniforms terrain_frame_uniforms(const TerrainReferenceDesc& desc) noexcept {
    const CameraBasis basis = terrain_camera_basis(desc);
    FrameUniforms u;
    u.width = desc.width;
    u.height = desc.height;
    u.frame_index = 0;
    u.aov_flags = 255;
    u.cam_origin = desc.origin;
    u.cam_fov_y = desc.fov_y * kTerrainDegreesToRadians;
    u.cam_right = basis.right;
    // The aspect comes from the full image rather than this render's width and height, so a tile
    // keeps the projection of the whole picture and the pixel offset places it.
    u.cam_aspect = static_cast<float>(desc.full_width) / static_cast<float>(desc.full_height);
    u.cam_up = basis.up;
    u.cam_exposure = clamp_to_half_range(desc.exposure);
    u.cam_forward = basis.forward;
    u.seed_hi = desc.seed;
    u.seed_lo = terrain_seed_lo(desc.seed);
    u.camera_model = desc.camera_model;
    u.full_width = desc.full_width;
    u.full_height = desc.full_height;
    u.pixel_offset_x = desc.pixel_offset.first;
    u.pixel_offset_y = desc.pixel_offset.second;
    u.ortho_half_height = desc.half_height;
    u.camera_flags = desc.camera_flags;
    u.sensor_rect = desc.sensor_rect;
    return u;
}

LightingUniforms terrain_lighting_uniforms(const TerrainReferenceDesc& desc) noexcept {
    LightingUniforms l;
    l.light_dir = terrain_sun_direction(desc);
    l.lighting_type = 1;
    const float intensity = clamp_to_half_range(desc.sun_intensity);
    for (std::size_t i = 0; i < 3; ++i) l.light_color[i] = clamp_to_half_range(desc.sun_color[i]) * intensity;
    l.shadows_enabled = 1;
    l.ambient_color = {0.0f, 0.0f, 0.0f};
    l.shadow_intensity = 1.0f;
    l.hdri_intensity = clamp_to_half_range(desc.env_intensity);
    l.hdri_rotation = 0.0f;
    l.specular_power = 32.0f;
    return l;
}

HybridUniforms terrain_hybrid_uniforms(const TerrainReferenceDesc& desc, std::uint32_t bvh_node_count) noexcept {
    HybridUniforms h;
    // Without a mesh the counts keep their defaults and bvh_node_count is ignored, also for an SDF
    // scene, which still selects the hybrid mode.
    if (desc.mesh) {
        h.mesh_vertex_count = static_cast<std::uint32_t>(desc.mesh->vertices.size() / 3);
        h.mesh_index_count = static_cast<std::uint32_t>(desc.mesh->indices.size());
        h.mesh_bvh_node_count = bvh_node_count;
    }
    h.traversal_mode = static_cast<std::uint32_t>(!desc.mesh && !desc.sdf_scene ? TraversalMode::TerrainOnly
                                                                                : TraversalMode::Hybrid);
    return h;
}

void TrackedGpu::texture(std::uint32_t width, std::uint32_t height, WGPUTextureFormat format) {
    std::uint64_t texel = 4;
    if (format == WGPUTextureFormat_RG32Float || format == WGPUTextureFormat_RGBA16Float) texel = 8;
    if (format == WGPUTextureFormat_RGBA32Float) texel = 16;
    // Counts a single mip level. A 1024 x 1024 RGBA16Float texture adds 8388608 bytes.
    textures_.push_back({format, width, height, std::uint64_t{width} * height * texel});
}

std::uint64_t TrackedGpu::bytes() const noexcept {
    std::uint64_t total = 0;
    for (const std::uint64_t size : buffers_) total += size;
    for (const TextureRecord& t : textures_) total += t.bytes;
    return total;
}

}  // namespace qv::trace::hybrid
