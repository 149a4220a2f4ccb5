/*
 * Turns JSON objects into flat text maps and finds single members in them. tag_map_from_json is
 * lenient and converts or leaves out what is not text, while parse_string_tags refuses the whole
 * document at the first such member. Members are read from two parallel lists, elements and names,
 * by one index; where a name repeats, the later entry wins.
 */
#include "mesh/buildings/tag_map.hpp"

#include <cstddef>

#include "foundation/json/json_reader.hpp"
#include "foundation/json/json_writer.hpp"

namespace qv::mesh::buildings {

TagMap tag_map_from_json(const foundation::json::Value& object) {
    TagMap tags;
    if (object.kind != foundation::json::Kind::Object) return tags;
    for (std::size_t i = 0; i < object.elements.size() && i < object.names.size(); ++i) {
        const foundation::json::Value& value = object.elements[i];
        switch (value.kind) {
            case foundation::json::Kind::String: tags[object.names[i]] = value.string; break;
            case foundation::json::Kind::Boolean: tags[object.names[i]] = value.boolean ? "true" : "false"; break;
            case foundation::json::Kind::Signed:
            case foundation::json::Kind::Unsigned:
            case foundation::json::Kind::Float: tags[object.names[i]] = foundation::json::compact_text(value); break;
            // Erasing, rather than just skipping, keeps the last-value rule for kinds that are
            // left out: {"a": "x", "a": null} ends without "a" instead of keeping "x".
            default: tags.erase(object.names[i]); break;
        }
    }
    return tags;
}

// The result points into the object's own elements, so it is valid only while the object lives
// unchanged. The scan does not stop at a match, since a later repeat must replace it.
const foundation::json::Value* json_member(const foundation::json::Value& object, const std::string& name) {
    if (object.kind != foundation::json::Kind::Object) return nullptr;
    const foundation::json::Value* found = nullptr;
    for (std::size_t i = 0; i < object.elements.size() && i < object.names.size(); ++i)
        if (object.names[i] == name) found = &object.elements[i];
    return found;
}

Result<foundation::json::Value> parse_tags_json(std::string_view text) {
    auto value = foundation::json::parse(text);
    if (!value) return unexpected(Error::invalid_argument("invalid JSON: " + value.error().text()));
    return std::move(value).value();
}

Result<TagMap> parse_string_tags(std::string_view text) {
    auto value = parse_tags_json(text);
    if (!value) return unexpected(std::move(value).error());
    const auto at = [](const foundation::json::Value& v) {
        return " at line " + std::to_string(v.line) + " column " + std::to_string(v.column);
    };
    if (value->kind != foundation::json::Kind::Object)
        return unexpected(Error::invalid_argument("invalid JSON: expected an object of tags" + at(*value)));
    TagMap tags;
    for (std::size_t i = 0; i < value->elements.size() && i < value->names.size(); ++i) {
        const foundation::json::Value& member = value->elements[i];
        // Numbers are refused here too: {"height": 12} fails, whereas tag_map_from_json would give
        // "12". The error gives the position of the value, and the tags gathered so far are
        // dropped.
        if (member.kind != foundation::json::Kind::String)
            return unexpected(Error::invalid_argument("invalid JSON: tag '" + value->names[i] +
                                                      "' must have a string value" + at(member)));
        tags[value->names[i]] = member.string;
    }
    return tags;
}

}  // namespace qv::mesh::buildings
