#include "py/binding_catalog.hpp"

#include <stdexcept>

namespace qv::py {

void contribute_all(BindingCatalog& catalog);  // contributions.cpp

void BindingCatalog::add_function(std::string name, FunctionFactory factory) {
    auto [it, inserted] = entries_.emplace(std::move(name), Entry{EntryKind::Function, std::move(factory), {}});
    if (!inserted) throw std::logic_error("binding '" + it->first + "' contributed twice");
}

void BindingCatalog::add_class(std::string name, ClassFactory factory) {
    auto [it, inserted] = entries_.emplace(std::move(name), Entry{EntryKind::Class, {}, std::move(factory)});
    if (!inserted) throw std::logic_error("binding '" + it->first + "' contributed twice");
}

const BindingCatalog::Entry* BindingCatalog::find(std::string_view name) const {
    auto it = entries_.find(name);
    return it == entries_.end() ? nullptr : &it->second;
}

std::vector<std::string> BindingCatalog::names() const {
    std::vector<std::string> out;
    out.reserve(entries_.size());
    for (const auto& [name, _] : entries_) out.push_back(name);
    return out;
}

const BindingCatalog& built_catalog() {
    // Filled once, under the interpreter lock of the first import, and never
    // destroyed: the factories keep Python objects (the default values of
    // arguments), and the process's exit handlers run after the interpreter
    // has finalised, when releasing them would crash.
    static const BindingCatalog* const catalog = [] {
        auto* c = new BindingCatalog;
        contribute_all(*c);
        return c;
    }();
    return *catalog;
}

std::string signature_doc(std::string_view name, std::string_view params, std::string_view prose) {
    std::string doc;
    doc.reserve(name.size() + params.size() + prose.size() + 8);
    doc.append(name).append("(").append(params).append(")\n--\n\n").append(prose);
    return doc;
}

// Test builds only: `_binding_signatures_for_test(function)` returns the
// signature pybind11 derived from a bound function's C++ types, one text per
// overload ("(path: object, certificate: object = None) -> None"). The
// docstrings carry the hand-written signatures instead (module_init.cpp
// turns pybind11's off), so the stub generator asks for these to learn the
// result types and the argument types C++ fixes. A function pybind11 did not
// make gives an empty list.
#ifdef QUARVEX_TEST_HOOKS

namespace {

pyb::list binding_signatures_for_test(const pyb::object& function) {
    pyb::list out;
    pyb::handle callable = pyb::detail::get_function(function);
    if (!callable || !PyCFunction_Check(callable.ptr())) return out;
    PyObject* self = PyCFunction_GET_SELF(callable.ptr());
    if (!self) return out;
    for (const pyb::detail::function_record* record = pyb::detail::function_record_ptr_from_PyObject(self); record;
         record = record->next) {
        out.append(pyb::str(record->signature ? record->signature : ""));
    }
    return out;
}

}  // namespace

#endif

void contribute_binding_signatures_test_hook(BindingCatalog& catalog) {
#ifdef QUARVEX_TEST_HOOKS
    add_function(catalog, "_binding_signatures_for_test", "function", &binding_signatures_for_test,
                 pyb::arg("function"));
#else
    (void)catalog;
#endif
}

}  // namespace qv::py
