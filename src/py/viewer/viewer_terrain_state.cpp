#include "py/viewer/viewer_terrain_state.hpp"

#ifdef QUARVEX_TEST_HOOKS

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <cstring>

#include "py/exceptions.hpp"
#include "viewer/core/picking_manager.hpp"
#include "viewer/core/terrain_manager.hpp"

namespace qv::py::viewer {

namespace pyb = pybind11;

namespace {

pyb::object terrain_values(const qv::viewer::terrain::TerrainValues* t) {
    if (!t) return pyb::none();
    pyb::dict d;
    d["phi"] = t->cam_phi_deg;
    d["theta"] = t->cam_theta_deg;
    d["radius"] = t->cam_radius;
    d["fov"] = t->cam_fov_deg;
    d["target"] = t->cam_target;
    d["sun_azimuth"] = t->sun_azimuth_deg;
    d["sun_elevation"] = t->sun_elevation_deg;
    d["sun_intensity"] = t->sun_intensity;
    d["sun_source"] = t->sun_source;
    d["ambient"] = t->ambient;
    d["zscale"] = t->z_scale;
    d["shadow"] = t->shadow_intensity;
    d["water_level"] = t->water_level;
    d["background"] = t->background;
    d["water_color"] = t->water_color;
    d["min_h"] = t->min_h;
    d["max_h"] = t->max_h;
    d["origin"] = t->origin;
    d["span"] = t->span;
    d["size"] = pyb::make_tuple(t->width, t->height);
    return d;
}

pyb::object raster_overlays(const qv::viewer::terrain::ViewerTerrainScene& scene) {
    pyb::dict d;
    const auto& s = scene.pbr_config();
    d["enabled"] = s.overlays_enabled;
    d["global_opacity"] = s.global_overlay_opacity;
    d["solid"] = s.overlay_solid;
    d["preserve_colors"] = s.overlay_preserve_colors;
    d["stack"] = pyb::none();
    if (const auto& stack = scene.overlay_stack()) {
        pyb::dict st;
        pyb::list layers;
        for (const auto& l : stack->layers()) {
            pyb::dict ld;
            ld["id"] = l.id;
            ld["name"] = l.name;
            ld["z_order"] = l.z_order;
            ld["visible"] = l.visible;
            ld["opacity"] = l.opacity;
            ld["size"] = pyb::make_tuple(l.width, l.height);
            ld["extent"] = l.extent ? pyb::cast(*l.extent) : pyb::none();
            layers.append(ld);
        }
        st["layers"] = layers;
        st["changed"] = stack->dirty();
        st["next_id"] = stack->next_id();
        st["builds"] = stack->composite_build_count();
        st["composite"] = pyb::none();
        if (const auto& c = stack->last_build()) st["composite"] = pyb::make_tuple(c->width, c->height, c->layer_ids);
        st["composite_size"] = pyb::make_tuple(stack->composite_width(), stack->composite_height());
        d["stack"] = st;
    }
    return d;
}

pyb::object vector_overlays(const qv::viewer::terrain::ViewerTerrainScene& scene) {
    const auto& stack = scene.vector_overlay_stack();
    if (!stack) return pyb::none();
    pyb::dict d;
    d["enabled"] = stack->enabled();
    d["global_opacity"] = stack->global_opacity();
    d["changed"] = stack->changed;
    d["next_id"] = stack->next_id();
    pyb::list layers;
    for (const auto& entry : stack->layers()) {
        const auto& l = entry.layer;
        pyb::dict ld;
        ld["id"] = entry.id;
        ld["name"] = l.name;
        ld["primitive"] = std::string(qv::viewer::terrain::overlay_primitive_name(l.primitive));
        ld["visible"] = l.visible;
        ld["opacity"] = l.opacity;
        ld["z_order"] = l.z_order;
        ld["vertex_count"] = entry.vertex_count;
        ld["index_count"] = entry.index_count;
        pyb::list packed, normals;
        for (const auto& v : l.vertices) {
            packed.append(pyb::make_tuple(v.position[0], v.position[1], v.position[2]));
            normals.append(pyb::make_tuple(v.normal[0], v.normal[1], v.normal[2]));
        }
        ld["packed"] = packed;
        ld["normals"] = normals;
        layers.append(ld);
    }
    d["layers"] = layers;
    return d;
}

}  // namespace

pyb::object terrain_scene_state(const qv::viewer::Viewer& viewer) {
    pyb::dict d;
    d["last_vector_source_delta"] = viewer.terrain().last_vector_source_delta();
    d["last_vector_packed_delta"] = viewer.terrain().last_vector_packed_delta();
    pyb::list pick_layers;
    for (std::uint32_t id = 0; id < 64; ++id)
        if (viewer.picking().system().find_layer(id)) pick_layers.append(id);
    d["pick_layers"] = pick_layers;
    const auto& scene = viewer.terrain().scene();
    d["scene"] = pyb::none();
    if (!scene) return d;
    pyb::dict s;
    s["terrain"] = terrain_values(scene->terrain() ? &*scene->terrain() : nullptr);
    s["params"] = scene->get_params() ? pyb::cast(*scene->get_params()) : pyb::none();
    s["scatter_batches"] = scene->scatter().batches().size();
    s["scatter_cache_generation"] = scene->scatter().cache_generation();
    pyb::list scatter_names;
    for (const auto& batch : scene->scatter().batches())
        scatter_names.append(batch.name ? pyb::cast(*batch.name) : pyb::none());
    s["scatter_names"] = scatter_names;
    s["pbr"] = scene->pbr_config().enabled;
    const auto& lens = scene->finishing().lens_effects;
    s["lens"] = pyb::make_tuple(lens.distortion, lens.chromatic_aberration, lens.vignette_strength);
    s["overlays"] = raster_overlays(*scene);
    s["vector_overlays"] = vector_overlays(*scene);
    d["scene"] = s;
    return d;
}

pybind11::object terrain_heightfield_maps(const qv::viewer::Viewer& viewer) {
    const auto& scene = viewer.terrain().scene();
    if (!scene) return pyb::none();
    const auto map_array = [&viewer](const std::optional<qv::viewer::terrain::HeightfieldMap>& map) -> pyb::object {
        if (!map) return pyb::none();
        const qv::viewer::terrain::HeightfieldMapTexels texels =
            unwrap(qv::viewer::terrain::HeightfieldCompute::read_map(viewer.device(), viewer.queue(), *map));
        pyb::array_t<float> array({static_cast<pyb::ssize_t>(texels.height), static_cast<pyb::ssize_t>(texels.width)});
        std::memcpy(array.mutable_data(), texels.values.data(), texels.values.size() * sizeof(float));
        return array;
    };
    pyb::dict d;
    d["height_ao"] = map_array(scene->heightfield_compute().height_ao_map());
    d["sun_visibility"] = map_array(scene->heightfield_compute().sun_visibility_map());
    return d;
}

}  // namespace qv::py::viewer

#endif
