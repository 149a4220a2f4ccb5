// Reading the attributes of a Python terrain settings object: the reading
// modes (required, optional, optional-none, lenient), the conversions, the
// checked helpers whose messages come from the native settings library, and
// a table-driven reader for the many groups that never refuse a value.
//
// Conversions throw the interpreter's (or the binding layer's) exception; a
// required read lets it pass, a lenient read discards it and keeps the
// default. No Python error is left pending either way.
#pragma once

#include <pybind11/pybind11.h>

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "py/arguments.hpp"
#include "py/exceptions.hpp"
#include "terrain/params/value_checks.hpp"

namespace qv::py::terrain {

namespace pyb = pybind11;
using qv::terrain::params::F32Pair;
using foundation::math::Vec3;

// The attribute; whatever reading it raises (AttributeError for a missing
// one) passes unchanged.
pyb::object read_required(const pyb::handle& object, const char* name);
// The attribute, or nothing when reading it raises (the error is dropped).
std::optional<pyb::object> read_optional(const pyb::handle& object, const char* name);
// As read_optional, and None is nothing too.
std::optional<pyb::object> read_optional_none(const pyb::handle& object, const char* name);
// The attribute, or nothing when it is missing (AttributeError); any other
// error raised while reading passes unchanged.
std::optional<pyb::object> read_if_present(const pyb::handle& object, const char* name);

// Raises an engine refusal as the ValueError with its bare message (other
// kinds as their own exceptions).
template <class T>
T checked(Result<T>&& result) {
    return unwrap(std::move(result), ErrorText::Bare);
}
inline void checked(Result<void>&& result) { unwrap(std::move(result), ErrorText::Bare); }
[[noreturn]] inline void refuse(const Error& error) { raise(error, ErrorText::Bare); }

// The checked helpers of the settings: ValueErrors with the native messages.
float to_finite_f32(const pyb::handle& value, const char* name);
foundation::math::Vec3 list_to_vec3(const pyb::handle& value, const char* name);
F32Pair tuple_to_f32_pair(const pyb::handle& value, const char* name);
// None is no layer; otherwise a sequence (not a text) of OverlayLayer
// instances, kept in order.
std::vector<pyb::object> extract_overlays(const pyb::handle& value);
// A non-empty text attribute, or nothing; fails only for a text with a
// null character (ValueError).
std::optional<std::string> optional_path(const pyb::handle& object, const char* name);

// Runs a conversion and reports whether it succeeded; the value's refusal
// (a wrong type or value, a missing attribute) is dropped, any other error
// (a KeyboardInterrupt taken meanwhile) raised.
bool lenient_try(const std::function<void()>& convert);

// One field of a group read in the lenient mode: a missing, None or
// unconvertible value leaves the record's default in place.
template <class R>
struct LenientField {
    const char* name;
    std::function<void(R&, const pyb::handle&)> store;  // converts first, stores only on success
};

template <class R>
LenientField<R> lenient_f32(const char* name, float R::*member) {
    return {name, [member](R& r, const pyb::handle& v) { r.*member = interpreter_f32(v); }};
}
template <class R>
LenientField<R> lenient_u32(const char* name, std::uint32_t R::*member) {
    return {name, [member, name](R& r, const pyb::handle& v) { r.*member = u32_index_argument(v, name); }};
}
template <class R>
LenientField<R> lenient_bool(const char* name, bool R::*member) {
    return {name, [member, name](R& r, const pyb::handle& v) { r.*member = bool_argument(v, name); }};
}
template <class R>
LenientField<R> lenient_text(const char* name, std::string R::*member) {
    return {name, [member, name](R& r, const pyb::handle& v) { r.*member = text_argument(v, name); }};
}
// An optional text that is none for anything but a str.
template <class R>
LenientField<R> lenient_optional_text(const char* name, std::optional<std::string> R::*member) {
    return {name, [member, name](R& r, const pyb::handle& v) { r.*member = text_argument(v, name); }};
}
// A text mapped to a keyword member by the native mapping.
template <class R, class E>
LenientField<R> lenient_keyword(const char* name, E R::*member, E (*from_text)(std::string_view)) {
    return {name, [member, name, from_text](R& r, const pyb::handle& v) { r.*member = from_text(text_argument(v, name)); }};
}
// A colour or RGBA filled position by position from a sequence of floats,
// the record's default completing it.
template <class R, std::size_t N>
LenientField<R> lenient_components(const char* name, std::array<float, N> R::*member) {
    return {name, [member, name](R& r, const pyb::handle& v) {
                const std::vector<float> items = interpreter_f32_list(v, name);
                r.*member = qv::terrain::params::fill_components<N>(items, r.*member);
            }};
}
// The same for a colour or vector held as the math library's vector.
template <class R, template <class> class V>
LenientField<R> lenient_components(const char* name, V<float> R::*member) {
    return {name, [member, name](R& r, const pyb::handle& v) {
                const std::vector<float> items = interpreter_f32_list(v, name);
                r.*member = foundation::math::from_array(qv::terrain::params::fill_components<sizeof(V<float>) / sizeof(float)>(
                    items, r.*member));
            }};
}

// Reads each field of `section` in the given order into `record`.
template <class R>
void read_lenient_fields(const pyb::handle& section, R& record, std::initializer_list<LenientField<R>> fields) {
    for (const LenientField<R>& field : fields) {
        const auto value = read_optional_none(section, field.name);
        if (!value) continue;
        lenient_try([&] { field.store(record, *value); });
    }
}

// The section `name` of the settings object read in the lenient mode, with
// every field of the table; a missing or None section gives the defaults.
template <class R>
R read_lenient_section(const pyb::handle& params, const char* name, std::initializer_list<LenientField<R>> fields) {
    R record{};
    const auto section = read_optional_none(params, name);
    if (section) read_lenient_fields(*section, record, fields);
    return record;
}

}  // namespace qv::py::terrain
