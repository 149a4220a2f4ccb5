// The bindings built into this module, by Python name. Each topic's binding
// file contributes its entries through one contribute function (listed in
// contributions.cpp); the module initialiser then adds them in the fixed
// order of registration_order.cpp.
#pragma once

#include <pybind11/pybind11.h>

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "py/registration_order.hpp"

namespace qv::py {

namespace pyb = pybind11;

// Documentation text whose first line is the text signature in the
// interpreter's convention ("name(a, b=1)\n--\n\n"), then the prose.
std::string signature_doc(std::string_view name, std::string_view params, std::string_view prose = {});

class BindingCatalog {
public:
    // Builds the function object, bound to the given module.
    using FunctionFactory = std::function<pyb::cpp_function(pyb::module_&)>;
    // Builds (or returns the already built) type object of a class.
    using ClassFactory = std::function<pyb::object(pyb::module_&)>;

    void add_function(std::string name, FunctionFactory factory);
    void add_class(std::string name, ClassFactory factory);

    struct Entry {
        EntryKind kind;
        FunctionFactory function;
        ClassFactory cls;
    };
    const Entry* find(std::string_view name) const;
    // Names of every entry, for the check that each one has a slot.
    std::vector<std::string> names() const;

private:
    std::map<std::string, Entry, std::less<>> entries_;
};

// Adds a function that takes no arguments; its docstring is the bare text
// signature unless prose is given.
template <class F>
void add_nullary_function(BindingCatalog& catalog, const char* name, F fn, const char* prose = "") {
    catalog.add_function(name, [name, fn, prose](pyb::module_& m) {
        return pyb::cpp_function(fn, pyb::name(name), pyb::scope(m),
                                 pyb::doc(signature_doc(name, "", prose).c_str()));
    });
}

// Adds a function with the given parameter text as its signature; extra
// pybind11 attributes (argument names, defaults) follow the function. The
// catalog keeps them until the process exits, after the interpreter is
// gone: a default that is a heap object (a float, a str) must instead be
// made inside a factory of the function's own, when the module is.
template <class F, class... Extra>
void add_function(BindingCatalog& catalog, const char* name, const char* params, F fn, Extra... extra) {
    catalog.add_function(name, [=](pyb::module_& m) {
        return pyb::cpp_function(fn, pyb::name(name), pyb::scope(m), extra...,
                                 pyb::doc(signature_doc(name, params).c_str()));
    });
}

// The same with prose after the text signature in the docstring.
template <class F, class... Extra>
void add_documented_function(BindingCatalog& catalog, const char* name, const char* params, const char* prose, F fn,
                             Extra... extra) {
    catalog.add_function(name, [=](pyb::module_& m) {
        return pyb::cpp_function(fn, pyb::name(name), pyb::scope(m), extra...,
                                 pyb::doc(signature_doc(name, params, prose).c_str()));
    });
}

// The catalog of everything this build binds.
const BindingCatalog& built_catalog();


}  // namespace qv::py
