#include "py/terrain/visibility_oracle_methods.hpp"

#include <array>
#include <cstdint>
#include <vector>

#include "py/arguments.hpp"
#include "py/exceptions.hpp"
#include "py/terrain/visibility_pixels.hpp"
#include "terrain/renderer/visibility_pick.hpp"

namespace qv::py::terrain {

namespace {

namespace pyb = pybind11;
using qv::terrain::renderer::TerrainRenderer;

pyb::list pick_cpu(TerrainRenderer& renderer, const pyb::object& pixels) {
    const auto requested = pixel_list_argument(pixels);
    return identity_list(
        unwrap(qv::terrain::renderer::pick_visibility_pixels_cpu(renderer.scene(), requested), ErrorText::Bare));
}

std::string cpu_frame(TerrainRenderer& renderer) {
    return unwrap(qv::terrain::renderer::visibility_cpu_frame_json(renderer.scene()), ErrorText::Bare);
}

}  // namespace

void add_visibility_oracle_methods(pyb::class_<TerrainRenderer>& cls) {
    cls.def("pick_visibility_pixels_cpu", &pick_cpu, pyb::arg("pixels"),
            "pick_visibility_pixels_cpu(self, pixels)\n--\n\n"
            "Independent CPU-BVH oracle for VAVADOVO visibility-buffer acceptance.");
    cls.def("_visibility_cpu_frame", &cpu_frame,
            "_visibility_cpu_frame(self)\n--\n\n"
            "Read-only snapped CPU geometry and independently computed LOD evidence.");
}

}  // namespace qv::py::terrain
