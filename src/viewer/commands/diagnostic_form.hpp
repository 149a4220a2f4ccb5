// The diagnostic form of commands and records, read by people in logs:
// texts quoted with escapes, optionals as None / Some(v), lists and arrays in
// brackets, floats in the shortest form that reads back (always with a
// decimal point), records in the named layout under their own name.
#pragma once

#include <array>
#include <concepts>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "foundation/util/debug_text.hpp"
#include "foundation/util/number_text.hpp"
#include "mesh/triangle_mesh/triangle_mesh.hpp"
#include "terrain/scatter/batch_config.hpp"
#include "viewer/commands/field_layout.hpp"
#include "viewer/commands/gi_viz_mode.hpp"
#include "viewer/commands/scene_review_records.hpp"

namespace qv::viewer::commands::diagnostic {

// A type that carries its own name and layout. each_field is not tested here, so a type with
// fields but without that method fails to compile inside append_described instead.
template <class T>
concept Described = requires(const T& value) {
    { T::kName } -> std::convertible_to<std::string_view>;
    { T::kLayout } -> std::convertible_to<commands::FieldLayout>;
};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
// Boxed has the same bool test and dereference as std::optional, so a record on the heap reads as
// None or Some(...) too.
template <class T>
struct IsOptional<commands::Boxed<T>> : std::true_type {};

// Vectors and fixed arrays share one bracketed form; other containers need a specialisation here
// to be accepted.
template <class T>
struct IsSequence : std::false_type {};
template <class T>
struct IsSequence<std::vector<T>> : std::true_type {};
template <class T, std::size_t N>
struct IsSequence<std::array<T, N>> : std::true_type {};

// Declared ahead because append_described and append call each other. Without it, the call for a
// plain float field would find no append, as argument-dependent lookup does not help built-in
// types.
template <class T>
void append(std::string& out, const T& value);

// Writes the name, then the fields in the order each_field visits them, sending each back through
// append so that nested records unfold. Fields 1 and true give "Name(1, true)" or "Name { a: 1, b:
// true }".
template <class T>
void append_described(std::string& out, const T& value) {
    out += T::kName;
    if constexpr (T::kLayout == commands::FieldLayout::Unit) {
        return;
    } else if constexpr (T::kLayout == commands::FieldLayout::Positional) {
        out += '(';
        bool first = true;
        value.each_field([&](std::string_view, const auto& field) {
            // The separator goes before each field but the first, so no count of fields is needed.
            if (!first) out += ", ";
            first = false;
            append(out, field);
        });
        out += ')';
    } else {
        out += " { ";
        bool first = true;
        value.each_field([&](std::string_view name, const auto& field) {
            if (!first) out += ", ";
            first = false;
            out += name;
            out += ": ";
            append(out, field);
        });
        out += " }";
    }
}

// Picks the form from the static type alone, and the order of the branches matters: bool is also
// an integral type, so it must be tested before the integers or it would print as 1 or 0. Text is
// added to the end of out, and what is already there stays.
template <class T>
void append(std::string& out, const T& value) {
    if constexpr (std::is_same_v<T, std::string>) {
        out += foundation::util::debug_quote(value);
    } else if constexpr (std::is_same_v<T, bool>) {
        out += value ? "true" : "false";
    } else if constexpr (std::is_floating_point_v<T>) {
        out += foundation::util::debug_number(value);
    } else if constexpr (std::is_integral_v<T>) {
        // Widened according to signedness so the value survives: an unsigned 4294967295 prints as
        // that and not as -1.
        out += std::to_string(static_cast<std::conditional_t<std::is_signed_v<T>, long long, unsigned long long>>(value));
    } else if constexpr (std::is_same_v<T, commands::GiVizMode>) {
        out += commands::gi_viz_mode_name(value);
    } else if constexpr (std::is_same_v<T, commands::JsonObjectText>) {
        // Already JSON text, so it goes in as it stands, without quotes or escapes.
        out += value.text;
    } else if constexpr (std::is_same_v<T, qv::terrain::scatter::ScatterWindSettingsNative> ||
                         std::is_same_v<T, qv::terrain::scatter::HlodConfig>) {
        out += value.debug_text();
    } else if constexpr (std::is_same_v<T, mesh::TriangleMesh>) {
        // Spelled out in the shape of a Named record; a member added to the mesh shows up only if
        // it is added here.
        out += "TriangleMesh { positions: ";
        append(out, value.positions);
        out += ", normals: ";
        append(out, value.normals);
        out += ", uvs: ";
        append(out, value.uvs);
        out += ", tangents: ";
        append(out, value.tangents);
        out += ", indices: ";
        append(out, value.indices);
        out += " }";
    } else if constexpr (IsOptional<T>::value) {
        // Tested before dereferencing, as an empty optional or Boxed has no value to read.
        if (!value) {
            out += "None";
        } else {
            out += "Some(";
            append(out, *value);
            out += ')';
        }
    } else if constexpr (IsSequence<T>::value) {
        out += '[';
        bool first = true;
        for (const auto& element : value) {
            if (!first) out += ", ";
            first = false;
            append(out, element);
        }
        out += ']';
    } else {
        // Reached only by types that no branch above takes; a type needing its own text must get
        // its branch before this one.
        static_assert(Described<T>, "no diagnostic form for this type");
        append_described(out, value);
    }
}

// One record or command, on its own.
template <class T>
std::string text(const T& value) {
    std::string out;
    append(out, value);
    return out;
}

}  // namespace qv::viewer::commands::diagnostic
