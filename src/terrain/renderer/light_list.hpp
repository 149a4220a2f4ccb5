// The terrain's light list as callers give it: light descriptions (type,
// intensity, colour and the keys each type reads) turned into the light
// records of the GPU list, and the override that replaces the settings' sun
// on every later frame.
//
// Directional lights are given by azimuth and elevation in degrees. Their
// record holds the direction towards the light in the terrain's z-up frame,
// the same direction the settings' sun of those angles gets, so one
// convention reaches the shader whichever way the sun was given.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/core/error.hpp"
#include "render/lighting/gpu/light_buffer.hpp"

namespace qv::terrain::renderer {

class TerrainScene;

// How a value of a light description is read.
enum class LightValueShape : std::uint8_t {
    Number,     // a float
    Vec3,       // a sequence of exactly three numbers
    Extent,     // a list of exactly two numbers (its messages name the key)
    TextureIndex,  // an unsigned 32-bit integer
};

// One key a light type reads, in reading order. A key with a
// `missing_message` is required; the alias is read only when the key is absent.
struct LightKey {
    std::string_view key;
    std::optional<std::string_view> alias;
    LightValueShape shape;
    std::optional<std::string_view> missing_message;
};

// The keys every light reads first, with their aliases.
inline constexpr std::string_view kLightTypeKey = "type";
inline constexpr std::string_view kLightIntensityKey = "intensity";
inline constexpr std::string_view kLightIntensityAlias = "power";
inline constexpr std::string_view kLightColorKey = "color";
inline constexpr std::string_view kLightColorAlias = "rgb";

// The parser's own refusals (ValueError in Python).
inline constexpr std::string_view kLightListNotAList = "lights must be a list";
inline constexpr std::string_view kLightSpecNotADict = "Light spec must be a dict";
inline constexpr std::string_view kLightSpecWithoutType = "Light dict must have 'type' key";
// "{name} must be a list", "{name} must have {n} elements", "{name} elements must be floats".
std::string light_list_not_a_list(std::string_view name);
std::string light_list_wrong_length(std::string_view name, std::size_t expected);
std::string light_list_not_floats(std::string_view name);

// The type of a type text, compared after lower-casing: "directional",
// "point", "spot", "env"/"environment", "arearect"/"area_rect",
// "areadisk"/"area_disk", "areasphere"/"area_sphere". Any other text fails
// (InvalidArgument) with "Unknown light type: " and the text as given.
Result<render::lighting::LightType> light_type_from_text(std::string_view text);

// The keys the type reads after type, intensity and colour, in order.
std::span<const LightKey> light_type_keys(render::lighting::LightType type);

// What a light description gave; absent values take the type's defaults.
struct LightDescription {
    render::lighting::LightType type = render::lighting::LightType::Directional;
    float intensity = 1.0f;
    std::array<float, 3> color{1.0f, 1.0f, 1.0f};
    std::optional<float> azimuth_deg, elevation_deg, range, cone_angle_deg, inner_angle_deg, radius;
    std::optional<std::array<float, 3>> position, direction;
    std::optional<std::array<float, 2>> area_extent;
    std::optional<std::uint32_t> texture_index;

    // Stores a value read under one of the type's keys (the key of the
    // table, not its alias); other keys are ignored.
    void set_number(std::string_view key, float value);
    void set_vec3(std::string_view key, const std::array<float, 3>& value);
};

// The record of a description whose required keys are present (the reader
// checks them in order with the table's messages).
render::lighting::Light light_record(const LightDescription& description);

// The direction towards a sun at the azimuth and elevation (degrees), z up:
// the one the terrain settings' sun of those angles gets.
std::array<float, 3> sun_direction_towards(float azimuth_deg, float elevation_deg);

// Stores the records as the scene's light override (also when the upload
// then fails, so later frames use them too) and writes them into the light
// list at once. More than 16 fail with "Failed to update lights: Too many
// lights: 17 (max 16)"; the upload's other errors likewise follow "Failed to
// update lights: ".
Result<void> set_scene_lights(TerrainScene& scene, std::vector<render::lighting::Light> lights);

// The light list's diagnostic text.
std::string scene_light_debug_info(TerrainScene& scene);

}  // namespace qv::terrain::renderer
