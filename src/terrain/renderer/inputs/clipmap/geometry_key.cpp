#include "terrain/renderer/inputs/clipmap/geometry_key.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "foundation/crypto/sip_hasher.hpp"

namespace qv::terrain::renderer {

namespace {

bool same_bits(float a, float b) noexcept { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }
bool same_bits(double a, double b) noexcept {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

template <std::size_t N, typename T>
bool same_bits(const std::array<T, N>& a, const std::array<T, N>& b) noexcept {
    for (std::size_t i = 0; i < N; ++i)
        if (!same_bits(a[i], b[i])) return false;
    return true;
}

bool same_config(const terrain::clipmap::ClipmapConfig& a, const terrain::clipmap::ClipmapConfig& b) noexcept {
    return a.ring_count == b.ring_count && a.ring_resolution == b.ring_resolution &&
           a.center_resolution == b.center_resolution && same_bits(a.skirt_depth, b.skirt_depth) &&
           same_bits(a.morph_range, b.morph_range);
}

bool same_weights(const std::vector<std::pair<std::uint32_t, float>>& a,
                  const std::vector<std::pair<std::uint32_t, float>>& b) noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].first != b[i].first || !same_bits(a[i].second, b[i].second)) return false;
    return true;
}

}  // namespace

bool same_geometry_key(const ClipmapGeometryKey& a, const ClipmapGeometryKey& b) noexcept {
    if (a.globe_anchor.has_value() != b.globe_anchor.has_value()) return false;
    if (a.globe_anchor && !(same_bits(a.globe_anchor->first, b.globe_anchor->first) &&
                            same_bits(a.globe_anchor->second, b.globe_anchor->second)))
        return false;
    return a.ring_readiness == b.ring_readiness && same_weights(a.ring_morph_weights, b.ring_morph_weights) &&
           same_bits(a.render_center, b.render_center) && a.size_px == b.size_px &&
           a.height_digest == b.height_digest && same_bits(a.height_range, b.height_range) &&
           a.height_curve_hash == b.height_curve_hash && same_config(a.config, b.config) &&
           same_bits(a.terrain_span, b.terrain_span) && same_bits(a.placement_span, b.placement_span) &&
           same_bits(a.fov_y, b.fov_y) &&
           same_bits(a.render_scale, b.render_scale) && same_bits(a.z_scale, b.z_scale) &&
           a.two_phase == b.two_phase;
}

std::uint64_t height_curve_hash(const terrain::params::TerrainParams& params) noexcept {
    foundation::crypto::SipHasher13 hasher;
    hasher.write(params.height_curve_mode);
    hasher.write_u8(0xFF);
    hasher.write_f32(params.height_curve_strength);
    hasher.write_f32(params.height_curve_power);
    if (params.height_curve_lut)
        for (const float value : *params.height_curve_lut) hasher.write_f32(value);
    return hasher.finish();
}

float clipmap_terrain_extent(float terrain_span) noexcept {
    // max() with the span first would keep a NaN span; 1 wins over NaN here.
    return terrain_span > 1.0f ? terrain_span : 1.0f;
}

float clipmap_placement_span(float terrain_span) noexcept { return std::max(terrain_span, 0.001f); }

bool two_phase_culling_requested(const terrain::params::TerrainParams& params) noexcept {
    return params.culling == "hzb_two_phase";
}

std::vector<RingReadiness> unstreamed_ring_readiness(std::uint32_t ring_count,
                                                     std::optional<float> waypoint_terrain_weight) {
    const bool ready = !(waypoint_terrain_weight && *waypoint_terrain_weight <= 0.0f);
    return std::vector<RingReadiness>(ring_count, RingReadiness{ready, ready});
}

ClipmapGeometryKey flat_clipmap_geometry_key(const terrain::params::TerrainParams& params,
                                             const terrain::clipmap::ClipmapConfig& config,
                                             std::span<const RingReadiness> readiness,
                                             std::array<float, 2> render_center, std::uint64_t height_digest) {
    ClipmapGeometryKey key;
    key.ring_readiness.reserve(readiness.size());
    for (const RingReadiness& ring : readiness)
        key.ring_readiness.push_back(static_cast<std::uint8_t>((ring.ready ? 1 : 0) + (ring.next_ready ? 2 : 0)));
    if (params.compiled_frame) key.ring_morph_weights = params.compiled_frame->state().lod;
    key.render_center = render_center;
    key.size_px = params.size_px;
    key.height_digest = height_digest;
    key.height_range = params.decoded.clamp.height_range;
    key.height_curve_hash = height_curve_hash(params);
    key.config = config;
    key.terrain_span = clipmap_terrain_extent(params.terrain_span);
    key.placement_span = clipmap_placement_span(params.terrain_span);
    key.fov_y = params.fov_y_deg * 0.017453292f;
    key.render_scale = params.render_scale;
    key.z_scale = params.z_scale;
    key.two_phase = two_phase_culling_requested(params);
    return key;
}

}  // namespace qv::terrain::renderer
