#include "py/loaded_module.hpp"

namespace qv::py {

pyb::module_ loaded_module(const char* name) {
    const pyb::str key(name);
    // Waits only for a module another thread is still importing: a partly
    // run module must not be used.
    pyb::object held = pyb::reinterpret_steal<pyb::object>(PyImport_GetModule(key.ptr()));
    if (PyErr_Occurred()) throw pyb::error_already_set();
    if (held && !held.is_none()) return pyb::reinterpret_borrow<pyb::module_>(held);
    return pyb::module_::import(name);
}

}  // namespace qv::py
