// The TerrainSpike class: the tiled terrain spike renderer with its own
// device, its settings, PNG renders and the process memory report.
#include <pybind11/numpy.h>

#include <optional>
#include <string>

#include "foundation/memory/registry.hpp"
#include "py/arguments.hpp"
#include "py/call_borrow.hpp"
#include "py/binding_catalog.hpp"
#include "py/certified_render.hpp"
#include "py/diagnostics/memory_metrics_dict.hpp"
#include "py/exceptions.hpp"
#include "py/png_destination.hpp"
#include "py/terrain_spike/terrain_spike_methods.hpp"
#include "terrain/spike/gpu/spike_renderer.hpp"
#include "terrain/spike/png_file.hpp"

namespace qv::py::terrain_spike {

namespace {

using qv::terrain::spike::SpikeRenderer;

// Budget refusals keep their own exception type; everything else this class
// reports is a RuntimeError with the bare message.
[[noreturn]] void raise_runtime(const Error& error) {
    if (error.kind() == ErrorKind::Budget) raise(error, ErrorText::Bare);
    raise_as(PyExc_RuntimeError, error, ErrorText::Bare);
}

std::unique_ptr<SpikeRenderer> construct(const pyb::object& width, const pyb::object& height,
                                         const pyb::object& grid, const pyb::object& colormap) {
    const std::uint32_t w = u32_argument(width, "width");
    const std::uint32_t h = u32_argument(height, "height");
    const std::uint32_t n = grid.is_none() ? 128u : u32_argument(grid, "grid");
    const std::string name = colormap.is_none() ? std::string("viridis") : text_argument(colormap, "colormap");
    auto made = SpikeRenderer::create(w, h, n, name);
    if (!made) raise_runtime(made.error());
    return std::move(*made);
}

void set_lod_morph(SpikeRenderer& r, const pyb::object& morph, const pyb::object& coarse_factor) {
    const float m = float_argument(morph, "morph");
    std::optional<float> coarse;
    if (!coarse_factor.is_none()) coarse = float_argument(coarse_factor, "coarse_factor");
    unwrap(r.settings().set_lod_morph(m, coarse), ErrorText::Bare);
    r.upload_globals();
}

void set_skirt_depth(SpikeRenderer& r, const pyb::object& depth) {
    unwrap(r.settings().set_skirt_depth(float_argument(depth, "depth")), ErrorText::Bare);
    r.upload_globals();
}

void set_skirt_mask(SpikeRenderer& r, const pyb::object& mask) {
    r.settings().set_skirt_mask(u32_argument(mask, "mask"));
    r.upload_globals();
}

void set_skirt_edges(SpikeRenderer& r, const pyb::object& left, const pyb::object& right, const pyb::object& bottom,
                     const pyb::object& top) {
    r.settings().set_skirt_edges(bool_argument(left, "left"), bool_argument(right, "right"),
                                 bool_argument(bottom, "bottom"), bool_argument(top, "top"));
    r.upload_globals();
}

void set_camera_look_at(SpikeRenderer& r, const pyb::object& eye, const pyb::object& target, const pyb::object& up,
                        const pyb::object& fovy_deg, const pyb::object& znear, const pyb::object& zfar) {
    const auto e = foundation::math::from_array(float3_tuple_argument(eye, "eye"));
    const auto t = foundation::math::from_array(float3_tuple_argument(target, "target"));
    const auto u = foundation::math::from_array(float3_tuple_argument(up, "up"));
    const float fovy = float_argument(fovy_deg, "fovy_deg");
    const float near = float_argument(znear, "znear");
    const float far = float_argument(zfar, "zfar");
    auto set = r.settings().set_camera(e, t, u, fovy, near, far, r.width(), r.height());
    if (!set) raise_as(PyExc_RuntimeError, set.error(), ErrorText::Bare);
    r.upload_globals();
}

pyb::array_t<float> debug_uniforms_f32(const SpikeRenderer& r) {
    pyb::array_t<float> out(static_cast<pyb::ssize_t>(qv::terrain::spike::kGlobalsFloats));
    std::copy(r.uniforms().begin(), r.uniforms().end(), out.mutable_data());
    return out;
}

pyb::dict get_memory_metrics(const SpikeRenderer&) {
    return diagnostics::memory_metrics_dict(foundation::memory::ResourceRegistry::global().get_metrics(), diagnostics::MetricsExtent::Core);
}

void render_png(SpikeRenderer& r, const pyb::object& path, const pyb::object& certificate) {
    const std::string destination = png_destination_argument(path, "path", ErrorText::Bare);
    certified_render({.label = "terrain_spike.render_png"}, certificate, [&] {
        auto rgba = r.render_rgba();
        if (!rgba) raise_runtime(rgba.error());
        auto written = qv::terrain::spike::write_png_file(destination, *rgba, r.width(), r.height());
        if (!written) raise_runtime(written.error());
        return 0;
    });
}

pyb::object terrain_spike_type(pyb::module_& m) {
    static pyb::object type = [&] {
        pyb::class_<SpikeRenderer, std::unique_ptr<SpikeRenderer>> cls(m, "TerrainSpike", pyb::is_final(), "");
        cls.def(pyb::init(&construct), pyb::arg("width"), pyb::arg("height"), pyb::arg("grid") = pyb::none(),
                pyb::arg("colormap") = pyb::none(),
                "__init__($self, width, height, grid=128, colormap='viridis')\n--\n\n");
        cls.def("set_lod_morph", borrowed(&set_lod_morph), pyb::arg("morph"), pyb::arg("coarse_factor") = pyb::none(),
                "set_lod_morph($self, morph, coarse_factor=None)\n--\n\n");
        cls.def("set_skirt_depth", borrowed(&set_skirt_depth), pyb::arg("depth"), "set_skirt_depth($self, depth)\n--\n\n");
        cls.def("set_skirt_mask", borrowed(&set_skirt_mask), pyb::arg("mask"), "set_skirt_mask($self, mask)\n--\n\n");
        cls.def("set_skirt_edges", borrowed(&set_skirt_edges), pyb::arg("left"), pyb::arg("right"), pyb::arg("bottom"),
                pyb::arg("top"), "set_skirt_edges($self, left, right, bottom, top)\n--\n\n");
        cls.def("debug_lut_format", borrowed(+[](const SpikeRenderer& r) { return std::string(r.lut_format()); }),
                "debug_lut_format($self)\n--\n\n");
        cls.def("set_camera_look_at", borrowed(&set_camera_look_at), pyb::arg("eye"), pyb::arg("target"), pyb::arg("up"),
                pyb::arg("fovy_deg"), pyb::arg("znear"), pyb::arg("zfar"),
                "set_camera_look_at($self, eye, target, up, fovy_deg, znear, zfar)\n--\n\n");
        cls.def("debug_uniforms_f32", borrowed(&debug_uniforms_f32), "debug_uniforms_f32($self)\n--\n\n");
        cls.def("get_memory_metrics", borrowed(&get_memory_metrics), "get_memory_metrics($self)\n--\n\n");
        cls.def("render_png", borrowed(&render_png), pyb::arg("path"), pyb::arg("certificate") = pyb::none(),
                "render_png($self, path, certificate=None)\n--\n\n");
        add_terrain_spike_analysis_methods(cls);
        add_terrain_spike_tiling_methods(cls);
        add_terrain_spike_loader_methods(cls);
        add_terrain_spike_mosaic_methods(cls);
        add_terrain_spike_overlay_methods(cls);
        return pyb::object(cls);
    }();
    return type;
}

}  // namespace

void raise_runtime_text(const std::string& message) {
    raise_as(PyExc_RuntimeError, Error::invalid_argument(message), ErrorText::Bare);
}

void contribute_terrain_spike(BindingCatalog& catalog) { catalog.add_class("TerrainSpike", &terrain_spike_type); }

}  // namespace qv::py::terrain_spike
