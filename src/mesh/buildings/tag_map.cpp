#include "mesh/buildings/tag_map.hpp"

#include <cstddef>

#include "foundation/json/json_reader.hpp"
#include "foundation/json/json_writer.hpp"

namespace qv::mesh {

TagMap tag_map_from_json(const json::Value& object) {
    TagMap tags;
    if (object.kind != json::Kind::Object) return tags;
    for (std::size_t i = 0; i < object.elements.size() && i < object.names.size(); ++i) {
        const json::Value& value = object.elements[i];
        switch (value.kind) {
            case json::Kind::String: tags[object.names[i]] = value.string; break;
            case json::Kind::Boolean: tags[object.names[i]] = value.boolean ? "true" : "false"; break;
            case json::Kind::Signed:
            case json::Kind::Unsigned:
            case json::Kind::Float: tags[object.names[i]] = json::compact_text(value); break;
            default: tags.erase(object.names[i]); break;
        }
    }
    return tags;
}

const json::Value* json_member(const json::Value& object, const std::string& name) {
    if (object.kind != json::Kind::Object) return nullptr;
    const json::Value* found = nullptr;
    for (std::size_t i = 0; i < object.elements.size() && i < object.names.size(); ++i)
        if (object.names[i] == name) found = &object.elements[i];
    return found;
}

Result<json::Value> parse_tags_json(std::string_view text) {
    auto value = json::parse(text);
    if (!value) return unexpected(Error::invalid_argument("invalid JSON: " + value.error().text()));
    return std::move(value).value();
}

Result<TagMap> parse_string_tags(std::string_view text) {
    auto value = parse_tags_json(text);
    if (!value) return unexpected(std::move(value).error());
    const auto at = [](const json::Value& v) {
        return " at line " + std::to_string(v.line) + " column " + std::to_string(v.column);
    };
    if (value->kind != json::Kind::Object)
        return unexpected(Error::invalid_argument("invalid JSON: expected an object of tags" + at(*value)));
    TagMap tags;
    for (std::size_t i = 0; i < value->elements.size() && i < value->names.size(); ++i) {
        const json::Value& member = value->elements[i];
        if (member.kind != json::Kind::String)
            return unexpected(Error::invalid_argument("invalid JSON: tag '" + value->names[i] +
                                                      "' must have a string value" + at(member)));
        tags[value->names[i]] = member.string;
    }
    return tags;
}

}  // namespace qv::mesh
