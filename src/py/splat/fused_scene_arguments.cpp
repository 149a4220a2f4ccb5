/*
 * Converts the keyword values of the fused render functions into native parameters and a scene
 * request, then runs the scene builder and turns its refusals into Python exceptions.
 * build_fused_scene needs the results of both conversions, and share_fused_scene takes its result
 * apart for holders that share it. A null object marks an omitted keyword, which the scalar
 * helpers answer with a fallback and the list helpers with an empty vector. Conversion stops at
 * the first exception, so statement order decides which of several bad arguments is reported.
 */
#include "py/splat/fused_scene_arguments.hpp"

#include <pybind11/numpy.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "py/arguments.hpp"
#include "py/exceptions.hpp"
#include "py/splat/splat_cloud_object.hpp"

namespace qv::py::splat {

namespace {

// Treats None like an omitted keyword, for the arguments where None means absent. The null test
// has to stay: is_none() is false for a null object, so without it an omitted keyword would count
// as given.
bool fused_given(const pyb::object& value) { return value && !value.is_none(); }

// The test is on the object's pointer, not on Python truth, so a given 0.0 is converted rather
// than replaced by the fallback. None is a real object too and goes to the conversion.
float fused_float(const pyb::object& value, const char* name, float fallback) {
    return value ? float_argument(value, name) : fallback;
}

std::uint32_t fused_u32(const pyb::object& value, const char* name, std::uint32_t fallback) {
    return value ? u32_argument(value, name) : fallback;
}

bool fused_bool(const pyb::object& value, const char* name, bool fallback) {
    return value ? bool_argument(value, name) : fallback;
}

std::vector<std::string> fused_path_list(const pyb::object& value, const char* name) {
    std::vector<std::string> paths;
    if (!value) return paths;
    for (const pyb::object& item : sequence_argument(value, name)) paths.push_back(text_path_argument(item, name));
    return paths;
}

std::vector<points::splat::PointCloudInput> fused_point_clouds(const pyb::object& value) {
    std::vector<points::splat::PointCloudInput> clouds;
    if (!value) return clouds;
    for (const pyb::object& item : sequence_argument(value, "pointclouds")) {
        // The tuple test comes first so that len() is asked only of a tuple; a list of three items
        // is refused as well.
        if (!pyb::isinstance<pyb::tuple>(item) || pyb::len(item) != 3) {
            throw pyb::type_error("pointclouds items must be (path, (x, y, z), z_up) tuples, not " +
                                  python_type_name(item));
        }
        const auto fields = pyb::reinterpret_borrow<pyb::tuple>(item);
        points::splat::PointCloudInput cloud;
        cloud.path = text_path_argument(fields[0], "pointclouds");
        cloud.origin = double3_tuple_argument(fields[1], "pointclouds");
        cloud.z_up = bool_argument(fields[2], "pointclouds");
        clouds.push_back(std::move(cloud));
    }
    return clouds;
}

points::splat::HeightsInput fused_heights(const pyb::object& value) {
    const auto array = typed_array_argument<float>(value, "heights", 2);
    points::splat::HeightsInput heights;
    // Clamping before the cast makes an oversized dimension detectable: 4294967296 rows become
    // 4294967295, which differs from the shape and raises below, where a plain cast would wrap to
    // 0.
    heights.rows = static_cast<std::uint32_t>(std::min<pyb::ssize_t>(array.shape(0), UINT32_MAX));
    heights.cols = static_cast<std::uint32_t>(std::min<pyb::ssize_t>(array.shape(1), UINT32_MAX));
    if (static_cast<pyb::ssize_t>(heights.rows) != array.shape(0) ||
        static_cast<pyb::ssize_t>(heights.cols) != array.shape(1)) {
        throw pyb::value_error("terrain heights have more than 4294967295 rows or columns");
    }
    const auto rows = row_major<float>(array);
    heights.values.assign(rows.data(), rows.data() + rows.size());
    return heights;
}

points::splat::AlbedoMapInput fused_albedo_map(const pyb::object& value) {
    const auto array = typed_array_argument<std::uint8_t>(value, "terrain_albedo_map", 3);
    points::splat::AlbedoMapInput map;
    // The shape is recorded as given and not judged here: an array of shape (512, 256, 3) yields
    // those three extents and 393216 bytes.
    for (pyb::ssize_t d = 0; d < array.ndim(); ++d) map.shape.push_back(static_cast<std::uint64_t>(array.shape(d)));
    const auto bytes = row_major<std::uint8_t>(array);
    map.bytes.assign(bytes.data(), bytes.data() + bytes.size());
    return map;
}

}  // namespace

points::splat::FusionParams fused_params_from_keywords(const FusionKeywords& k) {
    // Both names are converted to text before the numbers, so a policy that is not text is
    // reported ahead of a bad kappa. Mapping the names is left to fusion_params at the end.
    const std::string brdf = k.brdf ? text_argument(k.brdf, "brdf") : std::string("lambert");
    const std::string policy = k.policy ? text_argument(k.policy, "policy") : std::string("exact");
    points::splat::FusionArguments arguments;
    arguments.terrain_smooth_normals = fused_bool(k.terrain_smooth_normals, "terrain_smooth_normals", true);
    arguments.lidar_surfels = fused_bool(k.lidar_surfels, "lidar_surfels", true);
    arguments.brdf = brdf;
    arguments.page_capacity = fused_u32(k.page_capacity, "page_capacity", 4096);
    arguments.kappa = fused_float(k.kappa, "kappa", 4.0f);
    arguments.lidar_radius = fused_float(k.lidar_radius, "lidar_radius", 0.2f);
    arguments.lidar_opacity = fused_float(k.lidar_opacity, "lidar_opacity", 1.0f);
    arguments.ibl_occlusion_distance = fused_float(k.ibl_occlusion_distance, "ibl_occlusion_distance", 12.0f);
    arguments.sun_angular_radius_deg = fused_float(k.sun_angular_radius_deg, "sun_angular_radius_deg", 0.2665f);
    arguments.splat_self_bias_sigmas = fused_float(k.splat_self_bias_sigmas, "splat_self_bias_sigmas", 2.0f);
    arguments.lidar_self_bias_radii = fused_float(k.lidar_self_bias_radii, "lidar_self_bias_radii", 1.0f);
    arguments.roughness = fused_float(k.roughness, "roughness", 0.6f);
    arguments.metallic = fused_float(k.metallic, "metallic", 0.0f);
    arguments.fog_density = fused_float(k.fog_density, "fog_density", 0.0f);
    arguments.fog_height_falloff = fused_float(k.fog_height_falloff, "fog_height_falloff", 0.0f);
    arguments.splat_slots = fused_u32(k.splat_slots, "splat_slots", 96);
    arguments.point_slots = fused_u32(k.point_slots, "point_slots", 96);
    arguments.policy = policy;
    arguments.loader_threads = k.loader_threads ? u64_argument(k.loader_threads, "loader_threads") : 2;
    return unwrap(points::splat::fusion_params(arguments));
}

points::splat::FusedSceneRequest fused_scene_request(const FusedSceneKeywords& k) {
    points::splat::FusedSceneRequest request;
    if (fused_given(k.splats)) {
        request.splats = instance_argument<SplatCloudObject>(k.splats, "splats", "GaussianSplatCloud").cloud;
    }
    if (fused_given(k.splat_page_size)) request.splat_page_size = u32_argument(k.splat_page_size, "splat_page_size");
    request.splat_stores = fused_path_list(k.splat_stores, "splat_stores");
    request.pointclouds = fused_point_clouds(k.pointclouds);
    // An omitted value leaves the request's own default in place, as with terrain_albedo and
    // terrain_albedo_sampling below. None does not count as omitted here and goes to the
    // conversion.
    if (k.spacing) {
        const auto spacing = pair_argument<float>(k.spacing, "spacing",
                                                  [](const pyb::handle& v) { return float_argument(v, "spacing"); });
        request.spacing = {spacing[0], spacing[1]};
    }
    request.exaggeration = fused_float(k.exaggeration, "exaggeration", 1.0f);
    if (fused_given(k.heights)) request.heights = fused_heights(k.heights);
    if (k.terrain_albedo) request.terrain_albedo = float3_tuple_argument(k.terrain_albedo, "terrain_albedo");
    if (fused_given(k.terrain_albedo_map)) request.terrain_albedo_map = fused_albedo_map(k.terrain_albedo_map);
    if (k.terrain_albedo_sampling) {
        request.terrain_albedo_sampling = text_argument(k.terrain_albedo_sampling, "terrain_albedo_sampling");
    }
    return request;
}

points::splat::SceneInputs build_fused_scene(const points::splat::FusedSceneRequest& request, const points::splat::FusionParams& params) {
    auto inputs = points::splat::build_scene(request, params);
    if (inputs.ok()) return std::move(inputs).value();
    const points::splat::SceneBuildError& failure = inputs.error();
    // The os_error flag lies beside the error rather than in it, so such a failure has to be
    // singled out here to reach Python as OSError.
    if (failure.os_error) raise_exception(PyExc_OSError, failure.error.message());
    raise(failure.error);
}

// Consumes the built scene: it moves into a shared, read-only object, and the terrain pointer,
// which may be null, moves along. The caller must not rely on the contents of inputs afterwards.
SharedFusedScene share_fused_scene(points::splat::SceneInputs&& inputs) {
    return {std::make_shared<const points::splat::FusedScene>(std::move(inputs.scene)), std::move(inputs.terrain)};
}

}  // namespace qv::py::splat
