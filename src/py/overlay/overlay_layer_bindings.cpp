// The OverlayLayer class.
#include "py/binding_catalog.hpp"
#include "py/overlay/overlay_layer_object.hpp"

namespace qv::py {

pyb::object overlay_layer_type(pyb::module_& m) {
    static pyb::object type = [&] {
        pyb::class_<PyOverlayLayer> cls(m, "OverlayLayer", "Overlay layer configuration used by the terrain renderer.");
        return pyb::object(cls);
    }();
    return type;
}

bool is_overlay_layer(const pyb::handle& value) { return pyb::isinstance<PyOverlayLayer>(value); }

void contribute_overlay(BindingCatalog& catalog) { catalog.add_class("OverlayLayer", &overlay_layer_type); }

}  // namespace qv::py
