/*
 * Picks a roof shape from a building's tags, the explicit ones before the guess.
 * infer_roof_type_from_json flattens the properties into a TagMap and passes the first shape tag
 * it finds to roof_from_shape; without one, the building tag goes to roof_from_building, which may
 * consult further tags. Whatever is not recognised ends in Flat, so there is no error result. Both
 * lookups compare exactly against lower-case names, so their callers must lower-case the text
 * first.
 */
#include "mesh/buildings/roof_inference.hpp"

#include <array>
#include <string>
#include <utility>

#include "mesh/buildings/tag_map.hpp"
#include "mesh/buildings/tag_text.hpp"

namespace qv::mesh::buildings {
namespace {

// Several spellings may share a type, as "lean_to" and "lean-to" do. The array's length is written
// out, so adding a spelling means raising the 12 as well.
RoofType roof_from_shape(const std::string& shape) {
    static constexpr std::array<std::pair<std::string_view, RoofType>, 12> kShapes{{
        {"flat", RoofType::Flat},         {"gabled", RoofType::Gabled},   {"hipped", RoofType::Hipped},
        {"pyramidal", RoofType::Pyramidal}, {"dome", RoofType::Dome},     {"mansard", RoofType::Mansard},
        {"shed", RoofType::Shed},         {"lean_to", RoofType::Shed},    {"lean-to", RoofType::Shed},
        {"gambrel", RoofType::Gambrel},   {"onion", RoofType::Onion},     {"skillion", RoofType::Skillion},
    }};
    for (const auto& [name, type] : kShapes)
        if (name == shape) return type;
    return RoofType::Flat;
}

bool one_of(const std::string& value, std::initializer_list<std::string_view> names) {
    for (std::string_view name : names)
        if (value == name) return true;
    return false;
}

RoofType roof_from_building(const std::string& building, const TagMap& tags) {
    if (one_of(building, {"house", "detached", "semidetached_house", "residential", "terrace", "bungalow", "cabin",
                          "farm", "barn"}))
        return RoofType::Gabled;
    if (one_of(building, {"apartments", "dormitory", "hotel", "temple", "shrine"})) return RoofType::Hipped;
    if (one_of(building, {"shed", "carport", "greenhouse"})) return RoofType::Shed;
    if (one_of(building, {"church", "chapel", "cathedral", "mosque"})) {
        const auto religion = tags.find("religion");
        const auto denomination = tags.find("denomination");
        // Onion needs both tags: religion exactly "christian" and a denomination containing
        // "orthodox", so "greek_orthodox" qualifies. Both values are compared as given, without
        // lower-casing. With either tag absent the result is Gabled.
        const bool orthodox = religion != tags.end() && religion->second == "christian" &&
                              denomination != tags.end() && denomination->second.find("orthodox") != std::string::npos;
        return orthodox ? RoofType::Onion : RoofType::Gabled;
    }
    return RoofType::Flat;
}

}  // namespace

std::string_view roof_type_name(RoofType type) {
    // Without a default case, compilers can warn when a new enumerator has no name here; the
    // return after the switch covers values outside the enumeration.
    switch (type) {
        case RoofType::Flat: return "flat";
        case RoofType::Gabled: return "gabled";
        case RoofType::Hipped: return "hipped";
        case RoofType::Pyramidal: return "pyramidal";
        case RoofType::Dome: return "dome";
        case RoofType::Mansard: return "mansard";
        case RoofType::Shed: return "shed";
        case RoofType::Gambrel: return "gambrel";
        case RoofType::Onion: return "onion";
        case RoofType::Skillion: return "skillion";
    }
    return "flat";
}

RoofType infer_roof_type_from_json(const foundation::json::Value* properties) {
    if (properties == nullptr || properties->kind != foundation::json::Kind::Object) return RoofType::Flat;
    const TagMap tags = tag_map_from_json(*properties);
    // The order of the keys is their precedence, and a key that is found ends the search:
    // "roof:shape" = "unknown" on a house gives Flat, not Gabled. A key whose value is JSON null
    // never enters the map, so the next key gets its turn.
    for (const char* key : {"building:roof:shape", "roof:shape", "roof_shape"})
        if (const auto shape = tags.find(key); shape != tags.end())
            return roof_from_shape(ascii_lower(trim_ascii_space(shape->second)));
    if (const auto building = tags.find("building"); building != tags.end())
        return roof_from_building(ascii_lower(building->second), tags);
    return RoofType::Flat;
}

}  // namespace qv::mesh::buildings
