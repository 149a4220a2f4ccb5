#include "terrain/frame_compiler/residency.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "terrain/frame_compiler/camera_mode.hpp"
#include "terrain/frame_compiler/field_access.hpp"
#include "foundation/memory/saturating.hpp"

namespace qv::terrain::frame_compiler {

namespace {

// Every integer of the description is used as its low 32 bits.
Result<std::uint32_t> low_u32(const Json& value, std::string_view name) {
    QV_FC_ASSIGN(wide, as_u64(value, name));
    return static_cast<std::uint32_t>(wide);
}

Result<std::uint32_t> low_u32_field(const Json& object, std::string_view key, std::string_view name) {
    QV_FC_ASSIGN(member, get_field(object, key));
    return low_u32(*member, name);
}

Result<const Json*> sized_array_field(const Json& object, const char* key, std::size_t size) {
    QV_FC_ASSIGN(member, get_field(object, key));
    const std::string name = std::string("virtual_texture.") + key;
    if (!member->is_array()) return unexpected(frame_error(name + " must be an array"));
    if (member->size() != size) {
        return unexpected(frame_error(name + " must have " + std::to_string(size) + " elements"));
    }
    return member;
}

struct VirtualTextureDescription {
    std::uint32_t virtual_width = 0;
    std::uint32_t virtual_height = 0;
    std::uint32_t tile_size = 0;
    std::uint32_t max_mip_levels = 0;
    std::uint32_t render_width = 0;
    std::uint32_t render_height = 0;
    double terrain_span = 0.0;
    std::string camera_mode;
    double target_x = 0.0;
    double target_y = 0.0;
    double camera_distance = 0.0;
    double fov_deg = 0.0;
    const Json* sources = nullptr;
};

// Reads the members in a fixed order, so that the first fault reported is
// always the same one.
Result<VirtualTextureDescription> read_description(const Json& vt) {
    VirtualTextureDescription d;
    QV_FC_ASSIGN(size_px, sized_array_field(vt, "virtual_size_px", 2));
    QV_FC_ASSIGN(virtual_width, low_u32((*size_px)[0], "virtual_texture.virtual_size_px[0]"));
    QV_FC_ASSIGN(tile_size, low_u32_field(vt, "tile_size", "virtual_texture.tile_size"));
    QV_FC_ASSIGN(max_mip_levels, low_u32_field(vt, "max_mip_levels", "virtual_texture.max_mip_levels"));
    QV_FC_ASSIGN(render_size, sized_array_field(vt, "render_size", 2));
    QV_FC_ASSIGN(render_width, low_u32((*render_size)[0], "virtual_texture.render_size[0]"));
    QV_FC_ASSIGN(render_height, low_u32((*render_size)[1], "virtual_texture.render_size[1]"));
    QV_FC_ASSIGN(terrain_span, f64_field(vt, "terrain_span", "virtual_texture.terrain_span"));
    QV_FC_ASSIGN(camera_mode, get_field(vt, "camera_mode"));
    if (!camera_mode->is_string()) return unexpected(frame_error("virtual_texture.camera_mode must be a string"));
    QV_FC_ASSIGN(target, sized_array_field(vt, "camera_target", 3));
    QV_FC_ASSIGN(target_x, as_f64((*target)[0], "virtual_texture.camera_target[0]"));
    QV_FC_ASSIGN(target_y, as_f64((*target)[1], "virtual_texture.camera_target[1]"));
    // The height of the target has no effect on the footprint, but a
    // description holding something else there is still refused.
    QV_FC_ASSIGN(target_z, as_f64((*target)[2], "virtual_texture.camera_target[2]"));
    (void)target_z;
    QV_FC_ASSIGN(camera_distance, f64_field(vt, "camera_distance", "virtual_texture.camera_distance"));
    QV_FC_ASSIGN(fov_deg, f64_field(vt, "fov_deg", "virtual_texture.fov_deg"));
    QV_FC_ASSIGN(virtual_height, low_u32((*size_px)[1], "virtual_texture.virtual_size_px[1]"));
    QV_FC_ASSIGN(sources, get_field(vt, "sources"));
    if (!sources->is_array()) return unexpected(frame_error("virtual_texture.sources must be an array"));

    d.virtual_width = virtual_width;
    d.virtual_height = virtual_height;
    d.tile_size = tile_size;
    d.max_mip_levels = max_mip_levels;
    d.render_width = render_width;
    d.render_height = render_height;
    d.terrain_span = terrain_span;
    d.camera_mode = camera_mode->get<std::string>();
    d.target_x = target_x;
    d.target_y = target_y;
    d.camera_distance = camera_distance;
    d.fov_deg = fov_deg;
    d.sources = sources;
    return d;
}

// Texture coordinates of the area the camera sees. Computed in single
// precision on purpose: the result must be the same on every machine and
// match what the renderer's own footprint code selects.
struct Footprint {
    float u_lo = 0.0f, v_lo = 0.0f, u_hi = 1.0f, v_hi = 1.0f;
};

Footprint camera_footprint(const VirtualTextureDescription& d) {
    Footprint f;
    if (!is_mesh_camera_mode(d.camera_mode)) return f;
    const float span = std::max(static_cast<float>(d.terrain_span), 0.001f);
    const float dist = std::max(static_cast<float>(d.camera_distance), 1.0f);
    const float tx = static_cast<float>(d.target_x);
    float ty = static_cast<float>(d.target_y);
    if (is_north_up_camera_mode(d.camera_mode)) ty = -ty;
    const float aspect = static_cast<float>(d.render_width) / std::max(static_cast<float>(d.render_height), 1.0f);
    const float t = std::tan(static_cast<float>(d.fov_deg) * 0.017453292f * 0.5f);
    const float h = t * dist;
    const float centre_u = tx / span + 0.5f;
    const float centre_v = ty / span + 0.5f;
    const float extent_u = std::clamp(aspect * h * 2.5f / span, 0.05f, 1.0f);
    const float extent_v = std::clamp(h * 2.5f / span, 0.05f, 1.0f);
    f.u_lo = std::clamp(centre_u - extent_u * 0.5f, 0.0f, 1.0f);
    f.v_lo = std::clamp(centre_v - extent_v * 0.5f, 0.0f, 1.0f);
    f.u_hi = std::clamp(centre_u + extent_u * 0.5f, 0.0f, 1.0f);
    f.v_hi = std::clamp(centre_v + extent_v * 0.5f, 0.0f, 1.0f);
    return f;
}

// The mip level whose texel density matches one texel per image pixel.
std::uint32_t matching_level(const VirtualTextureDescription& d, const Footprint& f) {
    const float rw = std::max(static_cast<float>(d.render_width), 1.0f);
    const float rh = std::max(static_cast<float>(d.render_height), 1.0f);
    const float size_u = std::max(f.u_hi - f.u_lo, 1.0f / rw);
    const float size_v = std::max(f.v_hi - f.v_lo, 1.0f / rh);
    const float ratio_u = size_u * static_cast<float>(d.virtual_width) / rw;
    const float ratio_v = size_v * static_cast<float>(d.virtual_height) / rh;
    const float r = std::max({ratio_u, ratio_v, 1.0f});
    return static_cast<std::uint32_t>(std::floor(std::log2(r)));
}

std::int32_t saturating_i32(float value) {
    if (value >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
    if (value < -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

std::int64_t clamp_tile(std::int64_t value, std::uint64_t count) {
    return std::clamp<std::int64_t>(value, 0, static_cast<std::int64_t>(count) - 1);
}

std::uint64_t ceil_div(std::uint64_t a, std::uint64_t b) { return (a + b - 1) / b; }

// The family slot and material index of each source, read in order; equal
// pairs give the same pages, so they are kept once.
Result<std::set<std::pair<std::uint32_t, std::uint32_t>>> read_sources(const Json& sources) {
    std::set<std::pair<std::uint32_t, std::uint32_t>> distinct;
    for (std::size_t j = 0; j < sources.size(); ++j) {
        const Json& source = sources[j];
        if (!source.is_object()) {
            return unexpected(frame_error("virtual_texture.sources[" + std::to_string(j) + "] must be an object"));
        }
        QV_FC_ASSIGN(family_slot, low_u32_field(source, "family_slot", "virtual_texture.sources.family_slot"));
        QV_FC_ASSIGN(material_index,
                     low_u32_field(source, "material_index", "virtual_texture.sources.material_index"));
        distinct.emplace(family_slot, material_index);
    }
    return distinct;
}

// The tiles of [x0, x1] x [y0, y1] at level m and their ancestors up to the
// last level, each once: per level the range is halved, rounding down.
std::uint64_t pages_per_source(std::int64_t x0, std::int64_t x1, std::int64_t y0, std::int64_t y1, std::uint32_t m,
                               std::uint32_t mip_count) {
    if (x0 > x1 || y0 > y1) return 0;
    std::uint64_t total = 0;
    for (std::uint32_t k = m; k < mip_count; ++k) {
        const std::uint32_t shift = k - m;
        const auto columns = static_cast<std::uint64_t>((x1 >> shift) - (x0 >> shift) + 1);
        const auto rows = static_cast<std::uint64_t>((y1 >> shift) - (y0 >> shift) + 1);
        total = foundation::memory::saturating_add(total, foundation::memory::saturating_mul(columns, rows));
    }
    return total;
}

}  // namespace

Result<ResidencyPages> parse_virtual_texture(const Json& scene) {
    ResidencyPages out;
    const auto found = scene.find("virtual_texture");
    if (found == scene.end() || found->is_null()) return out;
    if (!found->is_object()) return unexpected(frame_error("scene.virtual_texture must be an object or null"));
    QV_FC_ASSIGN(d, read_description(*found));

    if (d.tile_size == 0 || d.virtual_width == 0 || d.virtual_height == 0) {
        return unexpected(frame_error("virtual_texture tile_size and virtual_size_px must be non-zero"));
    }
    if (d.max_mip_levels == 0) return unexpected(frame_error("virtual_texture.max_mip_levels must be non-zero"));

    const std::uint64_t tiles_x = ceil_div(d.virtual_width, d.tile_size);
    const std::uint64_t tiles_y = ceil_div(d.virtual_height, d.tile_size);
    const std::uint32_t mip_count = std::min<std::uint32_t>(
        static_cast<std::uint32_t>(std::bit_width(std::max({tiles_x, tiles_y, std::uint64_t{1}}))), d.max_mip_levels);

    const Footprint f = camera_footprint(d);
    const std::uint32_t m = std::min(matching_level(d, f), mip_count - 1);

    const std::uint64_t n_x = ceil_div(std::max<std::uint64_t>(tiles_x, 1), std::uint64_t{1} << m);
    const std::uint64_t n_y = ceil_div(std::max<std::uint64_t>(tiles_y, 1), std::uint64_t{1} << m);
    // Tile indices are signed 32-bit values: a level wider than that cannot
    // be addressed, and its page set could not be held anyway.
    constexpr std::uint64_t kMaxTilesPerAxis = std::uint64_t{1} << 31;
    if (n_x > kMaxTilesPerAxis || n_y > kMaxTilesPerAxis) {
        return unexpected(frame_error("virtual_texture has more than 2147483648 tiles per axis at mip level " +
                                      std::to_string(m)));
    }
    const float nxf = static_cast<float>(n_x);
    const float nyf = static_cast<float>(n_y);
    const std::int64_t x0 = clamp_tile(saturating_i32(std::floor(f.u_lo * nxf)), n_x);
    const std::int64_t y0 = clamp_tile(saturating_i32(std::floor(f.v_lo * nyf)), n_y);
    const std::int64_t x1 = clamp_tile(std::int64_t{saturating_i32(std::ceil(f.u_hi * nxf))} - 1, n_x);
    const std::int64_t y1 = clamp_tile(std::int64_t{saturating_i32(std::ceil(f.v_hi * nyf))} - 1, n_y);

    QV_FC_ASSIGN(sources, read_sources(*d.sources));
    // A description of a few hundred bytes can ask for billions of pages:
    // they are counted and their memory booked before the first is made.
    const std::uint64_t page_count =
        foundation::memory::saturating_mul(sources.size(), pages_per_source(x0, x1, y0, y1, m, mip_count));
    if (page_count > 0) {
        const auto refused = [&](Error cause) {
            const std::string count = page_count == std::numeric_limits<std::uint64_t>::max()
                                          ? std::to_string(page_count) + " or more"
                                          : std::to_string(page_count);
            return unexpected(std::move(cause).with_context("virtual_texture residency of " + count + " pages"));
        };
        std::uint64_t bytes = 0;
        // The warn policy lets a booking pass the budget, but not one whose
        // size the books cannot even hold: no machine has that memory.
        if (__builtin_mul_overflow(page_count, kResidencyPageBuildBytes, &bytes)) {
            return refused(Error::budget("their memory exceeds 18446744073709551615 bytes"));
        }
        auto booking = foundation::memory::tracked_host_allocation(bytes, "vidovez.residency_pages");
        if (!booking) return refused(std::move(booking).error());
        out.booking.emplace(std::move(*booking));
    }

    std::set<VidovezResidencyRecord>& pages = out.pages;
    for (const auto& [family_slot, material_index] : sources) {
        for (std::int64_t y = y0; y <= y1; ++y) {
            for (std::int64_t x = x0; x <= x1; ++x) {
                // The tile at level m and each coarser ancestor.
                for (std::uint32_t k = m; k < mip_count; ++k) {
                    const std::uint32_t shift = k - m;
                    pages.insert({family_slot, material_index, static_cast<std::uint32_t>(x >> shift),
                                  static_cast<std::uint32_t>(y >> shift), k});
                }
            }
        }
    }
    return out;
}

Json residency_entries(const std::set<VidovezResidencyRecord>& pages) {
    Json entries = Json::array();
    for (const VidovezResidencyRecord& page : pages) {
        Json entry = Json::object();
        entry["family_slot"] = page.family_slot;
        entry["material_index"] = page.material_index;
        entry["mip_level"] = page.mip_level;
        entry["x"] = page.x;
        entry["y"] = page.y;
        entries.push_back(std::move(entry));
    }
    return entries;
}

}  // namespace qv::terrain::frame_compiler
