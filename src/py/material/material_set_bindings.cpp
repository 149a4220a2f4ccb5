// The MaterialSet class: terrain material layers and triplanar scalars.
// Instances come from MaterialSet.terrain_default and MaterialSet.custom.
#include <array>

#include "render/material/material_set.hpp"
#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/exceptions.hpp"

namespace qv::py::material {

namespace {

using render::material::MaterialSet;

// The defaults 6.0, 1.0 and 4.0 stand here as text and again as argument defaults in
// material_set_type; change both together.
constexpr const char* kTerrainDefaultDoc =
    "terrain_default(triplanar_scale=6.0, normal_strength=1.0, blend_sharpness=4.0)\n--\n\n"
    "Create default terrain material set\n"
    "\n"
    "Args:\n"
    "    triplanar_scale: Texture scaling for triplanar mapping (default: 6.0)\n"
    "    normal_strength: Normal map strength multiplier (default: 1.0)\n"
    "    blend_sharpness: Triplanar blend sharpness (default: 4.0)\n"
    "\n"
    "Returns:\n"
    "    MaterialSet with rock, grass, and snow materials";

// The first three arguments have no default. The other three differ from those of terrain_default:
// 1.0, 0.0 and 1.0.
constexpr const char* kCustomDoc =
    "custom(base_color, metallic, roughness, triplanar_scale=1.0, normal_strength=0.0, blend_sharpness=1.0)\n--\n\n"
    "Create a material set with a single custom material";

// Converts the arguments in signature order, so if several are wrong the first one is reported,
// and only then asks for the set. A refusal by the native factory is raised by unwrap.
MaterialSet terrain_default_set(const pyb::object& triplanar_scale, const pyb::object& normal_strength,
                                const pyb::object& blend_sharpness) {
    const float scale = float_argument(triplanar_scale, "triplanar_scale");
    const float strength = float_argument(normal_strength, "normal_strength");
    const float sharpness = float_argument(blend_sharpness, "blend_sharpness");
    return unwrap(MaterialSet::terrain_default(scale, strength, sharpness));
}

MaterialSet custom_set(const pyb::object& base_color, const pyb::object& metallic, const pyb::object& roughness,
                       const pyb::object& triplanar_scale, const pyb::object& normal_strength,
                       const pyb::object& blend_sharpness) {
    // The colour goes through the tuple form of the three-float helper, while the remaining
    // arguments are single floats.
    const std::array<float, 3> color = float3_tuple_argument(base_color, "base_color");
    const float metal = float_argument(metallic, "metallic");
    const float rough = float_argument(roughness, "roughness");
    const float scale = float_argument(triplanar_scale, "triplanar_scale");
    const float strength = float_argument(normal_strength, "normal_strength");
    const float sharpness = float_argument(blend_sharpness, "blend_sharpness");
    // The five floats after the colour share one type, so a swapped pair would compile; keep the
    // order metallic, roughness, scale, strength, sharpness.
    return unwrap(MaterialSet::custom(color, metal, rough, scale, strength, sharpness));
}

pyb::object material_set_type(pyb::module_& m) {
    // The type is made on the first call and shared by later ones, whose module argument is not
    // used.
    static pyb::object type = [&] {
        // No constructor is bound, so calling MaterialSet() from Python raises TypeError and the
        // two static methods remain the way to get an instance. Being final, the class cannot be
        // subclassed in Python either.
        pyb::class_<MaterialSet> cls(m, "MaterialSet", pyb::is_final(), "Material set for terrain rendering");
        // Omitted arguments arrive as Python floats made from these defaults and pass through the
        // same float_argument conversion as values given by the caller.
        cls.def_static("terrain_default", &terrain_default_set, pyb::arg("triplanar_scale") = 6.0,
                       pyb::arg("normal_strength") = 1.0, pyb::arg("blend_sharpness") = 4.0, kTerrainDefaultDoc);
        cls.def_static("custom", &custom_set, pyb::arg("base_color"), pyb::arg("metallic"), pyb::arg("roughness"),
                       pyb::arg("triplanar_scale") = 1.0, pyb::arg("normal_strength") = 0.0,
                       pyb::arg("blend_sharpness") = 1.0, kCustomDoc);
        // This and the following properties have no setter, so a set cannot be changed through
        // them after it is made.
        cls.def_property_readonly("material_count", [](const MaterialSet& s) { return s.material_count(); },
                                  "The number of material layers.");
        cls.def_property_readonly("triplanar_scale", [](const MaterialSet& s) { return s.triplanar_scale(); },
                                  "The texture scale of the triplanar mapping.");
        cls.def_property_readonly("normal_strength", [](const MaterialSet& s) { return s.normal_strength(); },
                                  "The normal-map strength multiplier.");
        cls.def_property_readonly("blend_sharpness", [](const MaterialSet& s) { return s.blend_sharpness(); },
                                  "The sharpness of the blend between layers.");
        cls.def("__repr__", &MaterialSet::repr, "__repr__($self)\n--\n\n");
        return pyb::object(cls);
    }();
    return type;
}

}  // namespace

// Hands over the function that makes the type, which leaves the creation of the class to the
// catalog's call.
void contribute_material_set(BindingCatalog& catalog) { catalog.add_class("MaterialSet", &material_set_type); }

}  // namespace qv::py::material
