// The TerrainRenderParams class: the constructor decoding a settings object,
// the read-only properties, screen_space_settings, the projection methods
// and the repr.
#include <map>
#include <string>

#include "py/binding_catalog.hpp"
#include "py/terrain/projection_methods.hpp"
#include "py/terrain/terrain_params_object.hpp"

namespace qv::py::terrain {

namespace {

using Params = TerrainRenderParams;

pyb::list params_float_list(const std::vector<float>& values) {
    pyb::list out;
    for (const float v : values) out.append(static_cast<double>(v));
    return out;
}

pyb::object params_optional_list(const std::optional<std::vector<float>>& values) {
    if (!values) return pyb::none();
    return params_float_list(*values);
}

template <class T>
pyb::object params_optional(const std::optional<T>& value) {
    if (!value) return pyb::none();
    return pyb::cast(*value);
}

pyb::object params_optional_float(const std::optional<float>& value) {
    if (!value) return pyb::none();
    return pyb::float_(static_cast<double>(*value));
}

pyb::dict material_map_paths(const Params& p) {
    const auto& m = p.native.decoded.materials;
    // Keyed in the order of the keys.
    std::map<std::string, std::string> paths;
    if (m.albedo_path) paths["albedo"] = *m.albedo_path;
    if (m.normal_path) paths["normal"] = *m.normal_path;
    if (m.roughness_path) paths["roughness"] = *m.roughness_path;
    if (m.mask_path) paths["mask"] = *m.mask_path;
    pyb::dict out;
    for (const auto& [key, path] : paths) out[pyb::str(key)] = pyb::str(path);
    return out;
}

pyb::dict screen_space_settings(const Params& p) {
    const auto& s = p.native.decoded.screen_space;
    pyb::dict out;
    out["enabled"] = s.enabled;
    out["ssao_enabled"] = s.ssao_enabled;
    out["ssao_radius"] = static_cast<double>(s.ssao_radius);
    out["ssao_intensity"] = static_cast<double>(s.ssao_intensity);
    out["ssgi_enabled"] = s.ssgi_enabled;
    out["ssgi_intensity"] = static_cast<double>(s.ssgi_intensity);
    out["ssr_enabled"] = s.ssr_enabled;
    out["ssr_intensity"] = static_cast<double>(s.ssr_intensity);
    out["taa_enabled"] = s.taa_enabled;
    out["temporal_alpha"] = static_cast<double>(s.temporal_alpha);
    return out;
}

std::string params_repr(const Params& p) {
    return "TerrainRenderParams(size_px=(" + std::to_string(p.native.size_px[0]) + "," +
           std::to_string(p.native.size_px[1]) + ") , overlays=" + std::to_string(p.python->overlays.size()) +
           ", msaa_samples=" + std::to_string(p.native.msaa_samples) + ")";
}

template <class F>
void params_property(pyb::class_<Params>& cls, const char* name, F getter, const char* doc = nullptr) {
    if (doc) cls.def_property_readonly(name, getter, doc);
    else cls.def_property_readonly(name, getter);
}

void add_value_properties(pyb::class_<Params>& cls) {
    const auto f = [](float v) { return pyb::float_(static_cast<double>(v)); };
    params_property(cls, "size_px",
                    [](const Params& p) { return pyb::make_tuple(p.native.size_px[0], p.native.size_px[1]); });
    params_property(cls, "render_scale", [f](const Params& p) { return f(p.native.render_scale); });
    params_property(cls, "msaa_samples", [](const Params& p) { return p.native.msaa_samples; });
    params_property(cls, "z_scale", [f](const Params& p) { return f(p.native.z_scale); });
    params_property(cls, "cam_target", [](const Params& p) {
        return params_float_list({p.native.cam_target.x, p.native.cam_target.y, p.native.cam_target.z});
    });
    params_property(cls, "cam_radius", [f](const Params& p) { return f(p.native.cam_radius); });
    params_property(cls, "cam_phi_deg", [f](const Params& p) { return f(p.native.cam_phi_deg); });
    params_property(cls, "cam_theta_deg", [f](const Params& p) { return f(p.native.cam_theta_deg); });
    params_property(cls, "cam_gamma_deg", [f](const Params& p) { return f(p.native.cam_gamma_deg); });
    params_property(cls, "fov_y_deg", [f](const Params& p) { return f(p.native.fov_y_deg); });
    params_property(cls, "clip",
                    [f](const Params& p) { return pyb::make_tuple(f(p.native.clip[0]), f(p.native.clip[1])); });
    params_property(cls, "exposure", [f](const Params& p) { return f(p.native.exposure); });
    params_property(cls, "gamma", [f](const Params& p) { return f(p.native.gamma); });
    params_property(cls, "albedo_mode", [](const Params& p) { return pyb::str(p.native.albedo_mode); });
    params_property(cls, "colormap_strength", [f](const Params& p) { return f(p.native.colormap_strength); });
    params_property(cls, "hue_variation_strength", [f](const Params& p) { return f(p.native.hue_variation_strength); });
    params_property(cls, "material_slope_bias", [f](const Params& p) { return f(p.native.material_slope_bias); });
    params_property(cls, "material_layer_centers",
                    [](const Params& p) { return params_optional_list(p.native.material_layer_centers); });
    params_property(cls, "nodata_height_below",
                    [](const Params& p) { return params_optional_float(p.native.nodata_height_below); });
    params_property(cls, "ao_weight", [f](const Params& p) { return f(p.native.ao_weight); },
                    "P5: Get AO weight (0.0 = no AO, 1.0 = full AO)");
    params_property(cls, "height_curve_mode", [](const Params& p) { return pyb::str(p.native.height_curve_mode); });
    params_property(cls, "height_curve_strength", [f](const Params& p) { return f(p.native.height_curve_strength); });
    params_property(cls, "height_curve_power", [f](const Params& p) { return f(p.native.height_curve_power); });
    params_property(cls, "lambert_contrast", [f](const Params& p) { return f(p.native.lambert_contrast); },
                    "P5-L: Lambert contrast parameter [0,1] for gradient enhancement");
    params_property(cls, "colormap_srgb", [](const Params& p) { return p.native.colormap_srgb; },
                    "P6.1: Use Rgba8UnormSrgb for colormap texture (correct color space sampling)");
    params_property(cls, "output_srgb_eotf", [](const Params& p) { return p.native.output_srgb_eotf; },
                    "P6.1: Use exact linear_to_srgb() instead of pow-gamma for output encoding");
    params_property(cls, "camera_mode", [](const Params& p) { return pyb::str(p.native.camera_mode); },
                    "P7: Camera projection mode (\"screen\" = fullscreen triangle, \"mesh\" = perspective grid)");
    params_property(cls, "culling", [](const Params& p) { return pyb::str(p.native.culling); });
    params_property(cls, "shading", [](const Params& p) { return pyb::str(p.native.shading); });
    params_property(cls, "vt_store", [](const Params& p) { return params_optional(p.native.vt_store); });
    params_property(cls, "prefetch_horizon_ms", [f](const Params& p) { return f(p.native.prefetch_horizon_ms); });
    params_property(cls, "vt_upload_budget_bytes", [](const Params& p) { return p.native.vt_upload_budget_bytes; });
    params_property(cls, "debug_mode", [](const Params& p) { return p.native.debug_mode; },
                    "P7: Debug mode for projection probes (0=normal, 40=view-depth, 41=NDC depth, 42=view-pos XYZ)");
    params_property(cls, "aa_samples", [](const Params& p) { return p.native.aa_samples; },
                    "M1: Accumulation AA sample count (1 = no AA, 16/64/256 typical for offline)");
    params_property(cls, "aa_seed", [](const Params& p) { return params_optional(p.native.aa_seed); },
                    "M1: Accumulation AA seed for deterministic jitter (None = default sequence)");
    params_property(cls, "terrain_data_revision",
                    [](const Params& p) { return params_optional(p.native.terrain_data_revision); });
    params_property(cls, "height_curve_lut", [](const Params& p) -> pyb::object {
        if (!p.native.height_curve_lut) return pyb::none();
        return params_float_list(*p.native.height_curve_lut);
    });
}

void add_object_properties(pyb::class_<Params>& cls) {
    params_property(cls, "overlays", [](const Params& p) {
        pyb::list out;
        for (const pyb::object& layer : p.python->overlays) out.append(layer);
        return out;
    });
    params_property(cls, "light", [](const Params& p) { return p.python->light; });
    params_property(cls, "ibl", [](const Params& p) { return p.python->ibl; });
    params_property(cls, "shadows", [](const Params& p) { return p.python->shadows; });
    params_property(cls, "triplanar", [](const Params& p) { return p.python->triplanar; });
    params_property(cls, "pom", [](const Params& p) { return p.python->pom; });
    params_property(cls, "lod", [](const Params& p) { return p.python->lod; });
    params_property(cls, "sampling", [](const Params& p) { return p.python->sampling; });
    params_property(cls, "clamp", [](const Params& p) { return p.python->clamp; });
    params_property(cls, "python_object", [](const Params& p) { return p.python->python_object; });
    params_property(cls, "material_map_paths", &material_map_paths);
}

}  // namespace

pyb::object terrain_render_params_type(pyb::module_& m) {
    static pyb::object type = [&] {
        pyb::class_<Params> cls(m, "TerrainRenderParams",
                                "TerrainRenderParams(params)\n--\n\n"
                                "Terrain render parameter wrapper used by the native renderer.");
        cls.def(pyb::init([](const pyb::object& params) { return from_python_params(params); }), pyb::arg("params"),
                "__init__(self, params)\n--\n\n");
        add_projection_methods(cls);
        add_value_properties(cls);
        add_object_properties(cls);
        cls.def("screen_space_settings", &screen_space_settings, "screen_space_settings($self)\n--\n\n");
        cls.def("__repr__", &params_repr);
        return pyb::object(cls);
    }();
    return type;
}

}  // namespace qv::py::terrain

namespace qv::py::terrain {

void contribute_terrain_params(BindingCatalog& catalog) {
    catalog.add_class("TerrainRenderParams", &terrain::terrain_render_params_type);
}

}  // namespace qv::py::terrain
