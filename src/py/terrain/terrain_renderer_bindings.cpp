// The TerrainRenderer class: the terrain renderer on a session's GPU
// context, with its info() and repr() texts. Frame methods come with the
// frame itself.
#include "gpu/context/session.hpp"
#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/exceptions.hpp"
#include "py/terrain/height_streaming_methods.hpp"
#include "py/terrain/material_vt_methods.hpp"
#include "py/terrain/light_list_decoder.hpp"
#include "py/terrain/offline_methods.hpp"
#include "py/terrain/scatter_decoder.hpp"
#include "py/terrain/terrain_render_methods.hpp"
#include "py/terrain/visibility_oracle_methods.hpp"
#include "py/terrain/visibility_pick_methods.hpp"
#include "terrain/renderer/renderer.hpp"
#include "terrain/renderer/scene_interface.hpp"

namespace qv::py::terrain {

namespace {

using qv::terrain::renderer::TerrainRenderer;

TerrainRenderer make_terrain_renderer(const pyb::object& session) {
    if (!pyb::isinstance<gpu::context::Session>(session))
        throw pyb::type_error("argument 'session' must be Session, not " + python_type_name(session));
    return unwrap(TerrainRenderer::create(), ErrorText::Bare);
}

pyb::object terrain_renderer_type(pyb::module_& m) {
    static pyb::object type = [&] {
        pyb::class_<TerrainRenderer> cls(m, "TerrainRenderer", pyb::is_final(), "(session)");
        cls.def(pyb::init(&make_terrain_renderer), pyb::arg("session"));
        cls.def("__repr__", &TerrainRenderer::repr);
        // The main block in its documented order (height streaming last),
        // then the offline block.
        cls.def("set_lights", &terrain::set_lights, pyb::arg("lights"),
                "set_lights($self, lights)\n--\n\n"
                "Replace the sun light of the settings by a list of lights, for this and every later frame.\n\n"
                "Args:\n    lights: a list of up to 16 dicts, each with 'type' (\"directional\", \"point\", "
                "\"spot\", \"environment\", \"area_rect\", \"area_disk\", \"area_sphere\"), 'intensity' "
                "(1.0) and 'color' (a list of three floats), and by type 'azimuth'/'elevation' (degrees), "
                "'position', 'direction', 'range', 'cone_angle'/'inner_angle' (degrees), 'texture_index', "
                "'area_extent' or 'radius'. An empty list renders with no lights.\n\n"
                "Returns:\n    None.\n\n"
                "Raises:\n    RuntimeError: lights that are not a list, a light that cannot be read (the message "
                "names its index), or more than 16 lights.");
        cls.def("light_debug_info", &terrain::light_debug_info,
                "light_debug_info($self)\n--\n\n"
                "A text description of the GPU light list of the current frame.\n\n"
                "Returns:\n    A str.");
        cls.def("render_terrain_pbr_pom", &terrain::render_terrain_pbr_pom, pyb::arg("material_set"),
                pyb::arg("env_maps"), pyb::arg("params"), pyb::arg("heightmap"), pyb::arg("target") = pyb::none(),
                pyb::arg("water_mask") = pyb::none(), pyb::arg("time_seconds") = 0.0,
                pyb::arg("certificate") = pyb::none(), pyb::arg("cache") = pyb::none(),
                "render_terrain_pbr_pom($self, material_set, env_maps, params, heightmap, target=None, "
                "water_mask=None, time_seconds=0.0, certificate=None, cache=None)\n--\n\n"
                "Render one physically based terrain frame of a height map, offscreen.\n\n"
                "Args:\n    material_set: a MaterialSet (the terrain's material layers).\n"
                "    env_maps: an IBL (the image-based lighting).\n"
                "    params: a TerrainRenderParams (size, camera, lighting, effects).\n"
                "    heightmap: a 2-D float32 array of heights, rows south to north (row 0 is the terrain's "
                "southern edge) and columns west to east; a north-up raster as read_raster returns it takes "
                "heights[::-1], or quarvex.raster_terrain.terrain_inputs_from_raster.\n"
                "    target: must be None (offscreen only).\n"
                "    water_mask: an optional 2-D float32 water mask.\n"
                "    time_seconds: the frame's time, for animated effects.\n"
                "    certificate: True to build the render certificate, a path to write it to; None or False "
                "for none.\n"
                "    cache: a folder (str or os.PathLike) of the one-shot render cache, or None.\n\n"
                "Returns:\n    A Frame.\n\n"
                "Raises:\n    TypeError: arguments of the wrong type.\n"
                "    RuntimeError: a target, an offline accumulation session in progress, a refused setting "
                "(such as a moment-shadow technique with a cache) or a failed render.");
        cls.def("render_with_aov", &terrain::render_with_aov, pyb::arg("material_set"), pyb::arg("env_maps"),
                pyb::arg("params"), pyb::arg("heightmap"), pyb::arg("water_mask") = pyb::none(),
                pyb::arg("time_seconds") = 0.0, pyb::arg("certificate") = pyb::none(),
                pyb::arg("cache") = pyb::none(),
                "render_with_aov($self, material_set, env_maps, params, heightmap, water_mask=None, "
                "time_seconds=0.0, certificate=None, cache=None)\n--\n\n"
                "Render one terrain frame and, from the same pass, its albedo, normal, depth and (when asked) "
                "source-id layers.\n\n"
                "Args:\n    material_set, env_maps, params, heightmap, water_mask, time_seconds, certificate, "
                "cache: as for render_terrain_pbr_pom.\n\n"
                "Returns:\n    A tuple (Frame, AovFrame).\n\n"
                "Raises:\n    TypeError: arguments of the wrong type.\n"
                "    RuntimeError: an offline accumulation session in progress, a refused setting or a failed "
                "render.");
        cls.def("info", &TerrainRenderer::info,
                "info($self)\n--\n\n"
                "A one-line summary of the renderer's backend and device features.\n\n"
                "Returns:\n    A str: TerrainRenderer(backend=..., device=...).");
        cls.def_property_readonly("last_dizuvizuz_cache_report", &terrain::last_cache_report,
                                  "Report the most recent native one-shot DIZUVIZUZ lookup.");
        cls.def(
            "set_scatter_batches",
            [](TerrainRenderer& r, const pyb::object& batches) {
                auto configs = terrain::read_scatter_batches(batches);
                const Result<void> set = qv::terrain::renderer::set_scene_scatter_batches(r.scene(), std::move(configs));
                if (!set.ok())
                    raise_exception(PyExc_RuntimeError, "Failed to set scatter batches: " + set.error().full_text());
            },
            pyb::arg("batches"), "set_scatter_batches($self, batches)\n--\n\n");
        cls.def("clear_scatter_batches", [](TerrainRenderer& r) { qv::terrain::renderer::clear_scene_scatter_batches(r.scene()); },
                "clear_scatter_batches($self)\n--\n\n"
                "Drop every scatter batch and its GPU buffers, and zero the scatter statistics.\n\n"
                "Returns:\n    None.");
        cls.def("get_scatter_stats", [](TerrainRenderer& r) { return terrain::scatter_stats_dict(qv::terrain::renderer::scene_scatter_stats(r.scene())); },
                "get_scatter_stats($self)\n--\n\n"
                "What the latest scatter pass drew.\n\n"
                "Returns:\n    A dict of ints: batch_count, rendered_batches, total_instances, visible_instances, "
                "culled_instances, lod_instance_counts (a list, one count per level), hlod_cluster_draws, "
                "hlod_covered_instances and effective_draws.");
        cls.def("get_scatter_memory_report",
                [](TerrainRenderer& r) { return terrain::scatter_memory_report_dict(qv::terrain::renderer::scene_scatter_memory_report(r.scene())); },
                "get_scatter_memory_report($self)\n--\n\n"
                "The GPU memory of the scatter batches.\n\n"
                "Returns:\n    A dict: batch_count, level_count, total_instances, vertex_buffer_bytes, "
                "index_buffer_bytes, instance_buffer_bytes, hlod_cluster_count, hlod_buffer_bytes and "
                "total_buffer_bytes.");
        cls.def("get_probe_memory_report", &terrain::probe_memory_report, "get_probe_memory_report($self)\n--\n\n"
                "The GPU memory of the irradiance probes.\n\n"
                "Returns:\n    A dict: probe_count, grid_uniform_bytes, probe_ssbo_bytes and total_bytes.");
        cls.def("get_reflection_probe_memory_report", &terrain::reflection_probe_memory_report,
                "get_reflection_probe_memory_report($self)\n--\n\n"
                "The GPU memory of the reflection probes.\n\n"
                "Returns:\n    A dict: probe_count, resolution, mip_levels, grid_uniform_bytes, "
                "cubemap_texture_bytes and total_bytes.");
        terrain::add_material_vt_methods(cls);
        terrain::add_visibility_pick_methods(cls);
        terrain::add_visibility_oracle_methods(cls);
        terrain::add_material_vt_provenance_methods(cls);
        terrain::add_height_streaming_methods(cls);
        terrain::add_offline_accumulation_methods(cls);
        return pyb::object(cls);
    }();
    return type;
}

}  // namespace

void contribute_terrain_renderer(BindingCatalog& catalog) { catalog.add_class("TerrainRenderer", &terrain_renderer_type); }

}  // namespace qv::py::terrain
