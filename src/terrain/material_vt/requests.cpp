#include "terrain/material_vt/requests.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <tuple>

#include "terrain/frame_compiler/camera_mode.hpp"
#include "terrain/material_vt/saturating.hpp"

namespace qv::terrain::material_vt {

namespace {

constexpr float kRadiansPerDegree = std::numbers::pi_v<float> / 180.0f;
constexpr float kFrameMs = 16.666666f;

// Float to integer as a saturating cast: NaN is 0, the ends clamp.
std::int64_t saturating_i64(float v) noexcept {
    if (std::isnan(v)) return 0;
    if (v <= -9.2e18f) return std::numeric_limits<std::int64_t>::min();
    if (v >= 9.2e18f) return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(v);
}

std::uint64_t saturating_u64(float v) noexcept {
    if (std::isnan(v) || v <= 0.0f) return 0;
    if (v >= 1.8e19f) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(v);
}

std::uint64_t band(const std::array<std::uint64_t, 3>& bands, std::uint32_t family) noexcept {
    return bands[std::min<std::uint32_t>(family, 2)];
}

struct TileGrid {
    std::int64_t x_min, y_min, x_max, y_max;
};

TileGrid grid_of(const UvRect& r, std::uint32_t nx, std::uint32_t ny) {
    const std::int64_t wx = nx, wy = ny;
    return {std::clamp<std::int64_t>(saturating_i64(std::floor(r.u_min * static_cast<float>(nx))), 0, wx - 1),
            std::clamp<std::int64_t>(saturating_i64(std::floor(r.v_min * static_cast<float>(ny))), 0, wy - 1),
            std::clamp<std::int64_t>(saturating_i64(std::ceil(r.u_max * static_cast<float>(nx))) - 1, 0, wx - 1),
            std::clamp<std::int64_t>(saturating_i64(std::ceil(r.v_max * static_cast<float>(ny))) - 1, 0, wy - 1)};
}

// Within a family: higher priority first, then material, mip, y and x.
bool paging_order(const std::pair<TileKey, std::uint64_t>& a, const std::pair<TileKey, std::uint64_t>& b) {
    if (a.second != b.second) return a.second > b.second;
    return std::tie(a.first.material_index, a.first.mip_level, a.first.y, a.first.x) <
           std::tie(b.first.material_index, b.first.mip_level, b.first.y, b.first.x);
}

}  // namespace

UvRect visible_uv_rect(const terrain::params::CoreSettings& s) {
    if (!terrain::frame_compiler::is_mesh_camera_mode(s.camera_mode)) return {};
    const float aspect = static_cast<float>(s.size_px[0]) / static_cast<float>(std::max<std::uint32_t>(s.size_px[1], 1));
    const float t = std::tan(s.fov_y_deg * kRadiansPerDegree * 0.5f) * std::max(s.cam_radius, 1.0f);
    const float span = std::max(s.terrain_span, 0.001f);
    const float ty = terrain::frame_compiler::is_north_up_camera_mode(s.camera_mode) ? -s.cam_target[1] : s.cam_target[1];
    const float cu = s.cam_target[0] / span + 0.5f, cv = ty / span + 0.5f;
    auto half = [](float extent) {
        return std::isnan(extent) ? extent : 0.5f * std::clamp(extent, 0.05f, 1.0f);
    };
    const float hu = half(aspect * t * 2.5f / span), hv = half(t * 2.5f / span);
    auto unit = [](float v) { return std::isnan(v) ? v : std::clamp(v, 0.0f, 1.0f); };
    return {unit(cu - hu), unit(cv - hv), unit(cu + hu), unit(cv + hv)};
}

std::uint32_t target_mip(const TerrainMaterialVTRuntime& rt, const UvRect& r, std::uint32_t width,
                         std::uint32_t height) {
    const float a = static_cast<float>(std::max<std::uint32_t>(width, 1));
    const float b = static_cast<float>(std::max<std::uint32_t>(height, 1));
    const float tx = static_cast<float>(rt.virtual_size_px.first) * std::max(r.u_max - r.u_min, 1.0f / a) / a;
    const float ty = static_cast<float>(rt.virtual_size_px.second) * std::max(r.v_max - r.v_min, 1.0f / b) / b;
    const float level = std::max(std::floor(std::log2(std::max({tx, ty, 1.0f}))), 0.0f);
    const std::uint64_t mip = saturating_u64(level);
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(rt.mip_count > 0 ? rt.mip_count - 1 : 0, mip));
}

