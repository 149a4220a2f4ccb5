// Building the module object: documentation, version, exception types and
// the whole Python surface in its fixed order.
#pragma once

#include <pybind11/pybind11.h>

#include <span>

#include "py/binding_catalog.hpp"
#include "py/registration_order.hpp"

namespace qv::py {

inline constexpr const char* kModuleDoc = "quarvex native module";
inline constexpr const char* kModuleVersion = "1.44.0";

// Appends the name to the module's __all__ (creating the list when missing;
// failing when it is not a list) and sets the attribute.
void add_named(pyb::module_& module, const char* name, pyb::handle value);

// Adds every catalogued binding in the order of the slots. Fails (internal
// fault) when the catalog holds a name that has no slot or the wrong kind.
void register_in_order(pyb::module_& module, const BindingCatalog& catalog,
                       std::span<const RegistrationSlot> order);

// The module initialiser proper, run once on a fresh module object.
void initialise_module(pyb::module_& module);

}  // namespace qv::py
