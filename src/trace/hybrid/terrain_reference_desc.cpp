/*
 * Checks a terrain reference request rule by rule and reports the first one broken as a Render
 * error. The public entry tests frame counts, sample count and a few scalars itself, and hands
 * camera, sensor tile, lights, albedo map and mesh to one helper each. Nothing is changed or
 * stored. The sensor check compares the caller's float rectangle with the one computed from the
 * integer pixel placement.
 */
#include "trace/hybrid/terrain_reference_desc.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "foundation/util/number_text.hpp"

namespace qv::trace::hybrid {

namespace {

bool desc_positive(float value) noexcept { return std::isfinite(value) && value > 0.0f; }
// Both zeros pass: -0.0 >= 0 holds.
bool desc_non_negative(float value) noexcept { return std::isfinite(value) && value >= 0.0f; }

template <std::size_t N>
bool desc_all_finite(const std::array<float, N>& values) noexcept {
    return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
}

std::string desc_rect_text(const std::array<float, 4>& rect) {
    std::string text = "[";
    for (std::size_t i = 0; i < rect.size(); ++i) {
        if (i > 0) text += ", ";
        text += foundation::util::debug_number(rect[i]);
    }
    return text + "]";
}

// Clamps instead of wrapping: 4294967290 + 10 gives 4294967295, not 4, so a tile with a huge
// offset does not seem to end near the start of the image.
std::uint32_t saturating_add(std::uint32_t a, std::uint32_t b) noexcept {
    const std::uint64_t sum = std::uint64_t{a} + b;
    return sum > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                           : static_cast<std::uint32_t>(sum);
}

Result<void> refuse_desc(std::string message) { return unexpected(Error::render(std::move(message))); }

Result<void> validate_camera(const TerrainReferenceDesc& d) {
    if (!desc_all_finite(d.origin) || !desc_all_finite(d.look_at) || !desc_all_finite(d.up))
        return refuse_desc("camera origin/look_at/up must be finite");
    const std::array<float, 3> view{d.look_at[0] - d.origin[0], d.look_at[1] - d.origin[1],
                                    d.look_at[2] - d.origin[2]};
    const float length = std::sqrt(view[0] * view[0] + view[1] * view[1] + view[2] * view[2]);
    // Has to come before the division by length below; points closer than 1e-6 count as the same.
    if (length < 1e-6f) return refuse_desc("camera look_at must differ from origin");
    const std::array<float, 3> f{view[0] / length, view[1] / length, view[2] / length};
    // The up hint as given: a short up is as useless as a parallel one.
    const std::array<float, 3> cross{f[1] * d.up[2] - f[2] * d.up[1], f[2] * d.up[0] - f[0] * d.up[2],
                                     f[0] * d.up[1] - f[1] * d.up[0]};
    // As f has unit length, the cross product's length is |up| * sin(angle). For the default
    // camera f is about (0, -0.707, -0.707) and up is (0, 1, 0), which gives 0.707 and passes.
    if (std::sqrt(cross[0] * cross[0] + cross[1] * cross[1] + cross[2] * cross[2]) < 1e-6f)
        return refuse_desc("camera up vector must not be parallel to the view direction");
    // Only the field the chosen model needs is checked: half_height for orthographic, fov_y for
    // the other values. The unused one may hold anything.
    if (d.camera_model == 1) {
        if (!desc_positive(d.half_height))
            return refuse_desc("orthographic half_height must be finite and > 0, got " + foundation::util::plain_number(d.half_height));
    } else if (!(std::isfinite(d.fov_y) && d.fov_y > 0.0f && d.fov_y < 180.0f)) {
        return refuse_desc("fov_y must be finite and in (0, 180) degrees, got " + foundation::util::plain_number(d.fov_y));
    }
    return {};
}

Result<void> validate_sensor(const TerrainReferenceDesc& d) {
    const auto& r = d.sensor_rect;
    // The strict comparison between opposite edges refuses a rectangle of zero width or height.
    if (!desc_all_finite(r) || !(0.0f <= r[0] && r[0] < r[2] && r[2] <= 1.0f) ||
        !(0.0f <= r[1] && r[1] < r[3] && r[3] <= 1.0f))
        return refuse_desc("sensor_rect must be finite, ordered, and inside [0,1], got " + desc_rect_text(r));
    const auto [ox, oy] = d.pixel_offset;
    // The zero tests also guard canonical_tile_rect below, which divides by the full size.
    if (d.full_width == 0 || d.full_height == 0 || saturating_add(d.width, ox) > d.full_width ||
        saturating_add(d.height, oy) > d.full_height)
        return refuse_desc("tile " + std::to_string(d.width) + "x" + std::to_string(d.height) + " at (" +
                      std::to_string(ox) + "," + std::to_string(oy) + ") exceeds full image " +
                      std::to_string(d.full_width) + "x" + std::to_string(d.full_height));
    const std::array<float, 4> canonical = canonical_tile_rect(d);
    for (std::size_t i = 0; i < 4; ++i) {
        // The tolerance absorbs rounding in the caller's floats. On an image 1024 pixels wide,
        // 1e-4 is about a tenth of a pixel, so a tile placed one pixel off is still refused.
        if (std::abs(canonical[i] - r[i]) > 1e-4f)
            return refuse_desc("sensor_rect " + desc_rect_text(r) + " does not match canonical tile rectangle " +
                          desc_rect_text(canonical));
    }
    return {};
}

// Exposure must be above zero, whereas the sun and environment intensities may be 0. The two sun
// angles need only be finite; no range is imposed.
Result<void> validate_lights(const TerrainReferenceDesc& d) {
    if (!desc_positive(d.exposure)) return refuse_desc("exposure must be finite and > 0");
    if (!std::isfinite(d.sun_azimuth_deg) || !std::isfinite(d.sun_elevation_deg))
        return refuse_desc("sun azimuth/elevation must be finite");
    if (!desc_non_negative(d.sun_intensity)) return refuse_desc("sun intensity must be finite and >= 0");
    if (!std::all_of(d.sun_color.begin(), d.sun_color.end(), desc_non_negative))
        return refuse_desc("sun color must have three finite non-negative components");
    if (!desc_non_negative(d.env_intensity)) return refuse_desc("env intensity must be finite and >= 0");
    if (!(std::isfinite(d.turbidity) && d.turbidity >= 1.0f))
        return refuse_desc("turbidity must be finite and >= 1, got " + foundation::util::plain_number(d.turbidity));
    return {};
}

Result<void> validate_albedo_map(const TerrainReferenceDesc& d) {
    if (!d.albedo_map) return {};
    const std::uint64_t texels = std::uint64_t{d.dem_width} * d.dem_height;
    // Below 2^62 texels the product texels * 4 fits in 64 bits. At 2^62 it would wrap to 0 and
    // match an empty map.
    if (texels >= (std::uint64_t{1} << 62)) return refuse_desc("albedo map dimensions overflow");
    const std::vector<float>& map = *d.albedo_map;
    if (map.size() != texels * 4)
        return refuse_desc("albedo map length " + std::to_string(map.size()) + " does not match DEM shape " +
                      std::to_string(d.dem_height) + "x" + std::to_string(d.dem_width) + "x4");
    for (std::size_t i = 0; i < map.size(); i += 4) {
        const bool rgb_ok = desc_non_negative(map[i]) && desc_non_negative(map[i + 1]) &&
                            desc_non_negative(map[i + 2]);
        const float alpha = map[i + 3];
        if (!rgb_ok || !(std::isfinite(alpha) && alpha >= 0.0f && alpha <= 1.0f))
            return refuse_desc("albedo map RGB must be finite and >= 0; alpha must be in [0,1]");
    }
    return {};
}

// An absent mesh is valid, but one that is present needs at least one vertex and one triangle.
Result<void> validate_mesh(const TerrainReferenceDesc& d) {
    if (!d.mesh) return {};
    const TerrainMesh& mesh = *d.mesh;
    if (mesh.vertices.empty() || mesh.vertices.size() % 3 != 0)
        return refuse_desc("mesh vertices must be a non-empty flat [x,y,z] list");
    if (mesh.indices.empty() || mesh.indices.size() % 3 != 0)
        return refuse_desc("mesh indices must be a non-empty multiple of 3");
    if (!std::all_of(mesh.vertices.begin(), mesh.vertices.end(), [](float v) { return std::isfinite(v); }))
        return refuse_desc("mesh vertices contain non-finite values");
    // Nine floats make three vertices, so the valid indices are 0 to 2. The multiple-of-3 test
    // above makes this division exact.
    const std::size_t vertex_count = mesh.vertices.size() / 3;
    if (std::any_of(mesh.indices.begin(), mesh.indices.end(), [&](std::uint32_t i) { return i >= vertex_count; }))
        return refuse_desc("mesh indices reference out-of-bounds vertices");
    return {};
}

}  // namespace

// A 256x256 tile at (512, 0) in a 1024x1024 image gives {0.5, 0, 0.75, 0.25}. The far edges are
// summed as floats, so they do not wrap as a 32-bit sum could. The full size must be non-zero.
std::array<float, 4> canonical_tile_rect(const TerrainReferenceDesc& desc) noexcept {
    const auto w = static_cast<float>(desc.full_width);
    const auto h = static_cast<float>(desc.full_height);
    const auto ox = static_cast<float>(desc.pixel_offset.first);
    const auto oy = static_cast<float>(desc.pixel_offset.second);
    return {ox / w, oy / h, (ox + static_cast<float>(desc.width)) / w, (oy + static_cast<float>(desc.height)) / h};
}

// The order is visible to callers: a request that breaks several rules gets the message of the
// earliest, so moving a check changes what they see.
Result<void> validate_desc(const TerrainReferenceDesc& d) {
    if (d.width == 0 || d.height == 0 || d.max_frames == 0)
        return refuse_desc("terrain reference requires non-zero width/height/max_frames");
    // Equal counts pass, and so does min_frames = 0; max_frames = 0 was refused above.
    if (d.min_frames > d.max_frames)
        return refuse_desc("min_frames (" + std::to_string(d.min_frames) + ") must be <= max_frames (" +
                      std::to_string(d.max_frames) + ")");
    if (d.spp < 1 || d.spp > 64) return refuse_desc("spp must be in 1..=64, got " + std::to_string(d.spp));
    if (!desc_positive(d.exaggeration)) return refuse_desc("terrain exaggeration must be finite and > 0");
    if (auto camera = validate_camera(d); !camera.ok()) return camera;
    if (auto sensor = validate_sensor(d); !sensor.ok()) return sensor;
    if (auto lights = validate_lights(d); !lights.ok()) return lights;
    if (auto albedo = validate_albedo_map(d); !albedo.ok()) return albedo;
    if (!desc_positive(d.variance_threshold)) return refuse_desc("variance threshold must be finite and > 0");
    if (!desc_positive(d.spacing.first) || !desc_positive(d.spacing.second))
        return refuse_desc("terrain spacing must be finite and > 0, got (" + foundation::util::debug_number(d.spacing.first) + ", " +
                      foundation::util::debug_number(d.spacing.second) + ")");
    // Success here means that the earlier checks have passed too, so the mesh result serves as the
    // final answer.
    return validate_mesh(d);
}

}  // namespace qv::trace::hybrid
