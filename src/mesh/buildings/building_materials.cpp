/*
 * Chooses a building's surface material from a name or from its map tags, using fixed tables.
 * material_from_tags takes the first source that applies: a material tag, then a colour tag, then
 * the building type, and otherwise the default-constructed BuildingMaterial. Material tags and
 * building types both end in material_from_name, so kPresets is the one table of full materials,
 * while a colour replaces just the albedo. Text is lower-cased before the lookups, so the names in
 * the tables must be lower case.
 */
#include "mesh/buildings/building_materials.hpp"

#include <cmath>
#include <initializer_list>
#include <optional>
#include <string>

#include "mesh/buildings/tag_text.hpp"

namespace qv::mesh::buildings {
namespace {

struct NamedMaterial {
    // The list only refers to its strings: they live as long as the table because it is
    // initialised in place, and copying an entry does not copy them.
    std::initializer_list<std::string_view> names;
    BuildingMaterial material;
};

const NamedMaterial kPresets[] = {
    {{"brick", "bricks"}, {{0.55f, 0.25f, 0.18f}, 0.75f, 0.0f, 1.5f, 0.0f}},
    {{"brick_old", "old_brick", "weathered_brick"}, {{0.45f, 0.22f, 0.15f}, 0.85f, 0.0f, 1.5f, 0.0f}},
    {{"concrete", "cement"}, {{0.6f, 0.58f, 0.55f}, 0.7f, 0.0f, 1.5f, 0.0f}},
    {{"concrete_weathered", "weathered_concrete"}, {{0.45f, 0.42f, 0.4f}, 0.8f, 0.0f, 1.5f, 0.0f}},
    {{"glass"}, {{0.04f, 0.04f, 0.05f}, 0.1f, 0.0f, 1.52f, 0.0f}},
    {{"steel", "metal"}, {{0.56f, 0.57f, 0.58f}, 0.35f, 0.9f, 2.5f, 0.0f}},
    {{"aluminum", "aluminium"}, {{0.91f, 0.92f, 0.92f}, 0.3f, 0.95f, 1.44f, 0.0f}},
    {{"wood", "timber"}, {{0.5f, 0.35f, 0.2f}, 0.7f, 0.0f, 1.5f, 0.0f}},
    {{"wood_painted", "painted_wood"}, {{0.9f, 0.9f, 0.88f}, 0.5f, 0.0f, 1.5f, 0.0f}},
    {{"stucco", "render", "plaster"}, {{0.88f, 0.86f, 0.82f}, 0.65f, 0.0f, 1.5f, 0.0f}},
    {{"stone", "limestone"}, {{0.65f, 0.6f, 0.5f}, 0.6f, 0.0f, 1.5f, 0.0f}},
    {{"sandstone"}, {{0.76f, 0.65f, 0.45f}, 0.7f, 0.0f, 1.5f, 0.0f}},
    {{"granite"}, {{0.35f, 0.33f, 0.32f}, 0.4f, 0.0f, 1.5f, 0.0f}},
    {{"marble"}, {{0.92f, 0.9f, 0.88f}, 0.25f, 0.0f, 1.5f, 0.0f}},
    {{"tiles", "roof_tiles", "terracotta"}, {{0.6f, 0.3f, 0.15f}, 0.7f, 0.0f, 1.5f, 0.0f}},
    {{"roof_metal", "metal_roof"}, {{0.6f, 0.6f, 0.62f}, 0.4f, 0.7f, 2.0f, 0.0f}},
    {{"asphalt", "shingles"}, {{0.25f, 0.25f, 0.27f}, 0.9f, 0.0f, 1.5f, 0.0f}},
    {{"slate"}, {{0.3f, 0.32f, 0.35f}, 0.5f, 0.0f, 1.5f, 0.0f}},
};

struct NamedColour {
    std::initializer_list<std::string_view> names;
    std::array<float, 3> albedo;
};

const NamedColour kColours[] = {
    {{"red"}, {1.0f, 0.0f, 0.0f}},      {{"tan"}, {0.82f, 0.71f, 0.55f}},  {{"blue"}, {0.0f, 0.0f, 1.0f}},
    {{"gray", "grey"}, {0.5f, 0.5f, 0.5f}}, {{"pink"}, {1.0f, 0.75f, 0.8f}}, {{"white"}, {1.0f, 1.0f, 1.0f}},
    {{"black"}, {0.0f, 0.0f, 0.0f}},    {{"green"}, {0.0f, 0.5f, 0.0f}},   {{"brown"}, {0.6f, 0.3f, 0.1f}},
    {{"beige"}, {0.96f, 0.96f, 0.86f}}, {{"cream"}, {1.0f, 0.99f, 0.82f}}, {{"yellow"}, {1.0f, 1.0f, 0.0f}},
    {{"orange"}, {1.0f, 0.65f, 0.0f}},
};

struct BuildingPreset {
    std::initializer_list<std::string_view> buildings;
    // Has to be one of the names in kPresets; any other text would silently yield the default
    // material.
    std::string_view preset;
};

const BuildingPreset kBuildingPresets[] = {
    {{"house", "detached", "semidetached_house", "residential", "terrace"}, "brick"},
    {{"barn", "farm", "shed", "cabin"}, "wood"},
    {{"office", "retail", "hotel", "commercial", "skyscraper"}, "glass"},
    {{"hangar", "warehouse", "industrial", "apartments"}, "concrete"},
    {{"church", "castle", "palace", "public", "civic", "monument", "cathedral", "government"}, "stone"},
};

bool listed(std::initializer_list<std::string_view> names, std::string_view value) {
    for (std::string_view name : names)
        if (name == value) return true;
    return false;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;  // the text is lower-cased already
}

// The sRGB decoding curve from 0..255 to 0..1: 10 falls on the straight part near black and gives
// about 0.003, 128 gives about 0.216, 255 gives 1.
float srgb_to_linear(int channel) {
    const double v = channel / 255.0;
    return static_cast<float>(v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
}

// A colour name, #rgb or #rrggbb (lower case), or nothing.
std::optional<std::array<float, 3>> facade_colour(const std::string& colour) {
    for (const NamedColour& named : kColours)
        if (listed(named.names, colour)) return named.albedo;
    // The length is settled here so that the indexing below stays inside the text: four characters
    // for #rgb, seven for #rrggbb.
    if (colour.empty() || colour[0] != '#' || (colour.size() != 4 && colour.size() != 7)) return std::nullopt;
    std::array<float, 3> albedo{};
    const bool short_form = colour.size() == 4;
    for (std::size_t c = 0; c < 3; ++c) {
        int value = 0;
        if (short_form) {
            const int d = hex_digit(colour[1 + c]);
            if (d < 0) return std::nullopt;
            // Doubles the digit, as the short form means: 8 becomes 8 * 16 + 8 = 136, and f
            // becomes 255.
            value = d * 17;
        } else {
            // Channel c starts at character 1 + 2c: in #a05020 green reads 5 and 0, giving 80.
            const int hi = hex_digit(colour[1 + 2 * c]), lo = hex_digit(colour[2 + 2 * c]);
            if (hi < 0 || lo < 0) return std::nullopt;
            value = hi * 16 + lo;
        }
        albedo[c] = srgb_to_linear(value);
    }
    return albedo;
}

}  // namespace

BuildingMaterial material_from_name(std::string_view name) {
    const std::string key = ascii_lower(trim_ascii_space(name));
    for (const NamedMaterial& preset : kPresets)
        if (listed(preset.names, key)) return preset.material;
    return {};
}

BuildingMaterial material_from_tags(const TagMap& tags) {
    if (tags.empty()) return {};
    // The first of these keys present decides, even if its value is not in kPresets: the default
    // is then returned, and neither colour nor building type is looked at.
    for (const char* key : {"building:material", "building:facade:material", "material"})
        if (const auto found = tags.find(key); found != tags.end()) return material_from_name(found->second);
    auto colour = tags.find("building:colour");
    // This spelling is consulted only when the other one is absent.
    if (colour == tags.end()) colour = tags.find("building:color");
    if (colour != tags.end()) {
        // Text that is no known colour falls through to the building type: mauve on a barn gives
        // the wood preset.
        if (const auto albedo = facade_colour(ascii_lower(trim_ascii_space(colour->second)))) {
            BuildingMaterial material;
            material.albedo = *albedo;
            return material;
        }
    }
    if (const auto building = tags.find("building"); building != tags.end()) {
        const std::string type = ascii_lower(building->second);
        for (const BuildingPreset& entry : kBuildingPresets)
            if (listed(entry.buildings, type)) return material_from_name(entry.preset);
    }
    return {};
}

}  // namespace qv::mesh::buildings
