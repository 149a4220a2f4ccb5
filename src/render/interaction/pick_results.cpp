/*
 * Builds the one-line debug texts of the pick and terrain query records and looks up an attribute
 * by key. Each text is put together afresh from the record and shows only some of its fields; the
 * two terrain records share one helper for their common part.
 */
#include "render/interaction/pick_results.hpp"

#include "foundation/util/debug_text.hpp"
#include "foundation/util/number_text.hpp"

namespace qv::render::interaction {

namespace {

// "elevation=1.00, slope=2.0°, aspect=3.0°)" shared by the two terrain reprs.
std::string terrain_fields(float elevation, float slope, float aspect) {
    // The closing parenthesis is part of this text, so a caller adds only the type name and the
    // opening one.
    return "elevation=" + foundation::util::fixed_number(elevation, 2) + ", slope=" + foundation::util::fixed_number(slope, 1) +
           "\u00B0, aspect=" + foundation::util::fixed_number(aspect, 1) + "\u00B0)";
}

}  // namespace

std::string PickResult::repr() const {
    const std::string layer = layer_name ? "Some(" + foundation::util::debug_quote(*layer_name) + ")" : "None";
    return "PickResult(feature_id=" + std::to_string(feature_id) + ", screen=(" + std::to_string(screen_x) + ", " +
           std::to_string(screen_y) + "), layer=" + layer + ")";
}

std::optional<std::string> RichPickResult::attribute(const std::string& key) const {
    // find leaves the map untouched when the key is missing, and an attribute with empty text
    // still counts as present.
    const auto found = attributes.find(key);
    if (found == attributes.end()) return std::nullopt;
    return found->second;
}

std::string RichPickResult::repr() const {
    return "RichPickResult(feature_id=" + std::to_string(feature_id) + ", layer='" + layer_name + "', pos=(" +
           foundation::util::debug_number(world_pos[0]) + ", " + foundation::util::debug_number(world_pos[1]) + ", " +
           foundation::util::debug_number(world_pos[2]) + "))";
}

std::string TerrainQueryResult::repr() const {
    return "TerrainQueryResult(" + terrain_fields(elevation, slope, aspect);
}

std::string HeightfieldHit::repr() const { return "HeightfieldHit(" + terrain_fields(elevation, slope, aspect); }

}  // namespace qv::render::interaction