std::uint64_t tile_score(const TerrainMaterialVTRuntime& rt, const terrain::params::CoreSettings& s, std::uint32_t x,
                         std::uint32_t y, std::uint32_t mip) {
    const float theta = s.cam_theta_deg * kRadiansPerDegree, phi = s.cam_phi_deg * kRadiansPerDegree;
    const float r = s.cam_radius;
    foundation::math::Vec3 eye = s.cam_target;
    if (terrain::frame_compiler::is_zup_camera_mode(s.camera_mode)) {
        eye[0] += r * std::sin(theta) * std::cos(phi);
        eye[1] += r * std::sin(theta) * std::sin(phi);
        eye[2] += r * std::cos(theta);
    } else {
        eye[0] += r * std::sin(theta) * std::cos(phi);
        eye[1] += r * std::cos(theta);
        eye[2] += r * std::sin(theta) * std::sin(phi);
    }
    if (terrain::frame_compiler::is_north_up_camera_mode(s.camera_mode)) eye[1] = -eye[1];
    const float span = std::max(s.terrain_span, 1.0f);
    const float nx = static_cast<float>(tiles_at_mip(rt.tiles_x, mip));
    const float ny = static_cast<float>(tiles_at_mip(rt.tiles_y, mip));
    const float wx = ((static_cast<float>(x) + 0.5f) / nx - 0.5f) * span;
    const float wy = ((static_cast<float>(y) + 0.5f) / ny - 0.5f) * span;
    const float size = std::max(span / nx, span / ny);
    const float dx = eye[0] - wx, dy = eye[1] - wy, dz = eye[2];
    const float d = std::max(std::sqrt(dx * dx + dy * dy + dz * dz), 0.5f * size);
    const float focal = static_cast<float>(std::max<std::uint32_t>(s.size_px[1], 1)) /
                        (2.0f * std::max(std::tan(s.fov_y_deg * kRadiansPerDegree * 0.5f), 0.0001f));
    const float sse = focal * size / d;
    if (std::isnan(sse)) return 0;
    return saturating_u64(std::min(sse, 4096.0f) * 1000.0f);
}

std::uint32_t prefetch_tile_id(std::uint32_t mip, std::uint32_t x, std::uint32_t y) noexcept {
    return mip << 24 | (x & 0xFFFu) << 12 | (y & 0xFFFu);
}

std::optional<TileKey> admit_request(RequestMap& map, TerrainMaterialVTRuntime& rt, const TileKey& key,
                                     std::uint64_t priority) {
    TileKey resolved = key;
    if (!rt.resolve_store_key(resolved)) return std::nullopt;
    const PreparedVTSource* src = rt.source(resolved.family_slot, resolved.material_index);
    TileKey level = resolved;
    std::uint64_t p = priority;
    for (std::uint32_t m = resolved.mip_level; m < rt.mip_count; ++m) {
        level.mip_level = m;
        const PageKey page{static_cast<std::uint8_t>(level.family_slot), static_cast<std::uint8_t>(m), level.x,
                           level.y};
        if (!src || src->store->contains(page)) {
            auto [it, inserted] = map.emplace(level, p);
            if (!inserted) it->second = std::max(it->second, p);
        }
        level.x /= 2;
        level.y /= 2;
        p = saturating_add(p, kCoarserLevelBonus);
    }
    return resolved;
}

