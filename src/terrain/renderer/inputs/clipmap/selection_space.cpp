#include "terrain/renderer/inputs/clipmap/selection_space.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <string>

#include "foundation/crypto/sip_hasher.hpp"
#include "terrain/clipmap/lod_records.hpp"

namespace qv::terrain::renderer {

float clipmap_skirt_allowance(std::span<const terrain::clipmap::ClipmapVertex> vertices, std::uint32_t ring_resolution) {
    const float configured = std::max(static_cast<float>(ring_resolution) * 0.001f, 0.0f);
    float deepest = 0.0f;
    for (const terrain::clipmap::ClipmapVertex& v : vertices) {
        const float weight = v.morph_data[0];
        if (!(weight < 0.0f)) continue;
        // The renderer writes every skirt's depth into its weight; only a
        // depth without bound falls back to the configured one.
        const float depth = std::isfinite(weight) ? std::max(-weight, 0.0f) : configured;
        if (depth > deepest) deepest = depth;  // a NaN depth never wins
    }
    return deepest;
}

std::array<float, 2> selection_height_bounds(const terrain::params::TerrainParams& params,
                                            const ClipmapGeometry& clipmap) {
    const auto [lo, hi] = params.decoded.clamp.height_range;
    const float half = std::abs(params.z_scale * (hi - lo)) * 0.5f;
    const float skirt = std::abs(params.z_scale) * clipmap.skirt_allowance;
    return {-half - skirt, half};
}

Result<PlanetSpace> planetary_lod_space(const terrain::globe::GlobeFrame& frame, std::uint32_t selector_tiles,
                                        std::size_t tile_records) {
    auto failed = [](const std::string& why) {
        return unexpected(Error::render("planetary GPU LOD setup failed: " + why));
    };
    if (selector_tiles != tile_records)
        return failed("planetary LOD tile count mismatch: expected " + std::to_string(selector_tiles) + ", got " +
                      std::to_string(tile_records));
    const foundation::math::DVec3& a = frame.anchor;
    const double length = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    const foundation::math::DVec3 u{a[0] / length, a[1] / length, a[2] / length};
    if (!std::isfinite(u[0]) || !std::isfinite(u[1]) || !std::isfinite(u[2]))
        return failed("ECEF position must contain only finite values");
    const double u_length = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
    foundation::math::DVec3 rotated{};
    for (int r = 0; r < 3; ++r)
        rotated[r] = frame.world_to_local.at(r, 0) * u[0] + frame.world_to_local.at(r, 1) * u[1] +
                     frame.world_to_local.at(r, 2) * u[2];
    const double rotated_length =
        std::sqrt(rotated[0] * rotated[0] + rotated[1] * rotated[1] + rotated[2] * rotated[2]);
    if (!std::isfinite(u_length) || !std::isfinite(rotated_length) || rotated_length == 0.0)
        return failed("ECEF position magnitude is out of range");
    PlanetSpace space;
    space.radius = static_cast<float>(frame.radius);
    space.camera_altitude = static_cast<float>(std::max(length - frame.radius, 0.0));
    for (int i = 0; i < 3; ++i) space.camera_up[i] = static_cast<float>(rotated[i] / rotated_length);
    return space;
}

std::uint64_t lod_selection_key(const ClipmapGeometry& geometry, const render::camera::Mat4& view_proj,
                                const std::array<float, 3>& eye, float lower_bound, float half_extent,
                                bool culling) {
    foundation::crypto::SipHasher13 hasher;
    const terrain::clipmap::ClipmapConfig& config = geometry.key.config;
    hasher.write_u32(config.ring_count);
    hasher.write_u32(config.ring_resolution);
    hasher.write_u32(config.center_resolution);
    hasher.write_f32(config.skirt_depth);
    hasher.write_f32(config.morph_range);
    hasher.write_u32(geometry.variant_count);
    hasher.write_f32(geometry.selection.tile_size);
    hasher.write_f32(geometry.selection.terrain_span);
    for (const terrain::clipmap::IndirectDrawTemplate& t : geometry.templates) {
        hasher.write_u32(t.index_count);
        hasher.write_u32(t.first_index);
        hasher.write_u32(static_cast<std::uint32_t>(t.base_vertex));
        hasher.write_u32(t.tile_id);
    }
    hasher.write_u8(geometry.globe_frame ? 1 : 0);
    if (geometry.globe_frame) {
        hasher.write_u64(std::bit_cast<std::uint64_t>(geometry.globe_frame->radius));
        const foundation::math::DVec3& anchor = geometry.globe_frame->anchor;
        for (const double v : {anchor.x, anchor.y, anchor.z}) hasher.write_u64(std::bit_cast<std::uint64_t>(v));
    }
    for (const terrain::clipmap::TileInfo& tile : geometry.tiles) {
        hasher.write_u32(tile.tile_id);
        hasher.write_u32(tile.selected_lod);
    }
    for (const float v : view_proj.m) hasher.write_f32(v);
    for (const float v : eye) hasher.write_f32(v);
    hasher.write_f32(lower_bound);
    hasher.write_f32(half_extent);
    hasher.write_u8(culling ? 1 : 0);
    return hasher.finish();
}

}  // namespace qv::terrain::renderer
