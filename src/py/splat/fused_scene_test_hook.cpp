// Test builds only: `_fused_scene_for_test(**keywords)` takes the scene and
// fusion-parameter keywords of the fused render functions, with their
// defaults, builds the parameters and the scene exactly as those functions
// do, and describes the result, so that every argument and scene error can
// be exercised from Python without a GPU. A release module
// (QUARVEX_TEST_HOOKS off) has no such function.
#include "py/binding_catalog.hpp"

#ifdef QUARVEX_TEST_HOOKS

#include <map>
#include <string>

#include "py/exceptions.hpp"
#include "py/splat/fused_scene_arguments.hpp"
#include "py/splat/fused_test_keywords.hpp"

#endif

namespace qv::py::splat {

#ifdef QUARVEX_TEST_HOOKS

void take_fused_test_keywords(const pyb::kwargs& keywords, const char* function, FusedSceneKeywords& scene,
                              FusionKeywords& fusion) {
    const std::map<std::string, pyb::object*> slots{
        {"splats", &scene.splats},
        {"splat_stores", &scene.splat_stores},
        {"pointclouds", &scene.pointclouds},
        {"heights", &scene.heights},
        {"spacing", &scene.spacing},
        {"exaggeration", &scene.exaggeration},
        {"terrain_albedo", &scene.terrain_albedo},
        {"terrain_albedo_map", &scene.terrain_albedo_map},
        {"terrain_albedo_sampling", &scene.terrain_albedo_sampling},
        {"splat_page_size", &scene.splat_page_size},
        {"kappa", &fusion.kappa},
        {"lidar_radius", &fusion.lidar_radius},
        {"lidar_opacity", &fusion.lidar_opacity},
        {"ibl_occlusion_distance", &fusion.ibl_occlusion_distance},
        {"sun_angular_radius_deg", &fusion.sun_angular_radius_deg},
        {"splat_self_bias_sigmas", &fusion.splat_self_bias_sigmas},
        {"lidar_self_bias_radii", &fusion.lidar_self_bias_radii},
        {"terrain_smooth_normals", &fusion.terrain_smooth_normals},
        {"lidar_surfels", &fusion.lidar_surfels},
        {"brdf", &fusion.brdf},
        {"roughness", &fusion.roughness},
        {"metallic", &fusion.metallic},
        {"fog_density", &fusion.fog_density},
        {"fog_height_falloff", &fusion.fog_height_falloff},
        {"page_capacity", &fusion.page_capacity},
        {"splat_slots", &fusion.splat_slots},
        {"point_slots", &fusion.point_slots},
        {"policy", &fusion.policy},
        {"loader_threads", &fusion.loader_threads},
    };
    for (const auto& [key, value] : keywords) {
        const std::string name = pyb::str(key);
        const auto slot = slots.find(name);
        if (slot == slots.end()) {
            throw pyb::type_error(std::string(function) + "() got an unexpected keyword argument '" + name + "'");
        }
        *slot->second = pyb::reinterpret_borrow<pyb::object>(value);
    }
}

namespace {

// {"page_count", "logical_primitives", "sources" (labels in source order),
// "terrain" (None or (width, height))}.
pyb::dict fused_scene_for_test(const pyb::kwargs& keywords) {
    FusedSceneKeywords scene;
    FusionKeywords fusion;
    take_fused_test_keywords(keywords, "_fused_scene_for_test", scene, fusion);
    // The fused functions build the parameters before the scene.
    const points::splat::FusionParams params = fused_params_from_keywords(fusion);
    const points::splat::FusedSceneRequest request = fused_scene_request(scene);
    const points::splat::SceneInputs inputs = build_fused_scene(request, params);
    pyb::list labels;
    for (const auto& source : *inputs.scene.sources()) labels.append(source->label());
    pyb::dict out;
    out["page_count"] = inputs.scene.page_count();
    out["logical_primitives"] = inputs.scene.logical_primitives();
    out["sources"] = labels;
    out["terrain"] = inputs.terrain ? pyb::object(pyb::make_tuple(inputs.terrain->width, inputs.terrain->height))
                                    : pyb::object(pyb::none());
    return out;
}

}  // namespace

#endif

void contribute_fused_scene_test_hook(BindingCatalog& catalog) {
#ifdef QUARVEX_TEST_HOOKS
    catalog.add_function("_fused_scene_for_test", [](pyb::module_& m) {
        return pyb::cpp_function(&fused_scene_for_test, pyb::name("_fused_scene_for_test"), pyb::scope(m),
                                 pyb::doc(signature_doc("_fused_scene_for_test", "**keywords").c_str()));
    });
#else
    (void)catalog;
#endif
}

}  // namespace qv::py::splat
