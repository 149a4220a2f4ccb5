// How a scene-review preset object is read. Every quantity names its keys in
// order of precedence: the first key that is present and holds the wanted
// kind of value supplies it, and a key holding any other kind is passed over
// as if it were absent, so that one mistyped key never hides a good alias
// behind it. Reading never fails; a quantity no key supplies is absent.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/json/json_value.hpp"

namespace qv::viewer::scene_review {

using Keys = std::initializer_list<std::string_view>;

// The value of the object's member with the name: the last one when the
// name is repeated, as a generic reading of the object keeps it. None when
// there is no such member or no object (a null pointer or another kind).
const foundation::json::Value* find_member(const foundation::json::Value* object, std::string_view name);
// The member when it holds an object, else none.
const foundation::json::Value* object_member(const foundation::json::Value* object, std::string_view name);

// A JSON number of any form, converted through a double to the nearest float.
std::optional<float> number_value(const foundation::json::Value& value);
// A non-negative JSON integer, its low 32 bits; a negative integer or a
// number with a fraction or exponent is not one.
std::optional<std::uint32_t> count_value(const foundation::json::Value& value);
// An array of exactly N JSON numbers, each as number_value.
template <std::size_t N>
std::optional<std::array<float, N>> numbers_value(const foundation::json::Value& value) {
    if (value.kind != foundation::json::Kind::Array || value.elements.size() != N) return std::nullopt;
    std::array<float, N> out{};
    for (std::size_t i = 0; i < N; ++i) {
        const auto number = number_value(value.elements[i]);
        if (!number) return std::nullopt;
        out[i] = *number;
    }
    return out;
}

// The first key supplying a value of the kind.
std::optional<float> first_number(const foundation::json::Value* object, Keys keys);
std::optional<std::uint32_t> first_count(const foundation::json::Value* object, Keys keys);
std::optional<bool> first_flag(const foundation::json::Value* object, Keys keys);
// An owned copy of the string.
std::optional<std::string> first_string(const foundation::json::Value* object, Keys keys);
std::optional<std::array<float, 3>> first_array3(const foundation::json::Value* object, Keys keys);
std::optional<std::array<float, 4>> first_array4(const foundation::json::Value* object, Keys keys);

}  // namespace qv::viewer::scene_review
