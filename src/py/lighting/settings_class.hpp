// The machinery every lighting settings class shares: a final Python class
// without an attribute dictionary whose documentation is its text signature
// alone, a constructor taking each field by position or keyword (converted in
// parameter order, then checked by the class), and one undocumented
// read-write property per field that converts like the constructor, stores
// without checks and refuses deletion with "can't delete attribute".
#pragma once

#include <pybind11/pybind11.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "py/arguments.hpp"

namespace qv::py::lighting {

namespace pyb = pybind11;

template <class T>
struct Field {
    const char* name;
    std::function<pyb::object(const T&)> get;
    // Converts the value first and stores only a converted value, so a
    // refused write leaves the field as it was.
    std::function<void(T&, const pyb::handle&)> set;
};

template <class T>
Field<T> float_field(const char* name, float T::*member) {
    return {name, [member](const T& s) { return pyb::object(pyb::float_(static_cast<double>(s.*member))); },
            [member, name](T& s, const pyb::handle& v) { s.*member = float_argument(v, name); }};
}

template <class T>
Field<T> u32_field(const char* name, std::uint32_t T::*member) {
    return {name, [member](const T& s) { return pyb::object(pyb::int_(s.*member)); },
            [member, name](T& s, const pyb::handle& v) { s.*member = u32_index_argument(v, name); }};
}

template <class T>
Field<T> bool_field(const char* name, bool T::*member) {
    return {name, [member](const T& s) { return pyb::object(pyb::bool_(s.*member)); },
            [member, name](T& s, const pyb::handle& v) { s.*member = bool_argument(v, name); }};
}

template <class T>
Field<T> text_field(const char* name, std::string T::*member) {
    return {name, [member](const T& s) { return pyb::object(pyb::str(s.*member)); },
            [member, name](T& s, const pyb::handle& v) { s.*member = text_argument(v, name); }};
}

// Read back as a new list of floats each time.
template <class T>
Field<T> float3_field(const char* name, std::array<float, 3> T::*member) {
    return {name,
            [member](const T& s) {
                pyb::list out;
                for (float f : s.*member) out.append(static_cast<double>(f));
                return pyb::object(std::move(out));
            },
            [member, name](T& s, const pyb::handle& v) { s.*member = float3_argument(v, name); }};
}

// Any number of values.
template <class T>
Field<T> float_list_field(const char* name, std::vector<float> T::*member) {
    return {name,
            [member](const T& s) {
                pyb::list out;
                for (float f : s.*member) out.append(static_cast<double>(f));
                return pyb::object(std::move(out));
            },
            [member, name](T& s, const pyb::handle& v) { s.*member = float_list_argument(v, name); }};
}

struct Parameter {
    const char* name;  // the field it sets
    // None stands for "not given": the field keeps its default.
    bool none_selects_default = false;
};

template <class T>
struct ClassSpec {
    const char* name;
    const char* signature;             // "(a=1, b=\"x\")", documented as the class's signature
    std::vector<Field<T>> fields;      // in property order
    std::vector<Parameter> parameters; // in constructor order
    // Runs after every argument is converted; raises to refuse the values.
    std::function<void(const T&)> check;
};

// The argument given for each parameter, or a null handle. Raises TypeError
// for too many positional arguments, an unknown keyword or a parameter
// given twice.
std::vector<pyb::handle> bind_arguments(const char* class_name, const std::vector<Parameter>& parameters,
                                        const pyb::args& args, const pyb::kwargs& kwargs);
// The property object for a getter and setter, without documentation and
// with a deleter that raises AttributeError "can't delete attribute".
pyb::object settings_property(pyb::cpp_function getter, pyb::cpp_function setter, const pyb::handle& cls);
// "Name(sig)\n--\n\n" followed by the prose, and "__init__(self, ...)\n--\n\n".
std::string class_doc(const char* name, const char* signature, const char* prose = "");
std::string init_doc(const char* signature);

// For each parameter, the index of the field of the same name.
std::vector<std::size_t> parameter_fields(const std::vector<Parameter>& parameters,
                                          const std::vector<const char*>& field_names);

// `prose` follows the text signature in the class's documentation.
template <class T>
pyb::class_<T> define_class(pyb::module_& m, ClassSpec<T> spec, const char* prose = "") {
    pyb::class_<T> cls(m, spec.name, pyb::is_final(), class_doc(spec.name, spec.signature, prose).c_str());
    std::vector<const char*> field_names;
    for (const auto& field : spec.fields) field_names.push_back(field.name);
    const auto targets = parameter_fields(spec.parameters, field_names);
    auto shared = std::make_shared<const ClassSpec<T>>(std::move(spec));
    cls.def(pyb::init([shared, targets](const pyb::args& args, const pyb::kwargs& kwargs) {
                const auto given = bind_arguments(shared->name, shared->parameters, args, kwargs);
                auto object = std::make_unique<T>();
                for (std::size_t i = 0; i < given.size(); ++i) {
                    if (!given[i] || (shared->parameters[i].none_selects_default && given[i].is_none())) continue;
                    shared->fields[targets[i]].set(*object, given[i]);
                }
                if (shared->check) shared->check(*object);
                return object;
            }),
            init_doc(shared->signature).c_str());
    for (const auto& field : shared->fields) {
        pyb::cpp_function getter([get = field.get](const T& s) { return get(s); }, pyb::is_method(cls));
        pyb::cpp_function setter([set = field.set](T& s, const pyb::object& v) { set(s, v); }, pyb::is_method(cls));
        cls.attr(field.name) = settings_property(std::move(getter), std::move(setter), cls);
    }
    return cls;
}

}  // namespace qv::py::lighting
