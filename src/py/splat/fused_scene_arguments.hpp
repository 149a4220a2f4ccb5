// The scene and fusion-parameter keywords shared by the fused render
// functions, converted once: each field holds the Python value given, or
// nothing for the documented default.
#pragma once

#include <pybind11/pybind11.h>

#include <memory>

#include "points/splat/fused_scene_builder.hpp"
#include "points/splat/fusion_params.hpp"

namespace qv::py::splat {

struct FusedSceneKeywords {
    pybind11::object splats;
    pybind11::object splat_stores;
    pybind11::object pointclouds;
    pybind11::object heights;
    pybind11::object spacing;
    pybind11::object exaggeration;
    pybind11::object terrain_albedo;
    pybind11::object terrain_albedo_map;
    pybind11::object terrain_albedo_sampling;
    pybind11::object splat_page_size;
};

struct FusionKeywords {
    pybind11::object kappa;
    pybind11::object lidar_radius;
    pybind11::object lidar_opacity;
    pybind11::object ibl_occlusion_distance;
    pybind11::object sun_angular_radius_deg;
    pybind11::object splat_self_bias_sigmas;
    pybind11::object lidar_self_bias_radii;
    pybind11::object terrain_smooth_normals;
    pybind11::object lidar_surfels;
    pybind11::object brdf;
    pybind11::object roughness;
    pybind11::object metallic;
    pybind11::object fog_density;
    pybind11::object fog_height_falloff;
    pybind11::object page_capacity;
    pybind11::object splat_slots;
    pybind11::object point_slots;
    pybind11::object policy;
    pybind11::object loader_threads;
};

// Converts the values (TypeError, OverflowError or ValueError for one that
// has the wrong type or range) and maps the two names (ValueError).
points::splat::FusionParams fused_params_from_keywords(const FusionKeywords& keywords);

// Converts the values; the scene's own checks are left to build_fused_scene.
points::splat::FusedSceneRequest fused_scene_request(const FusedSceneKeywords& keywords);

// The scene, or the builder's refusal raised as its Python exception.
points::splat::SceneInputs build_fused_scene(const points::splat::FusedSceneRequest& request, const points::splat::FusionParams& params);

// A built scene as the renderers hold it: shared, with its terrain.
struct SharedFusedScene {
    std::shared_ptr<const points::splat::FusedScene> scene;
    std::shared_ptr<const points::splat::FusedTerrainDesc> terrain;  // or none
};
SharedFusedScene share_fused_scene(points::splat::SceneInputs&& inputs);

}  // namespace qv::py::splat