CollectedRequests collect_requests(TerrainMaterialVTRuntime& rt, const terrain::params::CoreSettings& settings,
                                   std::uint32_t width, std::uint32_t height, bool use_feedback,
                                   const PrefetchSelector& select_prefetch) {
    CollectedRequests out;
    RequestMap map;
    const UvRect rect = visible_uv_rect(settings);
    const std::uint32_t mip = target_mip(rt, rect, width, height);
    const std::uint32_t nx = tiles_at_mip(rt.tiles_x, mip), ny = tiles_at_mip(rt.tiles_y, mip);

    // Camera motion since the previous collection.
    float vx = 0.0f, vy = 0.0f;
    if (rt.has_previous_camera) {
        vx = settings.cam_target[0] - rt.previous_cam_target.first;
        vy = settings.cam_target[1] - rt.previous_cam_target.second;
    }
    rt.has_previous_camera = true;
    rt.previous_cam_target = {settings.cam_target[0], settings.cam_target[1]};
    terrain::params::CoreSettings predicted = settings;
    const float frames_ahead = settings.prefetch_horizon_ms / kFrameMs;
    predicted.cam_target[0] += vx * frames_ahead;
    predicted.cam_target[1] += vy * frames_ahead;

    std::vector<std::pair<std::uint32_t, std::uint32_t>> source_pairs;
    for (const auto& [pair, source] : rt.prepared_sources) source_pairs.push_back(pair);

    // Visible phase.
    const TileGrid visible = grid_of(rect, nx, ny);
    for (const auto& [family, material] : source_pairs)
        for (std::int64_t y = visible.y_min; y <= visible.y_max; ++y)
            for (std::int64_t x = visible.x_min; x <= visible.x_max; ++x) {
                const auto tx = static_cast<std::uint32_t>(x), ty = static_cast<std::uint32_t>(y);
                admit_request(map, rt, {family, material, tx, ty, mip},
                              band(kVisibleBand, family) + tile_score(rt, settings, tx, ty, mip));
            }

    // Prefetch phase: only for a moving camera looking ahead.
    const bool moving = !(vx == 0.0f && vy == 0.0f);
    if (settings.prefetch_horizon_ms > 0.0f && moving) {
        const UvRect ahead = visible_uv_rect(predicted);
        const TileGrid grid = grid_of(ahead, nx, ny);
        const float span = std::max(predicted.terrain_span, 1.0f);
        std::vector<PrefetchTile> candidates;
        for (std::int64_t y = grid.y_min; y <= grid.y_max; ++y)
            for (std::int64_t x = grid.x_min; x <= grid.x_max; ++x) {
                const float fx = static_cast<float>(x), fy = static_cast<float>(y);
                PrefetchTile t;
                t.tile_id = prefetch_tile_id(mip, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
                t.bounds_min = {(fx / nx - 0.5f) * span, (fy / ny - 0.5f) * span};
                t.bounds_max = {((fx + 1) / nx - 0.5f) * span, ((fy + 1) / ny - 0.5f) * span};
                t.camera_relative_center = {0.5f * (t.bounds_min[0] + t.bounds_max[0]),
                                            0.5f * (t.bounds_min[1] + t.bounds_max[1]), 0.0f};
                candidates.push_back(t);
            }
        std::vector<std::uint32_t> selected;
        if (select_prefetch)
            selected = select_prefetch(PrefetchQuery{predicted, candidates, mip, span,
                                                     span / static_cast<float>(std::max({nx, ny, 1u}))});
        const std::size_t before = map.size();
        for (const auto& [family, material] : source_pairs)
            for (const std::uint32_t id : selected) {
                const std::uint32_t x = (id >> 12) & 0xFFFu, y = id & 0xFFFu;
                admit_request(map, rt, {family, material, x, y, mip},
                              band(kPrefetchBand, family) + tile_score(rt, settings, x, y, mip));
            }
        rt.stats.prefetch_requests = static_cast<std::uint32_t>(std::min<std::size_t>(
            map.size() - before, std::numeric_limits<std::uint32_t>::max()));
    }

    // Retained feedback requests, unless a readback is being held back.
    std::array<bool, kFamilyCount> preferred{true, true, true, true};
    const bool feedback_ready = !rt.has_feedback_buffer || rt.not_ready_frames.load() == 0;
    if (use_feedback && feedback_ready) {
        std::vector<TileKey> retained;
        for (const auto& set : rt.retained_requests) retained.insert(retained.end(), set.begin(), set.end());
        for (const TileKey& key : retained) {
            if (!rt.source(key.family_slot, key.material_index)) continue;
            const std::uint64_t above = key.mip_level > mip ? key.mip_level - mip : 0;
            const std::uint64_t priority = saturating_add(
                saturating_add(above * kCoarserLevelBonus, band(kRetainedBand, key.family_slot)),
                tile_score(rt, settings, key.x, key.y, key.mip_level));
            if (auto resolved = admit_request(map, rt, key, priority)) out.retained_entered.insert(*resolved);
        }
        if (!rt.latest_feedback.empty()) {
            preferred.fill(false);
            for (const TileKey& key : rt.latest_feedback) preferred[family_index(key.family_slot)] = true;
        }
    } else if (rt.has_feedback_buffer && rt.not_ready_frames.load() != 0) {
        rt.stats.retained_requests = rt.retained_request_total();
    }

    // Per-family order.
    std::array<std::vector<std::pair<TileKey, std::uint64_t>>, kFamilyCount> heaps;
    for (const auto& entry : map) heaps[family_index(entry.first.family_slot)].push_back(entry);
    for (auto& heap : heaps) std::sort(heap.begin(), heap.end(), paging_order);

    // Interleave: the families the shaders asked for lead, in rotation order.
    const std::uint64_t start = rt.round_robin_start & 3;
    std::array<std::size_t, kFamilyCount> order{};
    for (std::size_t i = 0; i < kFamilyCount; ++i) order[i] = (start + i) % kFamilyCount;
    std::stable_partition(order.begin(), order.end(), [&](std::size_t f) { return preferred[f]; });

    const std::uint64_t page_cost = std::uint64_t{rt.slot_size} * rt.slot_size * (rt.bc_atlas ? 1 : 4);
    std::uint64_t used = 0;
    std::array<std::size_t, kFamilyCount> next{};
    for (bool took = true; took;) {
        took = false;
        for (const std::size_t f : order) {
            if (next[f] >= heaps[f].size()) continue;
            const TileKey key = heaps[f][next[f]++].first;
            took = true;
            const std::uint64_t cost = rt.tile_cache.contains(rt.tile_cache_id(key)) ? 0 : page_cost;
            if (cost == 0 || saturating_add(used, cost) <= settings.vt_upload_budget_bytes) {
                out.requests.push_back(key);
                used = saturating_add(used, cost);
            }
        }
    }
    rt.round_robin_start = (start + 1) & 3;
    rt.stats.upload_budget_bytes = settings.vt_upload_budget_bytes;
    return out;
}

}  // namespace qv::terrain::material_vt
