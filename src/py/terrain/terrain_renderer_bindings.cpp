// The TerrainRenderer class: the terrain renderer on a session's GPU
// context, with its info() and repr() texts. Frame methods come with the
// frame itself.
#include "context/session.hpp"
#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/exceptions.hpp"
#include "py/terrain/light_list_decoder.hpp"
#include "terrain_renderer/renderer.hpp"

namespace qv::py {

namespace {

using terrain_renderer::TerrainRenderer;

TerrainRenderer make_terrain_renderer(const pyb::object& session) {
    if (!pyb::isinstance<context::Session>(session))
        throw pyb::type_error("argument 'session' must be Session, not " + python_type_name(session));
    return unwrap(TerrainRenderer::create(), ErrorText::Bare);
}

pyb::object terrain_renderer_type(pyb::module_& m) {
    static pyb::object type = [&] {
        pyb::class_<TerrainRenderer> cls(m, "TerrainRenderer", pyb::is_final(), "(session)");
        cls.def(pyb::init(&make_terrain_renderer), pyb::arg("session"));
        cls.def("info", &TerrainRenderer::info);
        cls.def("__repr__", &TerrainRenderer::repr);
        cls.def("set_lights", &terrain::set_lights, pyb::arg("lights"));
        cls.def("light_debug_info", &terrain::light_debug_info);
        return pyb::object(cls);
    }();
    return type;
}

}  // namespace

void contribute_terrain_renderer(BindingCatalog& catalog) { catalog.add_class("TerrainRenderer", &terrain_renderer_type); }

}  // namespace qv::py
