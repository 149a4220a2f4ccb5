/*
 * Decodes a parsed JSON tree into the tileset records by recursive descent. For a record, a field
 * table is handed to the shared record decoder, which calls back with a field's index and value;
 * the callback sends that value to the reader for its type. Readers write straight into the
 * caller's record and return a fault or nothing, and a fault travels up unchanged, except inside
 * bounding volumes, where it only means that one form did not match. Partly filled records are
 * possible after a fault, so the entry point returns either the complete document or the fault.
 */
#include "points/tiles3d/tileset_document.hpp"

#include <array>
#include <string_view>

#include "foundation/json/record_decoder.hpp"
#include "foundation/json/record_texts.hpp"

namespace qv::points::tiles3d {

namespace {

using foundation::json::FieldSpec;
using foundation::json::Kind;
using foundation::json::ParseError;
using foundation::json::Value;
using Fault = std::optional<ParseError>;

// A fixed-length list of numbers.
Fault read_numbers(const Value& value, double* out, std::size_t count) {
    namespace texts = foundation::json::texts;
    if (value.kind != Kind::Array) return foundation::json::invalid_type(value, texts::array_of_length(count));
    const std::size_t given = value.elements.size();
    // Length is settled before an element is read, so a list of the wrong length that also holds a
    // non-number is reported for its length. The expected-length wording differs between too short
    // and too long.
    if (given < count) return foundation::json::fault_at_end(value, texts::invalid_length(given, texts::array_of_length(count)));
    if (given > count)
        return foundation::json::fault_at_end(value, texts::invalid_length(given, texts::elements_in_sequence(count)));
    for (std::size_t i = 0; i < count; ++i) {
        // Numbers land in the output as they are read: a fault at index 3 leaves indexes 0 to 2
        // already overwritten.
        if (auto fault = foundation::json::read_f64(value.elements[i], out[i])) return fault;
    }
    return std::nullopt;
}

// Whether `value` holds one kind of volume: an object whose member of the
// kind's name (given once) is a list of exactly its count of numbers, or a
// one-element array holding that list.
bool read_volume_kind(const Value& value, std::string_view name, BoundingVolumeKind kind, BoundingVolume& out) {
    const std::size_t count = BoundingVolume::count_of(kind);
    const Value* list = nullptr;
    if (value.kind == Kind::Object) {
        for (std::size_t m = 0; m < value.elements.size(); ++m) {
            if (value.names[m] != name) continue;
            // A repeated member makes this kind fail to match instead of picking one of the two;
            // the caller then goes on to the next kind.
            if (list) return false;
            list = &value.elements[m];
        }
    } else if (value.kind == Kind::Array && value.elements.size() == 1) {
        // The array form carries no name, so the list's length alone decides the kind: [[x, y, z,
        // r]] fails as a box, which needs twelve numbers, and matches as a sphere, which needs
        // four.
        list = &value.elements[0];
    }
    if (!list) return false;
    // Filled in a local so that a failed attempt, which may have stored some numbers, leaves the
    // caller's volume untouched for the next kind.
    BoundingVolume volume;
    volume.kind = kind;
    // The precise fault is dropped here, since another kind may still match.
    if (read_numbers(*list, volume.values.data(), count)) return false;
    out = volume;
    return true;
}

Fault read_volume(const Value& value, BoundingVolume& out) {
    // The order decides when several kinds match: an object with a valid "box" and a valid
    // "region" is read as a box. With a malformed "box" beside a valid "sphere", the sphere is
    // taken.
    if (read_volume_kind(value, "box", BoundingVolumeKind::Box, out) ||
        read_volume_kind(value, "sphere", BoundingVolumeKind::Sphere, out) ||
        read_volume_kind(value, "region", BoundingVolumeKind::Region, out))
        return std::nullopt;
    return foundation::json::fault_at_end(value, "data did not match any variant of untagged enum BoundingVolume");
}

Fault read_optional_volume(const Value& value, std::optional<BoundingVolume>& out) {
    // Null leaves the optional as it was, so an explicit null reads like a missing member. The
    // other optional readers below follow the same rule.
    if (value.is_null()) return std::nullopt;
    return read_volume(value, out.emplace());
}

// The positions matter: the lookup below ties index 0 to Replace and index 1 to Add, and the whole
// list goes into the unknown-name fault.
constexpr std::array<std::string_view, 2> kRefineVariants{"REPLACE", "ADD"};

Fault refine_named(const Value& at, const std::string& name, TileRefine& out) {
    if (name == kRefineVariants[0]) out = TileRefine::Replace;
    else if (name == kRefineVariants[1]) out = TileRefine::Add;
    else return foundation::json::unknown_variant(at, name, kRefineVariants);
    return std::nullopt;
}

// The bare mode, or a one-member object naming it with a null value.
Fault read_refine(const Value& value, std::optional<TileRefine>& out) {
    if (value.is_null()) return std::nullopt;
    // Left unset because the paths that reach the final assignment have all gone through a
    // successful name lookup.
    TileRefine mode;
    if (value.kind == Kind::String) {
        if (auto fault = refine_named(value, value.string, mode)) return fault;
    } else if (value.kind == Kind::Object && value.elements.size() == 1) {
        // The name is judged before the value: {"ADD": null} is accepted, {"ADD": 1} faults on the
        // 1, and an unknown name faults on the name whatever its value.
        if (auto fault = refine_named(value.elements[0], value.names[0], mode)) return fault;
        if (!value.elements[0].is_null()) return foundation::json::invalid_type(value.elements[0], "unit variant");
    } else {
        return foundation::json::invalid_type(value, "enum TileRefine");
    }
    out = mode;
    return std::nullopt;
}

Fault read_optional_string(const Value& value, std::optional<std::string>& out) {
    if (value.is_null()) return std::nullopt;
    return foundation::json::read_string(value, out.emplace());
}

Fault read_optional_f64(const Value& value, std::optional<double>& out) {
    if (value.is_null()) return std::nullopt;
    return foundation::json::read_f64(value, out.emplace());
}

Fault read_optional_strings(const Value& value, std::optional<std::vector<std::string>>& out) {
    if (value.is_null()) return std::nullopt;
    if (value.kind != Kind::Array) return foundation::json::invalid_type(value, "a sequence");
    // Engaged before the loop, so an empty array gives a present but empty list, distinct from the
    // absent list that null gives.
    auto& list = out.emplace();
    list.reserve(value.elements.size());
    for (const Value& element : value.elements) {
        if (auto fault = foundation::json::read_string(element, list.emplace_back())) return fault;
    }
    return std::nullopt;
}

// The callback works by position in this table, here 0 for "uri"; reordering the entries means
// changing the index tests with them. The same holds for the other field tables.
constexpr std::array<FieldSpec, 2> kContentFields{{{"uri", true, false}, {"boundingVolume", false, false}}};

Fault read_content(const Value& value, std::optional<TileContent>& out) {
    if (value.is_null()) return std::nullopt;
    TileContent& content = out.emplace();
    return foundation::json::read_record(value, "TileContent", kContentFields, [&](std::size_t i, const Value& member) -> Fault {
        if (i == 0) return foundation::json::read_string(member, content.uri);
        return read_optional_volume(member, content.bounding_volume);
    });
}

Fault read_transform(const Value& value, std::optional<std::array<double, 16>>& out) {
    if (value.is_null()) return std::nullopt;
    // The sixteen numbers keep their file order, which 3D Tiles defines as column-major.
    return read_numbers(value, out.emplace().data(), 16);
}

constexpr std::array<FieldSpec, 7> kTileFields{{
    {"boundingVolume", true, false},
    {"geometricError", true, false},
    {"refine", false, true},
    {"content", false, false},
    {"children", false, true},
    {"transform", false, false},
    {"viewerRequestVolume", false, false},
}};

// Declared ahead because tiles and their child lists read each other. A level of the tree uses two
// levels of JSON nesting, the tile and its "children" array, so the parser's limit of 127 allows
// roughly sixty tile levels.
Fault read_tile(const Value& value, Tile& tile);

Fault read_children(const Value& value, std::vector<Tile>& out) {
    // Unlike the optional readers, this one has no null case of its own: a null that reaches it is
    // a fault.
    if (value.kind != Kind::Array) return foundation::json::invalid_type(value, "a sequence");
    // Sized once up front, so the references handed to the recursive calls stay valid while the
    // subtrees are filled.
    out.resize(value.elements.size());
    for (std::size_t i = 0; i < value.elements.size(); ++i) {
        if (auto fault = read_tile(value.elements[i], out[i])) return fault;
    }
    return std::nullopt;
}

// Recurses once per tile level; the parser's nesting limit bounds the depth.
Fault read_tile(const Value& value, Tile& tile) {
    return foundation::json::read_record(value, "Tile", kTileFields, [&](std::size_t i, const Value& member) -> Fault {
        switch (i) {
            case 0: return read_volume(member, tile.bounding_volume);
            case 1: return foundation::json::read_f32(member, tile.geometric_error);
            case 2: return read_refine(member, tile.refine);
            case 3: return read_content(member, tile.content);
            case 4: return read_children(member, tile.children);
            case 5: return read_transform(member, tile.transform);
            // Stands for index 6; a field appended to the table would also land here until it gets
            // its own case.
            default: return read_optional_volume(member, tile.viewer_request_volume);
        }
    });
}

constexpr std::array<FieldSpec, 2> kAssetFields{{{"version", true, false}, {"tilesetVersion", false, false}}};

Fault read_asset(const Value& value, TilesetAsset& asset) {
    return foundation::json::read_record(value, "TilesetAsset", kAssetFields, [&](std::size_t i, const Value& member) -> Fault {
        if (i == 0) return foundation::json::read_string(member, asset.version);
        return read_optional_string(member, asset.tileset_version);
    });
}

constexpr std::array<FieldSpec, 2> kPropertiesFields{{{"minimum", false, false}, {"maximum", false, false}}};

Fault read_property(const Value& value, TilesetProperties& property) {
    return foundation::json::read_record(value, "TilesetProperties", kPropertiesFields,
                             [&](std::size_t i, const Value& member) -> Fault {
                                 // The two bounds are independent and their order is not checked;
                                 // either may be absent.
                                 return read_optional_f64(member, i == 0 ? property.minimum : property.maximum);
                             });
}

// Keyed by free property names: a repeated name keeps its later value.
Fault read_properties(const Value& value, std::optional<std::map<std::string, TilesetProperties>>& out) {
    if (value.is_null()) return std::nullopt;
    if (value.kind != Kind::Object) return foundation::json::invalid_type(value, "a map");
    auto& properties = out.emplace();
    for (std::size_t m = 0; m < value.elements.size(); ++m) {
        // A fresh record per member means a repeated name replaces the whole entry, without
        // merging: "h" given first with minimum 1 and then with maximum 9 ends up with the maximum
        // alone. The earlier entry is still decoded, so a fault in it fails the document.
        TilesetProperties property;
        if (auto fault = read_property(value.elements[m], property)) return fault;
        properties.insert_or_assign(value.names[m], property);
    }
    return std::nullopt;
}

constexpr std::array<FieldSpec, 6> kTilesetFields{{
    {"asset", true, false},
    {"geometricError", true, false},
    {"root", true, false},
    {"properties", false, false},
    {"extensionsUsed", false, false},
    {"extensionsRequired", false, false},
}};

}  // namespace

// The records are filled by reference through the callback, and the caller receives them after the
// whole document has decoded without a fault. Coordinate ranges of regions are not judged at this
// stage.
Result<TilesetJson, ParseError> decode_tileset_document(const Value& document) {
    TilesetJson tileset;
    auto fault = foundation::json::read_record(document, "TilesetJson", kTilesetFields,
                                   [&](std::size_t i, const Value& member) -> Fault {
                                       switch (i) {
                                           case 0: return read_asset(member, tileset.asset);
                                           case 1: return foundation::json::read_f32(member, tileset.geometric_error);
                                           case 2: return read_tile(member, tileset.root);
                                           case 3: return read_properties(member, tileset.properties);
                                           case 4: return read_optional_strings(member, tileset.extensions_used);
                                           default: return read_optional_strings(member, tileset.extensions_required);
                                       }
                                   });
    if (fault) return unexpected(std::move(*fault));
    return tileset;
}

}  // namespace qv::points::tiles3d
