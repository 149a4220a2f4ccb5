#include "terrain/renderer/light_list.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "terrain/params/light_settings.hpp"
#include "terrain/renderer/scene/scene.hpp"
#include "foundation/util/engine_lock.hpp"

namespace qv::terrain::renderer {

namespace {

using render::lighting::LightType;
using Shape = LightValueShape;

constexpr float kLightDegToRad = 0.017453292f;
constexpr float kDefaultLightRange = 100.0f;

constexpr LightKey kDirectionalKeys[] = {
    {"azimuth", std::nullopt, Shape::Number, std::nullopt},
    {"elevation", std::nullopt, Shape::Number, std::nullopt},
};
constexpr LightKey kPointKeys[] = {
    {"position", "pos", Shape::Vec3, "Point light requires 'position'"},
    {"range", std::nullopt, Shape::Number, std::nullopt},
};
constexpr LightKey kSpotKeys[] = {
    {"position", "pos", Shape::Vec3, "Spot light requires 'position'"},
    {"direction", "dir", Shape::Vec3, "Spot light requires 'direction'"},
    {"range", std::nullopt, Shape::Number, std::nullopt},
    {"cone_angle", "angle", Shape::Number, std::nullopt},
    {"inner_angle", std::nullopt, Shape::Number, std::nullopt},
};
constexpr LightKey kEnvironmentKeys[] = {
    {"texture_index", "env_texture_index", Shape::TextureIndex, std::nullopt},
};
constexpr LightKey kAreaRectKeys[] = {
    {"position", "pos", Shape::Vec3, "Area rect light requires 'position'"},
    {"direction", "dir", Shape::Vec3, std::nullopt},
    {"area_extent", std::nullopt, Shape::Extent, "Area rect light requires 'area_extent'"},
};
constexpr LightKey kAreaDiskKeys[] = {
    {"position", "pos", Shape::Vec3, "Area disk light requires 'position'"},
    {"direction", "dir", Shape::Vec3, std::nullopt},
    {"radius", std::nullopt, Shape::Number, std::nullopt},
};
constexpr LightKey kAreaSphereKeys[] = {
    {"position", "pos", Shape::Vec3, "Area sphere light requires 'position'"},
    {"radius", std::nullopt, Shape::Number, std::nullopt},
};

std::string lowered_light_type(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

}  // namespace

std::string light_list_not_a_list(std::string_view name) { return std::string(name) + " must be a list"; }

std::string light_list_wrong_length(std::string_view name, std::size_t expected) {
    return std::string(name) + " must have " + std::to_string(expected) + " elements";
}

std::string light_list_not_floats(std::string_view name) { return std::string(name) + " elements must be floats"; }

Result<LightType> light_type_from_text(std::string_view text) {
    const std::string type = lowered_light_type(text);
    if (type == "directional") return LightType::Directional;
    if (type == "point") return LightType::Point;
    if (type == "spot") return LightType::Spot;
    if (type == "env" || type == "environment") return LightType::Environment;
    if (type == "arearect" || type == "area_rect") return LightType::AreaRect;
    if (type == "areadisk" || type == "area_disk") return LightType::AreaDisk;
    if (type == "areasphere" || type == "area_sphere") return LightType::AreaSphere;
    return unexpected(Error::invalid_argument("Unknown light type: " + std::string(text)));
}

std::span<const LightKey> light_type_keys(LightType type) {
    switch (type) {
        case LightType::Directional: return kDirectionalKeys;
        case LightType::Point: return kPointKeys;
        case LightType::Spot: return kSpotKeys;
        case LightType::Environment: return kEnvironmentKeys;
        case LightType::AreaRect: return kAreaRectKeys;
        case LightType::AreaDisk: return kAreaDiskKeys;
        case LightType::AreaSphere: return kAreaSphereKeys;
    }
    return {};
}

void LightDescription::set_number(std::string_view key, float value) {
    if (key == "azimuth") azimuth_deg = value;
    else if (key == "elevation") elevation_deg = value;
    else if (key == "range") range = value;
    else if (key == "cone_angle") cone_angle_deg = value;
    else if (key == "inner_angle") inner_angle_deg = value;
    else if (key == "radius") radius = value;
}

void LightDescription::set_vec3(std::string_view key, const std::array<float, 3>& value) {
    if (key == "position") position = value;
    else if (key == "direction") direction = value;
}

std::array<float, 3> sun_direction_towards(float azimuth_deg, float elevation_deg) {
    // The settings' own conversion, so both ways of giving the sun agree
    // to the bit.
    const std::array<float, 3> white{1.0f, 1.0f, 1.0f};
    auto sun = terrain::params::light_settings_from(azimuth_deg, elevation_deg, 1.0f, white);
    return sun ? sun->direction : std::array<float, 3>{0.0f, 0.0f, 1.0f};
}

render::lighting::Light light_record(const LightDescription& d) {
    render::lighting::Light l;
    l.type_ = static_cast<std::uint32_t>(d.type);
    l.intensity = d.intensity;
    l.color = d.color;
    l.cone_cos = {1.0f, 1.0f};
    const std::array<float, 3> down{0.0f, -1.0f, 0.0f};
    switch (d.type) {
        case LightType::Directional:
            l.dir_ws = sun_direction_towards(d.azimuth_deg.value_or(135.0f), d.elevation_deg.value_or(35.0f));
            break;
        case LightType::Point:
            l.pos_ws = d.position.value_or(std::array<float, 3>{});
            l.range = d.range.value_or(kDefaultLightRange);
            break;
        case LightType::Spot: {
            l.pos_ws = d.position.value_or(std::array<float, 3>{});
            l.dir_ws = d.direction.value_or(std::array<float, 3>{});
            l.range = d.range.value_or(kDefaultLightRange);
            const float cone = d.cone_angle_deg.value_or(35.0f);
            const float inner = d.inner_angle_deg.value_or(0.6f * cone);
            l.cone_cos = {std::cos(inner * kLightDegToRad), std::cos(cone * kLightDegToRad)};
            break;
        }
        case LightType::Environment:
            l.env_texture_index = d.texture_index.value_or(0);
            l.color = {1.0f, 1.0f, 1.0f};
            break;
        case LightType::AreaRect:
            l.pos_ws = d.position.value_or(std::array<float, 3>{});
            l.dir_ws = d.direction.value_or(down);
            l.area_half = d.area_extent.value_or(std::array<float, 2>{});
            l.range = kDefaultLightRange;
            break;
        case LightType::AreaDisk:
            l.pos_ws = d.position.value_or(std::array<float, 3>{});
            l.dir_ws = d.direction.value_or(down);
            l.area_half = {d.radius.value_or(1.0f), 0.0f};
            l.range = kDefaultLightRange;
            break;
        case LightType::AreaSphere:
            l.pos_ws = d.position.value_or(std::array<float, 3>{});
            l.area_half = {d.radius.value_or(1.0f), 0.0f};
            l.range = kDefaultLightRange;
            break;
    }
    return l;
}

Result<void> set_scene_lights(TerrainScene& scene, std::vector<render::lighting::Light> lights) {
    const std::vector<render::lighting::Light> records = lights;
    scene.set_light_overrides(std::move(lights));
    foundation::util::EngineLock lock(scene.light_buffer_mutex);
    auto updated = scene.light_buffer.update(scene.device(), scene.queue(), records);
    if (!updated) return unexpected(Error::render("Failed to update lights: " + updated.error().message()));
    return {};
}

std::string scene_light_debug_info(TerrainScene& scene) {
    std::lock_guard lock(scene.light_buffer_mutex);
    return scene.light_buffer.debug_info();
}

}  // namespace qv::terrain::renderer
