#include "py/terrain/visibility_pick_methods.hpp"

#include <array>
#include <vector>

#include "py/arguments.hpp"
#include "py/exceptions.hpp"
#include "py/terrain/visibility_pixels.hpp"
#include "terrain/renderer/visibility_pick.hpp"

namespace qv::py::terrain {

namespace {

using qv::terrain::renderer::TerrainRenderer;

pyb::list pick_visibility_pixels(TerrainRenderer& renderer, const pyb::object& pixels) {
    const auto requested = pixel_list_argument(pixels);
    auto picked = qv::terrain::renderer::pick_visibility_pixels(renderer.scene(), requested);
    if (!picked) raise_as(PyExc_RuntimeError, picked.error(), ErrorText::Bare);
    return identity_list(*picked);
}

}  // namespace

void add_visibility_pick_methods(pyb::class_<TerrainRenderer>& cls) {
    cls.def("pick_visibility_pixels", &pick_visibility_pixels, pyb::arg("pixels"),
            "pick_visibility_pixels(self, pixels)\n--\n\n"
            "Return `(tile_id, triangle_id)` identities for visibility-buffer\n"
            "pixels. Background pixels return `None`.");
}

}  // namespace qv::py::terrain
