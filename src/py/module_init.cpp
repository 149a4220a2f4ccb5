/*
 * Fills a fresh module object: process-wide hooks go in first, then the documentation, version and
 * exception types, then the catalogued bindings in slot order. Everything goes through one helper
 * that records the name in __all__ before setting the attribute, so the order of calls is the
 * order of __all__. Errors leave as C++ exceptions, for the caller that created the module to turn
 * into Python errors.
 */
#include "py/module_init.hpp"

#include <set>
#include <stdexcept>
#include <string>

#include "py/exceptions.hpp"
#include "py/exit_hook.hpp"
#include "py/gpu_library_locator.hpp"
#include "py/interrupt_probe.hpp"
#include "py/python_degradation_sink.hpp"
#include "py/python_log_sink.hpp"

namespace qv::py {

namespace {

// Classes whose type objects carry no module name of their own.
bool class_without_module(std::string_view name) {
    return name == "ClipmapConfig" || name == "ClipmapMesh";
}

// The slot decides where the function comes, but the public name is taken from the function's own
// __name__.
void add_function(pyb::module_& module, const BindingCatalog::Entry& entry) {
    pyb::cpp_function fn = entry.function(module);
    pyb::object name = fn.attr("__name__");
    // Tested explicitly because pybind11's cast to std::string would also accept bytes.
    if (!PyUnicode_Check(name.ptr())) throw pyb::type_error("function __name__ must be a str");
    const std::string text = name.cast<std::string>();
    add_named(module, text.c_str(), fn);
}

void add_class(pyb::module_& module, std::string_view name, const BindingCatalog::Entry& entry) {
    pyb::object type = entry.cls(module);
    if (class_without_module(name)) {
        // Deleting straight from the type's dict fails with a KeyError when the entry is absent.
        // That case is fine here, so the error is cleared; left pending, it would surface in a
        // later Python call.
        if (PyDict_DelItemString(reinterpret_cast<PyTypeObject*>(type.ptr())->tp_dict, "__module__") != 0)
            PyErr_Clear();
        // Writing to tp_dict directly bypasses the type's attribute cache, so the interpreter must
        // be told, or lookups could still find the old entry.
        PyType_Modified(reinterpret_cast<PyTypeObject*>(type.ptr()));
    } else {
        type.attr("__module__") = "quarvex._quarvex";
    }
    add_named(module, std::string(name).c_str(), type);
}

}  // namespace

void add_named(pyb::module_& module, const char* name, pyb::handle value) {
    pyb::object all;
    if (pyb::hasattr(module, "__all__")) {
        all = module.attr("__all__");
        if (!PyList_Check(all.ptr())) throw pyb::type_error("__all__ must be a list");
    } else {
        all = pyb::list();
        module.attr("__all__") = all;
    }
    // Existing entries are not searched, so adding a name twice would list it twice in __all__.
    if (PyList_Append(all.ptr(), pyb::str(name).ptr()) != 0) throw pyb::error_already_set();
    module.attr(name) = value;
}

void register_in_order(pyb::module_& module, const BindingCatalog& catalog,
                       std::span<const RegistrationSlot> order) {
    std::set<std::string_view> slotted;
    for (const auto& slot : order) slotted.insert(slot.name);
    // The whole catalog is checked before anything is added, so a binding without a slot fails at
    // once. A wrong kind is found only in the loop below, after earlier slots have been added.
    for (const auto& name : catalog.names()) {
        if (!slotted.count(name))
            throw std::logic_error("binding '" + name + "' has no place in the registration order");
    }
    for (const auto& slot : order) {
        const auto* entry = catalog.find(slot.name);
        if (!entry) continue;  // not part of this build yet
        if (entry->kind != slot.kind)
            throw std::logic_error("binding '" + std::string(slot.name) + "' is registered as the wrong kind");
        if (slot.kind == EntryKind::Function) {
            add_function(module, *entry);
        } else {
            add_class(module, slot.name, *entry);
        }
    }
}

void initialise_module(pyb::module_& module) {
    install_internal_fault_translator();
    install_interrupt_probe();
    install_gpu_library_locator();
    install_python_degradation_sink();
    install_python_log_sink();
    // After the log sink, which it closes last.
    install_exit_hook();
    // Docstrings are written by hand so that they begin with the text
    // signature; pybind11's own generated signatures would replace that.
    pyb::options options;
    // The setting lasts as long as the options object, whose destructor restores the old one, so
    // the object must live until registration is done.
    options.disable_function_signatures();

    add_named(module, "__doc__", pyb::str(kModuleDoc));
    add_named(module, "__version__", pyb::str(kModuleVersion));
    add_named(module, "MemoryBudgetExceeded", memory_budget_exceeded_type());
    add_named(module, "DegradedCapability", degraded_capability_type());
    add_named(module, "TransformFailed", transform_failed_type());
    register_in_order(module, built_catalog(), registration_order());
}

}  // namespace qv::py
