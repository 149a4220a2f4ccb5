// What the text bindings share: the Python ShapedText (its payload, its
// type, making one and reading one back from an argument), font-chain
// arguments and loading through the font cache, and font errors raised as
// ValueErrors carrying their diagnostic record.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "py/arguments.hpp"
#include "text/font/font_collection.hpp"
#include "text/font/font_error.hpp"
#include "text/shaping/shaped_text.hpp"

namespace qv::py::text {

struct PyShapedText {
    std::shared_ptr<const qv::text::shaping::ShapedText> shaped;
};

// ShapedText is a plain CPython type whose object holds its PyShapedText
// inline: a label's text_shape call makes and frees one, and a pybind11
// class instance (a separate payload allocation, the registered-instance
// map's insert and erase) cost about a fifth of a short call. Its methods
// and properties are pybind11 functions attached to it, so their
// signatures and documentation come out as for any other binding.
//
// The type, without members, named `module_name`.ShapedText; made once.
pyb::object new_shaped_text_type(const std::string& module_name);
// A new ShapedText holding `shaped` (throws error_already_set when out of
// memory); needs the interpreter lock.
pyb::object make_shaped_text(std::shared_ptr<const qv::text::shaping::ShapedText> shaped);
// The payload of `value`, or null when it is not a ShapedText.
const PyShapedText* shaped_text_payload(const pyb::handle& value);
// The payload of `value`, or a TypeError "<name> must be ShapedText, not …".
const PyShapedText& shaped_text_argument(const pyb::handle& value, const char* name);

[[noreturn]] void raise_with_diagnostic(const std::string& message, const pyb::dict& record);
pyb::dict font_error_diagnostic(const qv::text::font::TextError& error);
std::shared_ptr<const qv::text::font::FontCollection> load_fonts(const std::vector<std::string>& paths);
std::shared_ptr<const qv::text::font::FontCollection> load_fonts(std::span<const std::string_view> paths);
std::vector<std::string> font_chain_argument(const pyb::handle& value);

}  // namespace qv::py::text

namespace pybind11::detail {

// `const PyShapedText&` as a bound function's parameter (a method's self):
// anything but a ShapedText does not match, so pybind11 reports the call's
// arguments as incompatible, naming the type as it names a class's. No
// conversion to Python: only make_shaped_text makes one.
template <>
struct type_caster<qv::py::text::PyShapedText> {
    static constexpr auto name = const_name("_quarvex.ShapedText");
    template <typename>
    using cast_op_type = const qv::py::text::PyShapedText&;
    bool load(handle source, bool) {
        value = qv::py::text::shaped_text_payload(source);
        return value != nullptr;
    }
    operator const qv::py::text::PyShapedText&() const { return *value; }

private:
    const qv::py::text::PyShapedText* value = nullptr;
};

}  // namespace pybind11::detail
