/*
 * Keeps point and spot lights in a dense vector for upload, with a map from identifier to vector
 * index beside it. The add functions build a record and pass it to append, which checks the
 * capacity and assigns the identifier; setters go through find_mutable and change the record in
 * place. Adding, removing and clearing must keep the vector, the map and the active light count in
 * step, since the uniform block tells the shader how many records to read. Nothing here touches
 * the GPU, so changes show only after the records and block are uploaded.
 */
#include "scene/lights/point_spot_lights.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "scene/lights/float_clamps.hpp"

namespace qv::scene::lights {

namespace {

// The unit vector of v, or nothing when its squared length is not above 0.
std::optional<Vec3> unit(const Vec3& v) noexcept {
    const float len2 = dot(v, v);
    // Written as a negated comparison so that a NaN length is turned away along with zero; the
    // callers then choose their own fallback.
    if (!(len2 > 0.0f)) return std::nullopt;
    const float len = std::sqrt(len2);
    return Vec3{v[0] / len, v[1] / len, v[2] / len};
}

struct PointSpotPreset {
    std::string_view name;
    bool spot;
    Vec3 direction;
    float range;
    Vec3 color;
    float intensity;
    float inner_deg, outer_deg;
    float penumbra;
};

// For rows with spot set to false, add_preset reads only the color, intensity and range; the
// direction, cone and penumbra columns have no effect there. Directions need not be unit length:
// (0, -1, 0.2) is stored as about (0, -0.981, 0.196).
constexpr PointSpotPreset kPointSpotPresets[] = {
    {"room_light", false, {0, -1, 0}, 15, {1.0f, 0.95f, 0.9f}, 2.0f, 0, 0, 1.0f},
    {"desk_lamp", true, {0, -1, 0.2f}, 8, {1.0f, 1.0f, 0.95f}, 3.0f, 25, 40, 0.8f},
    {"street_light", false, {0, -1, 0}, 30, {1.0f, 0.85f, 0.6f}, 4.0f, 0, 0, 1.0f},
    {"spotlight", true, {0, -1, 0}, 20, {1.0f, 1.0f, 1.0f}, 5.0f, 15, 25, 0.3f},
    {"headlight", true, {0, 0, -1}, 50, {1.0f, 1.0f, 0.95f}, 4.0f, 20, 35, 0.6f},
    {"flashlight", true, {0, 0, -1}, 25, {1.0f, 1.0f, 0.9f}, 2.5f, 12, 30, 1.2f},
    {"candle", false, {0, -1, 0}, 3, {1.0f, 0.6f, 0.2f}, 0.8f, 0, 0, 1.0f},
    {"warm_lamp", false, {0, -1, 0}, 12, {1.0f, 0.8f, 0.6f}, 1.5f, 0, 0, 1.0f},
};

}  // namespace

// Direction, cones, penumbra and shadows keep the record's defaults, so a point light starts with
// shadows enabled. Range and intensity are stored as given, without the lower bounds that the
// setters apply.
PointSpotLight make_point_light(const Vec3& position, const Vec3& color, float intensity, float range) {
    PointSpotLight light;
    light.position = position;
    light.light_type = kLightTypePoint;
    light.range = range;
    light.color = color;
    light.intensity = intensity;
    return light;
}

PointSpotLight make_spot_light(const Vec3& position, const Vec3& direction, const Vec3& color, float intensity,
                               float range, float inner_cone_deg, float outer_cone_deg, float penumbra_softness) {
    PointSpotLight light = make_point_light(position, color, intensity, range);
    light.light_type = kLightTypeSpot;
    light.direction = unit(direction).value_or(Vec3{0.0f, -1.0f, 0.0f});
    // Callers pass degrees but the record holds radians: 25 and 40 degrees become about 0.436 and
    // 0.698.
    light.inner_cone_angle = inner_cone_deg * kRadiansPerDegree;
    light.outer_cone_angle = outer_cone_deg * kRadiansPerDegree;
    light.penumbra_softness = std::clamp(penumbra_softness, 0.1f, 5.0f);
    return light;
}

// A request of 100 gives 64, and a request of 0 gives a list that refuses every light.
PointSpotLightList::PointSpotLightList(std::optional<std::size_t> requested)
    : capacity_(std::min(requested.value_or(kDefaultCapacity), kMaxCapacity)) {
    uniforms_.max_lights = static_cast<std::uint32_t>(capacity_);
}

Result<std::uint32_t> PointSpotLightList::append(const PointSpotLight& light) {
    if (lights_.size() >= capacity_) return unexpected(Error::render("Maximum number of lights exceeded"));
    // The identifier is taken after the capacity check, so a refused light uses none up.
    const std::uint32_t id = next_id_++;
    lights_.push_back(light);
    // The map stores the position just filled, which is why the push comes first.
    index_of_[id] = lights_.size() - 1;
    uniforms_.active_light_count = static_cast<std::uint32_t>(lights_.size());
    return id;
}

Result<std::uint32_t> PointSpotLightList::add_point_light(const Vec3& position, const Vec3& color, float intensity,
                                                          float range) {
    return append(make_point_light(position, color, intensity, range));
}

Result<std::uint32_t> PointSpotLightList::add_spot_light(const Vec3& position, const Vec3& direction,
                                                         const Vec3& color, float intensity, float range,
                                                         float inner_cone_deg, float outer_cone_deg,
                                                         float penumbra_softness) {
    return append(make_spot_light(position, direction, color, intensity, range, inner_cone_deg, outer_cone_deg,
                                  penumbra_softness));
}

// Names are compared exactly, and a match can still fail with the capacity error from append.
Result<std::uint32_t> PointSpotLightList::add_preset(std::string_view preset, const Vec3& position) {
    for (const PointSpotPreset& p : kPointSpotPresets) {
        if (p.name != preset) continue;
        if (!p.spot) return append(make_point_light(position, p.color, p.intensity, p.range));
        return append(make_spot_light(position, p.direction, p.color, p.intensity, p.range, p.inner_deg, p.outer_deg,
                                      p.penumbra));
    }
    return unexpected(Error::invalid_argument(
        "Preset must be one of: 'room_light', 'desk_lamp', 'street_light', 'spotlight', 'headlight', "
        "'flashlight', 'candle', 'warm_lamp'"));
}

bool PointSpotLightList::remove(std::uint32_t id) {
    const auto found = index_of_.find(id);
    if (found == index_of_.end() || found->second >= lights_.size()) return false;
    // The index is copied out because erasing the map entry invalidates the iterator.
    const std::size_t removed = found->second;
    index_of_.erase(found);
    lights_.erase(lights_.begin() + static_cast<std::ptrdiff_t>(removed));
    // Erasing moves each later light down one slot, so its map entry must follow. With identifiers
    // 0, 1 and 2 at indexes 0, 1 and 2, removing 0 leaves 1 at index 0 and 2 at index 1.
    for (auto& [other, index] : index_of_)
        if (index > removed) --index;
    uniforms_.active_light_count = static_cast<std::uint32_t>(lights_.size());
    return true;
}

// The next identifier is deliberately left alone, so an identifier held from before the clear
// cannot come to name a newer light.
void PointSpotLightList::clear() noexcept {
    lights_.clear();
    index_of_.clear();
    uniforms_.active_light_count = 0;
}

Result<const PointSpotLight*> PointSpotLightList::find(std::uint32_t id) const {
    const auto found = index_of_.find(id);
    if (found == index_of_.end() || found->second >= lights_.size())
        return unexpected(Error::invalid_argument("Light with ID " + std::to_string(id) + " not found"));
    // The pointer goes straight into the vector, so it must not be kept across an add, a remove or
    // a clear.
    return &lights_[found->second];
}

Result<PointSpotLight*> PointSpotLightList::find_mutable(std::uint32_t id) {
    auto found = find(id);
    QV_TRY(found);
    // Casting const away is valid because this member runs on a non-const list, whose records are
    // themselves not const.
    return const_cast<PointSpotLight*>(*found);
}

Result<bool> PointSpotLightList::affects_point(std::uint32_t id, const Vec3& point) const {
    auto light = find(id);
    QV_TRY(light);
    const Vec3& p = (*light)->position;
    const float dx = point[0] - p[0], dy = point[1] - p[1], dz = point[2] - p[2];
    const float range = (*light)->range;
    // Comparing squares avoids a square root: with range 5, a point offset by (3, 4, 0) gives 25
    // >= 25 and counts as reached.
    return range * range >= dx * dx + dy * dy + dz * dz;  // false when anything is NaN
}

Result<void> PointSpotLightList::set_position(std::uint32_t id, const Vec3& position) {
    auto light = find_mutable(id);
    QV_TRY(light);
    (*light)->position = position;
    return {};
}

Result<void> PointSpotLightList::set_direction(std::uint32_t id, const Vec3& direction) {
    auto light = find_mutable(id);
    QV_TRY(light);
    // An unusable vector is not an error: the call still succeeds, and only an unknown identifier
    // fails.
    if (auto u = unit(direction)) (*light)->direction = *u;
    return {};
}

Result<void> PointSpotLightList::set_color(std::uint32_t id, const Vec3& color) {
    auto light = find_mutable(id);
    QV_TRY(light);
    (*light)->color = color;
    return {};
}

Result<void> PointSpotLightList::set_intensity(std::uint32_t id, float intensity) {
    auto light = find_mutable(id);
    QV_TRY(light);
    (*light)->intensity = at_least(intensity, 0.0f);
    return {};
}

Result<void> PointSpotLightList::set_range(std::uint32_t id, float range) {
    auto light = find_mutable(id);
    QV_TRY(light);
    (*light)->range = at_least(range, 0.1f);
    return {};
}

Result<void> PointSpotLightList::set_cone(std::uint32_t id, float inner_cone_deg, float outer_cone_deg) {
    auto light = find_mutable(id);
    QV_TRY(light);
    // The inner angle is limited first because it becomes the lower bound of the outer one. Asking
    // for 30 and 20 degrees stores about 0.524 for both.
    const float inner = std::clamp(inner_cone_deg * kRadiansPerDegree, 0.0f, kPi);
    (*light)->inner_cone_angle = inner;
    (*light)->outer_cone_angle = std::clamp(outer_cone_deg * kRadiansPerDegree, inner, kPi);
    return {};
}

Result<void> PointSpotLightList::set_penumbra(std::uint32_t id, float softness) {
    auto light = find_mutable(id);
    QV_TRY(light);
    (*light)->penumbra_softness = std::clamp(softness, 0.1f, 5.0f);
    return {};
}

Result<void> PointSpotLightList::set_shadows(std::uint32_t id, bool enabled) {
    auto light = find_mutable(id);
    QV_TRY(light);
    (*light)->shadow_enabled = enabled ? 1.0f : 0.0f;
    return {};
}

void PointSpotLightList::set_ambient(const Vec3& color, float intensity) noexcept {
    uniforms_.ambient_color = color;
    uniforms_.ambient_intensity = intensity;
}

Result<void> PointSpotLightList::set_shadow_quality(std::string_view name) {
    // The position of a name is the value stored, so this order must match ShadowQuality: "low"
    // stores 1. An unknown name leaves the setting unchanged.
    constexpr std::string_view kNames[] = {"off", "low", "medium", "high"};
    for (std::uint32_t i = 0; i < 4; ++i)
        if (kNames[i] == name) {
            uniforms_.shadow_quality = i;
            return {};
        }
    return unexpected(Error::invalid_argument("Quality must be one of: 'off', 'low', 'medium', 'high'"));
}

Result<void> PointSpotLightList::set_debug_mode(std::string_view name) {
    // Positions here must likewise match LightingDebugMode.
    constexpr std::string_view kNames[] = {"normal", "show_light_bounds", "show_shadows"};
    for (std::uint32_t i = 0; i < 3; ++i)
        if (kNames[i] == name) {
            uniforms_.debug_mode = i;
            return {};
        }
    return unexpected(Error::invalid_argument("Mode must be one of: 'normal', 'show_light_bounds', 'show_shadows'"));
}

// Both matrices are only copied into the block, so this call must precede its upload for the
// frame.
void PointSpotLightList::set_camera(const Mat4& view, const Mat4& proj) noexcept {
    uniforms_.view_matrix = view;
    uniforms_.proj_matrix = proj;
}

}  // namespace qv::scene::lights
