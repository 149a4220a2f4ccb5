#include "terrain/renderer/inputs/clipmap/lod_selection.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "terrain/clipmap/lod_records.hpp"

namespace qv::terrain::renderer {

namespace {

// 2^L overflows single precision from here on, so every larger variant
// projects the same (infinite or undefined) error.
constexpr std::uint32_t kFirstInfiniteScale = 128;

std::array<float, 4> row(const render::camera::Mat4& m, int r) noexcept {
    return {m.at(r, 0), m.at(r, 1), m.at(r, 2), m.at(r, 3)};
}

std::array<float, 4> add(const std::array<float, 4>& a, const std::array<float, 4>& b) noexcept {
    return {a[0] + b[0], a[1] + b[1], a[2] + b[2], a[3] + b[3]};
}

std::array<float, 4> sub(const std::array<float, 4>& a, const std::array<float, 4>& b) noexcept {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2], a[3] - b[3]};
}

std::array<float, 4> normalised(std::array<float, 4> p) noexcept {
    const float length_sq = p[0] * p[0] + p[1] * p[1] + p[2] * p[2];
    if (length_sq > 0.0f) {
        const float length = std::sqrt(length_sq);
        for (float& v : p) v /= length;
    }
    return p;
}

bool lod_fits(std::uint32_t lod, float pixels_per_unit, const terrain::clipmap::LodSelectionConfig& settings) noexcept {
    const float scale = std::exp2(static_cast<float>(std::min(lod, kFirstInfiniteScale)));
    const float error = settings.tile_size * scale * pixels_per_unit;
    return error <= settings.pixel_error_budget;
}

}  // namespace

FrustumPlanes frustum_planes(const render::camera::Mat4& view_proj) noexcept {
    const auto r0 = row(view_proj, 0);
    const auto r1 = row(view_proj, 1);
    const auto r2 = row(view_proj, 2);
    const auto r3 = row(view_proj, 3);
    return {normalised(add(r3, r0)), normalised(sub(r3, r0)), normalised(add(r3, r1)),
            normalised(sub(r3, r1)), normalised(r2),          normalised(sub(r3, r2))};
}

bool box_in_frustum(const FrustumPlanes& planes, std::array<float, 2> bounds_min, std::array<float, 2> bounds_max,
                    float height_min, float height_max) noexcept {
    for (const auto& [a, b, c, d] : planes) {
        // The corner farthest along the normal: if even it is outside, the
        // whole box is.
        const float x = a >= 0.0f ? bounds_max[0] : bounds_min[0];
        const float y = b >= 0.0f ? bounds_max[1] : bounds_min[1];
        const float z = c >= 0.0f ? height_max : height_min;
        if (a * x + b * y + c * z + d < 0.0f) return false;
    }
    return true;
}

std::uint32_t select_lod(float distance, const terrain::clipmap::LodSelectionConfig& settings) noexcept {
    const float half_height = static_cast<float>(settings.viewport_height) * 0.5f;
    const float pixels_per_unit =
        half_height / (std::max(distance, kLodMinDistance) * std::tan(settings.fov_y * 0.5f));
    std::uint32_t lod = settings.max_lod;
    if (lod >= kFirstInfiniteScale) {
        // Every variant from here to max_lod gives the same answer; test it
        // once instead of walking up to four billion of them.
        if (lod_fits(lod, pixels_per_unit, settings)) return lod;
        lod = kFirstInfiniteScale - 1;
    }
    for (;; --lod) {
        if (lod_fits(lod, pixels_per_unit, settings)) return lod;
        if (lod == 0) return 0;
    }
}

Result<void> check_lod_templates(std::size_t tile_count, std::size_t template_count, std::uint32_t max_lod) {
    const std::size_t variants = static_cast<std::size_t>(max_lod) + 1u;
    // A product that would overflow can never equal a real list's length.
    const bool overflows = tile_count != 0 && variants > SIZE_MAX / tile_count;
    if (overflows || template_count != tile_count * variants) {
        return unexpected(Error::render("GPU LOD selection requires every tile to have every LOD draw template"));
    }
    return {};
}

LodSelectionResult cpu_lod_select(std::span<const terrain::clipmap::TileInfo> tiles, const render::camera::Mat4& view_proj,
                                  const terrain::clipmap::LodSelectionConfig& settings, float camera_x, float camera_y,
                                  float min_height, float max_height) {
    const FrustumPlanes planes = frustum_planes(view_proj);
    LodSelectionResult result;
    for (const terrain::clipmap::TileInfo& input : tiles) {
        const bool own_heights = input.height_min <= input.height_max;
        const float low = own_heights ? input.height_min : min_height;
        const float high = own_heights ? input.height_max : max_height;
        if (!box_in_frustum(planes, input.bounds_min, input.bounds_max, low, high)) {
            ++result.culled;
            continue;
        }
        terrain::clipmap::TileInfo tile = input;
        const float dx = (input.bounds_min[0] + input.bounds_max[0]) * 0.5f - camera_x;
        const float dy = (input.bounds_min[1] + input.bounds_max[1]) * 0.5f - camera_y;
        tile.distance = std::sqrt(dx * dx + dy * dy);
        tile.selected_lod = select_lod(tile.distance, settings);
        tile.visible = 1;
        // A quarter of the triangles per variant step; none from variant 8.
        const std::uint32_t shift = 2u * tile.selected_lod;
        result.total_triangles += tile.selected_lod < 8 ? (32768u >> shift) : 0u;
        result.tiles.push_back(tile);
    }
    return result;
}

}  // namespace qv::terrain::renderer
