#include "text/msdf/atlas_metrics_writer.hpp"

#include <cstdint>
#include <unordered_map>
#include <utility>

namespace qv::text::msdf {

namespace {

foundation::json::Value unsigned_value(std::uint64_t v) {
    foundation::json::Value out;
    out.kind = foundation::json::Kind::Unsigned;
    out.unsigned_integer = v;
    return out;
}

foundation::json::Value float_value(double v) {
    foundation::json::Value out;
    out.kind = foundation::json::Kind::Float;
    out.number = v;
    return out;
}

foundation::json::Value string_value(std::string s) {
    foundation::json::Value out;
    out.kind = foundation::json::Kind::String;
    out.string = std::move(s);
    return out;
}

foundation::json::Value object_value() {
    foundation::json::Value out;
    out.kind = foundation::json::Kind::Object;
    return out;
}

void add_member(foundation::json::Value& object, std::string name, foundation::json::Value value) {
    object.names.push_back(std::move(name));
    object.elements.push_back(std::move(value));
}

// An object whose later member of a name takes the earlier one's place.
struct KeyedObject {
    foundation::json::Value object = object_value();
    std::unordered_map<std::string, std::size_t> index;

    void set(const std::string& name, foundation::json::Value value) {
        const auto [at, fresh] = index.try_emplace(name, object.elements.size());
        if (fresh) return add_member(object, name, std::move(value));
        object.elements[at->second] = std::move(value);
    }
};

foundation::json::Value glyph_record(const BakedGlyph& g) {
    foundation::json::Value record = object_value();
    add_member(record, "x", unsigned_value(g.x));
    add_member(record, "y", unsigned_value(g.y));
    add_member(record, "w", unsigned_value(g.w));
    add_member(record, "h", unsigned_value(g.h));
    add_member(record, "ox", float_value(g.ox));
    add_member(record, "oy", float_value(g.oy));
    add_member(record, "adv", float_value(g.advance));
    add_member(record, "font_index", unsigned_value(g.font_index));
    add_member(record, "glyph_id", unsigned_value(g.glyph_id));
    return record;
}

}  // namespace

std::string glyph_identity(const BakedGlyph& glyph) {
    return std::to_string(glyph.font_index) + ":" + std::to_string(glyph.glyph_id);
}

foundation::json::Value atlas_metrics_value(const BakedMsdfAtlas& atlas) {
    const std::uint64_t pixels = std::uint64_t{atlas.width} * atlas.height;
    foundation::json::Value metrics = object_value();
    add_member(metrics, "kind", string_value("msdf_font_atlas"));
    add_member(metrics, "font_size", float_value(atlas.font_size));
    add_member(metrics, "line_height", float_value(atlas.line_height));
    add_member(metrics, "baseline", float_value(atlas.baseline));
    add_member(metrics, "px_range", float_value(atlas.px_range));
    add_member(metrics, "padding", unsigned_value(atlas.padding));
    add_member(metrics, "channels", unsigned_value(3));
    add_member(metrics, "width", unsigned_value(atlas.width));
    add_member(metrics, "height", unsigned_value(atlas.height));
    add_member(metrics, "bake_ms", float_value(atlas.bake_ms));
    add_member(metrics, "byte_count", unsigned_value(pixels * 3));
    add_member(metrics, "sdf_byte_count", unsigned_value(pixels));
    KeyedObject by_codepoint, by_id, unicode_map;
    for (const BakedGlyph& g : atlas.glyphs) {
        const std::string identity = glyph_identity(g);
        by_id.set(identity, glyph_record(g));
        if (g.codepoint != 0) {
            const std::string key = std::to_string(g.codepoint);
            by_codepoint.set(key, glyph_record(g));
            unicode_map.set(key, string_value(identity));
        }
    }
    add_member(metrics, "glyphs", std::move(by_codepoint.object));
    add_member(metrics, "glyphs_by_id", std::move(by_id.object));
    add_member(metrics, "unicode_map", std::move(unicode_map.object));
    return metrics;
}

}  // namespace qv::text::msdf
