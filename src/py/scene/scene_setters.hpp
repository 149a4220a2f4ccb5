// The Scene setters as a table: one row a method that changes the scene
// and returns None (a setter, or a switch without parameters), naming its
// parameters and the kind of value each takes, the prose of its docstring
// and the function that applies the converted values. The rows make the
// bindings, their docstrings ("name($self, params)" then the summary, Args
// when it takes any, Returns: None and Raises) and, through the parameter
// types below, the stub's annotations.
//
//     constexpr SceneSetter kWaterSetters[] = {
//         {"set_water_level", {{{"level"}}}, "Set the sheet's height.", "level: a float.", kRaises,
//          [](Scene& s, const SettingValues& v) { ... v.number(0) ... }},
//     };
//     add_setters<kWaterSetters>(cls);
//
// Every argument is converted by the shared helpers of py/arguments.hpp in
// the order of the parameters, before the row's function runs, so a wrong
// argument is refused by name before any family is looked up.
#pragma once

#include <pybind11/pybind11.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <utility>

#include "py/scene/scene_class.hpp"

namespace qv::py::scene {

// What a parameter takes, and so which helper converts it.
enum class SettingKind : std::uint8_t {
    Float,   // float_argument
    Double,  // double_argument
    Bool,    // bool_argument
    Text,    // text_argument
    U32,     // u32_argument
};

struct SettingParam {
    const char* name = nullptr;
    SettingKind kind = SettingKind::Float;
};

inline constexpr std::size_t kMaxSettingParams = 8;

// The converted arguments of one call, by position.
class SettingValues {
public:
    void convert(std::size_t index, const SettingParam& param, const pybind11::handle& value);

    float number(std::size_t index) const { return slots_[index].number; }
    double real(std::size_t index) const { return slots_[index].real; }
    bool flag(std::size_t index) const { return slots_[index].flag; }
    std::uint32_t whole(std::size_t index) const { return slots_[index].whole; }
    const std::string& text(std::size_t index) const { return slots_[index].text; }
    // Three floats from `first` on (a colour, a position).
    std::array<float, 3> number3(std::size_t first) const {
        return {number(first), number(first + 1), number(first + 2)};
    }

private:
    struct Slot {
        float number = 0.0F;
        double real = 0.0;
        bool flag = false;
        std::uint32_t whole = 0;
        std::string text;
    };
    std::array<Slot, kMaxSettingParams> slots_{};
};

using SettingApply = void (*)(qv::scene::Scene&, const SettingValues&);

struct SceneSetter {
    const char* name;
    std::array<SettingParam, kMaxSettingParams> params;
    const char* summary;  // the docstring's first paragraph
    const char* args;     // the Args lines, unindented, one a line; nullptr for none
    const char* raises;   // the Raises lines likewise; nullptr for none
    SettingApply apply;
};

constexpr std::size_t setting_param_count(const SceneSetter& row) {
    std::size_t n = 0;
    while (n < kMaxSettingParams && row.params[n].name != nullptr) ++n;
    return n;
}

// "name($self, a, b)\n--\n\n" and the prose sections of a row.
std::string setter_doc(const SceneSetter& row);

// An argument as the binding receives it, unconverted; its type names the
// kind for pybind11's signature (and so for the stub).
template <SettingKind Kind>
struct SettingArgument {
    pybind11::object value;
};

namespace detail {

template <const auto& Table, std::size_t Row, std::size_t... J>
void def_setter(SceneClass& cls, std::index_sequence<J...>) {
    constexpr const SceneSetter& row = Table[Row];
    cls.def(
        row.name,
        [](qv::scene::Scene& s, const SettingArgument<row.params[J].kind>&... args) {
            SettingValues values;
            (values.convert(J, row.params[J], args.value), ...);
            row.apply(s, values);
        },
        pybind11::arg(row.params[J].name)..., setter_doc(row).c_str());
}

template <const auto& Table, std::size_t... Row>
void def_setters(SceneClass& cls, std::index_sequence<Row...>) {
    (def_setter<Table, Row>(cls, std::make_index_sequence<setting_param_count(Table[Row])>{}), ...);
}

}  // namespace detail

// Defines every row of `Table` (a constexpr array of SceneSetter) on the class.
template <const auto& Table>
void add_setters(SceneClass& cls) {
    detail::def_setters<Table>(cls, std::make_index_sequence<std::size(Table)>{});
}

}  // namespace qv::py::scene

namespace pybind11::detail {

// Takes any object (the row's conversion refuses it by name, as every
// binding does) and names what the conversion accepts, in the stub's words.
template <qv::py::scene::SettingKind Kind>
struct type_caster<qv::py::scene::SettingArgument<Kind>> {
    static constexpr auto stub_name() {
        using qv::py::scene::SettingKind;
        if constexpr (Kind == SettingKind::Float || Kind == SettingKind::Double) {
            return const_name("typing.SupportsFloat");
        } else if constexpr (Kind == SettingKind::Bool) {
            return const_name("bool | numpy.bool_");
        } else if constexpr (Kind == SettingKind::Text) {
            return const_name("str");
        } else {
            return const_name("int");
        }
    }
    PYBIND11_TYPE_CASTER(qv::py::scene::SettingArgument<Kind>, stub_name());

    bool load(handle src, bool /*convert*/) {
        value.value = reinterpret_borrow<object>(src);
        return true;
    }
};

}  // namespace pybind11::detail
