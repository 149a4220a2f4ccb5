#include "py/terrain/terrain_params_object.hpp"

#include <memory>
#include <mutex>

#include "py/overlay/overlay_layer_object.hpp"
#include "py/terrain/attribute_reading.hpp"
#include "py/terrain/decoders.hpp"

namespace qv::py::terrain {

namespace {

std::mutex& deferred_refs_mutex() {
    static std::mutex mutex;
    return mutex;
}

std::vector<PythonSettingsRefs*>& deferred_refs() {
    static std::vector<PythonSettingsRefs*> pending;
    return pending;
}

// CPython calls this from its evaluation loop, C frames that no C++
// exception may cross; a release that fails leaves the bundles for the next
// one (a failed lock is the only thing that can throw here).
int release_deferred_refs_callback(void*) noexcept {
    try {
        release_deferred_python_refs();
    } catch (...) {
    }
    return 0;
}

void release_python_refs(PythonSettingsRefs* refs) {
    // After the interpreter is gone the references cannot be released; they
    // are left to the process's end.
    if (!Py_IsInitialized()) return;
    if (PyGILState_Check()) {
        delete refs;
        return;
    }
    {
        std::lock_guard lock(deferred_refs_mutex());
        deferred_refs().push_back(refs);
    }
    // Safe without the lock. A full queue leaves the bundle for the next
    // scheduled or explicit release.
    Py_AddPendingCall(&release_deferred_refs_callback, nullptr);
}

}  // namespace

std::shared_ptr<const PythonSettingsRefs> share_python_refs(PythonSettingsRefs refs) {
    return std::shared_ptr<const PythonSettingsRefs>(new PythonSettingsRefs(std::move(refs)),
                                                     [](const PythonSettingsRefs* p) {
                                                         release_python_refs(const_cast<PythonSettingsRefs*>(p));
                                                     });
}

void release_deferred_python_refs() {
    std::vector<PythonSettingsRefs*> pending;
    {
        std::lock_guard lock(deferred_refs_mutex());
        pending.swap(deferred_refs());
    }
    for (PythonSettingsRefs* refs : pending) delete refs;
}

std::size_t deferred_python_ref_count() {
    std::lock_guard lock(deferred_refs_mutex());
    return deferred_refs().size();
}

TerrainRenderParams from_python_params(const pyb::handle& params) {
    release_deferred_python_refs();
    CoreDecoding core = parse_core_params(params);

    PythonSettingsRefs refs;
    refs.python_object = pyb::reinterpret_borrow<pyb::object>(params);
    refs.light = read_required(params, "light");
    refs.ibl = read_required(params, "ibl");
    refs.shadows = read_required(params, "shadows");
    refs.triplanar = read_required(params, "triplanar");
    refs.pom = read_required(params, "pom");
    refs.lod = read_required(params, "lod");
    refs.sampling = read_required(params, "sampling");
    refs.clamp = read_required(params, "clamp");

    TerrainRenderParams out;
    qv::terrain::params::TerrainParams& native = out.native;
    static_cast<qv::terrain::params::CoreSettings&>(native) = std::move(core.core);
    native.water_optics = parse_water_optics(params);

    qv::terrain::params::DecodedTerrainSettings& d = native.decoded;
    d.light = parse_light_settings(refs.light);
    d.triplanar = parse_triplanar_settings(refs.triplanar);
    d.pom = parse_pom_settings(refs.pom);
    d.lod = parse_lod_settings(refs.lod);
    d.clamp = parse_clamp_settings(refs.clamp);
    d.sampling = parse_sampling_settings(refs.sampling);
    d.shadows = parse_shadow_settings(refs.shadows);
    d.fog = parse_fog_settings(params);
    d.reflection = parse_reflection_settings(params);
    d.detail = parse_detail_settings(params);
    d.height_ao = parse_height_ao_settings(params);
    d.sun_visibility = parse_sun_visibility_settings(params);
    d.bloom = parse_bloom_settings(params);
    d.materials = parse_material_layer_settings(params);
    d.vector_overlay = parse_vector_overlay_settings(params);
    d.tonemap = parse_tonemap_settings(params);
    d.aov = parse_aov_settings(params);
    d.screen_space = parse_screen_space_settings(params);
    d.dof = parse_dof_settings(params);
    d.motion_blur = parse_motion_blur_settings(params);
    d.lens_effects = parse_lens_effects_settings(params);
    d.denoise = parse_denoise_settings(params);
    d.volumetrics = parse_volumetrics_settings(params);
    d.sky = parse_sky_settings(params);
    d.probes = parse_probe_settings(params);
    d.reflection_probes = parse_reflection_probe_settings(params);
    d.vt = parse_vt_settings(params);

    refs.overlays = extract_overlays(read_required(params, "overlays"));
    for (const pyb::object& layer : refs.overlays)
        if (auto made = overlay::native_overlay_layer(layer))
            native.overlays.push_back(std::make_shared<const render::overlay::OverlayLayer>(std::move(*made)));
    if (core.vidovez_frame_json)
        native.compiled_frame =
            checked(qv::terrain::params::matching_compiled_frame(*core.vidovez_frame_json, native.aa_seed, native.aa_samples));
    out.python = share_python_refs(std::move(refs));
    return out;
}

}  // namespace qv::py::terrain
