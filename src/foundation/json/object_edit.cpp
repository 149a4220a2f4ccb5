/*
 * Builds values by setting a kind and the field that goes with it, and edits objects held as two
 * parallel lists, names and elements. Lookups share one backward scan; setting a name erases its
 * repeats and then appends. The pointers and references handed out point into the element list, so
 * a later insertion or erasure in the same object can invalidate them.
 */
#include "foundation/json/object_edit.hpp"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace qv::json {

namespace {

Value of_kind(Kind kind) {
    Value value;
    value.kind = kind;
    return value;
}

// Index of the last member of that name, or the member count.
std::size_t last_index(const Value& object, std::string_view name) {
    if (object.kind != Kind::Object) return object.elements.size();
    // Only indices with both a name and an element are searched, so a hit is valid in either list.
    const std::size_t count = std::min(object.names.size(), object.elements.size());
    for (std::size_t i = count; i-- > 0;)
        if (object.names[i] == name) return i;
    return object.elements.size();
}

}  // namespace

Value make_object() { return of_kind(Kind::Object); }
Value make_array() { return of_kind(Kind::Array); }

Value make_string(std::string text) {
    Value value = of_kind(Kind::String);
    value.string = std::move(text);
    return value;
}

Value make_bool(bool flag) {
    Value value = of_kind(Kind::Boolean);
    value.boolean = flag;
    return value;
}

Value make_unsigned(std::uint64_t number) {
    Value value = of_kind(Kind::Unsigned);
    value.unsigned_integer = number;
    return value;
}

Value make_signed(std::int64_t number) {
    Value value = of_kind(Kind::Signed);
    value.signed_integer = number;
    return value;
}

Value make_double(double number) {
    Value value = of_kind(Kind::Float);
    value.number = number;
    return value;
}

const Value* find_member(const Value& object, std::string_view name) {
    const std::size_t i = last_index(object, name);
    return i < object.elements.size() ? &object.elements[i] : nullptr;
}

Value* find_member(Value& object, std::string_view name) {
    const std::size_t i = last_index(object, name);
    return i < object.elements.size() ? &object.elements[i] : nullptr;
}

Value& set_member(Value& object, std::string_view name, Value value) {
    // Erasing first also means a replaced member moves to the end: setting `a` in {a, b} leaves
    // {b, a}.
    erase_member(object, name);
    object.names.emplace_back(name);
    object.elements.push_back(std::move(value));
    return object.elements.back();
}

Value& member_or_insert(Value& object, std::string_view name, Value initial) {
    // Of a repeated name the last member is returned and the earlier ones stay; `initial` is then
    // dropped unused.
    if (Value* found = find_member(object, name)) return *found;
    return set_member(object, name, std::move(initial));
}

bool erase_member(Value& object, std::string_view name) {
    if (object.kind != Kind::Object) return false;
    bool erased = false;
    // Names and elements stay paired; a member without a name is kept.
    std::size_t out = 0;
    const std::size_t count = object.elements.size();
    for (std::size_t i = 0; i < count; ++i) {
        const bool match = i < object.names.size() && object.names[i] == name;
        if (match) {
            erased = true;
            continue;
        }
        // Survivors slide down over the gaps in one pass. Erasing `a` from b, a, c moves c from
        // index 2 to 1, and both lists then shrink to 2.
        if (out != i) {
            object.elements[out] = std::move(object.elements[i]);
            if (i < object.names.size()) object.names[out] = std::move(object.names[i]);
        }
        ++out;
    }
    object.elements.resize(out);
    if (object.names.size() > out) object.names.resize(out);
    return erased;
}

}  // namespace qv::json
