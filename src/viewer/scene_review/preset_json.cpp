/*
 * Looks up preset values by a list of alternative keys. The typed first_ functions each hand a
 * converter to first_of, which finds members through find_member and stops at the first one the
 * converter accepts. A converter returns an empty optional for the wrong kind of value, and that
 * is what sends the search on to the next key.
 */
#include "viewer/scene_review/preset_json.hpp"

#include "viewer/ipc_records/record_decoding.hpp"

namespace qv::viewer::scene_review {

namespace {

// The test is on the optional, not on the value inside, so a false or a 0 that was found ends the
// search. With "hdr_rotate_deg" holding a string and "hdr_rotate" holding 45, the result is 45.
template <class Read>
auto first_of(const foundation::json::Value* object, Keys keys, Read read) -> decltype(read(*object)) {
    for (const std::string_view key : keys)
        if (const foundation::json::Value* value = find_member(object, key))
            if (auto read_value = read(*value)) return read_value;
    return std::nullopt;
}

}  // namespace

// Scans to the end without stopping at a match, which is how a repeated name yields its last
// value. The returned pointer refers into the object, so it must not outlive it.
const foundation::json::Value* find_member(const foundation::json::Value* object, std::string_view name) {
    if (!object || object->kind != foundation::json::Kind::Object) return nullptr;
    const foundation::json::Value* found = nullptr;
    for (std::size_t i = 0; i < object->names.size() && i < object->elements.size(); ++i)
        if (object->names[i] == name) found = &object->elements[i];
    return found;
}

const foundation::json::Value* object_member(const foundation::json::Value* object, std::string_view name) {
    const foundation::json::Value* value = find_member(object, name);
    return value && value->kind == foundation::json::Kind::Object ? value : nullptr;
}

std::optional<float> number_value(const foundation::json::Value& value) {
    if (!value.is_number()) return std::nullopt;
    return ipc_records::nearest_float(value.as_double());
}

std::optional<std::uint32_t> count_value(const foundation::json::Value& value) {
    // The cast keeps the value modulo 2^32: 4294967297 reads as 1.
    if (value.kind == foundation::json::Kind::Unsigned) return static_cast<std::uint32_t>(value.unsigned_integer);
    // "-0" is an integer but no negative one.
    if (value.kind == foundation::json::Kind::Signed && value.signed_integer == 0) return 0u;
    return std::nullopt;
}

std::optional<float> first_number(const foundation::json::Value* object, Keys keys) {
    return first_of(object, keys, number_value);
}

std::optional<std::uint32_t> first_count(const foundation::json::Value* object, Keys keys) {
    return first_of(object, keys, count_value);
}

// Nothing is converted to a flag: a 1 or the string "true" is passed over.
std::optional<bool> first_flag(const foundation::json::Value* object, Keys keys) {
    return first_of(object, keys, [](const foundation::json::Value& v) -> std::optional<bool> {
        if (v.kind != foundation::json::Kind::Boolean) return std::nullopt;
        return v.boolean;
    });
}

std::optional<std::string> first_string(const foundation::json::Value* object, Keys keys) {
    return first_of(object, keys, [](const foundation::json::Value& v) -> std::optional<std::string> {
        if (v.kind != foundation::json::Kind::String) return std::nullopt;
        return v.string;
    });
}

// One element that is no number rejects the whole array, and the next key is tried.
std::optional<std::array<float, 3>> first_array3(const foundation::json::Value* object, Keys keys) {
    return first_of(object, keys, numbers_value<3>);
}

std::optional<std::array<float, 4>> first_array4(const foundation::json::Value* object, Keys keys) {
    return first_of(object, keys, numbers_value<4>);
}

}  // namespace qv::viewer::scene_review
