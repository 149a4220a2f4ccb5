// render_fused_reference: a fused scene rendered as hard proxies by the
// fused reference, with the receiver kind and sun-shadow class of every
// pixel. The fusion parameters are fixed but for the few that shape the
// proxies; the scene is built by the fused functions' shared conversion.
// The interpreter lock is released only around the render.
#include <pybind11/numpy.h>

#include <array>
#include <cstdint>
#include <string>
#include <utility>

#include "foundation/util/number_text.hpp"
#include "gpu/context/gpu_context.hpp"
#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/certified_render.hpp"
#include "py/exceptions.hpp"
#include "py/released_gil.hpp"
#include "py/splat/fused_call_keywords.hpp"
#include "py/splat/fused_scene_arguments.hpp"
#include "trace/fused_reference/receiver_classes.hpp"
#include "trace/fused_reference/render_fused_reference.hpp"
#include "trace/hybrid/fused_sky.hpp"

namespace qv::py::splat {

namespace {

// The argument check, the certificate label, the catalog entry and the docstring share this one
// spelling, so a rename happens here alone.
constexpr const char* kFusedReferenceName = "render_fused_reference";

// Text for the docstring only: the defaults shown here have no effect on a call. The effective
// ones are the fallbacks in render_fused_reference and the shared conversions, so a changed
// default has to be edited in both places, such as `frames=64` here and the 64 passed to
// fused_reference_u32.
constexpr const char* kFusedReferenceParams =
    "*, cam_origin, cam_look_at, width, height, region, splats=None, splat_stores=..., pointclouds=..., "
    "heights=None, spacing=..., exaggeration=1.0, terrain_albedo_map=None, terrain_albedo_sampling=\"bilinear\", "
    "cam_up=..., fov_y_deg=45.0, frames=64, seed=0, sun_azimuth_deg=135.0, sun_elevation_deg=45.0, "
    "sun_intensity=2.5, sun_color=..., kappa=4.0, lidar_radius=0.2, lidar_opacity=1.0, page_capacity=4096, "
    "splat_page_size=None, min_sun_cosine=0.15, lidar_surfels=True, certificate=None, cache=None";

constexpr const char* kFusedReferenceProse =
    "Render the hard-proxy path-traced occlusion reference of a fused scene with\n"
    "the ZUDIVAVI wavefront tracer and classify every pixel: splats inside `region`\n"
    "become half-transmittance iso-ellipsoid meshes, LiDAR points icosahedra of the\n"
    "half-coverage radius, the terrain a triangle mesh. Returns a dict: `radiance`,\n"
    "`albedo`, `normal` (H, W, 3) float32, `depth` (H, W) float32, `receiver_class`\n"
    "(H, W) uint8 in the fused hit kinds (0 miss, 3 terrain, 4 splat, 5 LiDAR),\n"
    "`shadow` (H, W) int8 (-1 unclassified, 0 lit, 1 shadowed), and the proxy counts\n"
    "`terrain_triangles`, `splat_proxies`, `lidar_proxies`. Low-level seam; see\n"
    "`quarvex.splat.render_fused_reference`.";

// Name and description go into the certificate through record_model; nothing is computed from
// them.
constexpr const char* kFusedReferenceModel = "splat_fusion.hard_proxy_reference";
constexpr const char* kFusedReferenceModelText =
    "splats as half-transmittance iso-ellipsoid meshes, LiDAR sphelets as icosahedra of the half-coverage radius, "
    "terrain as a triangle mesh; ZUDIVAVI wavefront path tracer";

// The keywords in signature order.
enum FusedReferenceSlot : std::size_t {
    // A slot is an index into both the keyword table and the array of values, so the order here
    // has to be that of kFusedReferenceKeywords: kRefRegion is 4, and the fifth row there is
    // "region". A name inserted in only one of the two shifts the later keywords onto their
    // neighbours' values.
    kRefCamOrigin, kRefCamLookAt, kRefWidth, kRefHeight, kRefRegion, kRefSplats, kRefSplatStores, kRefPointclouds,
    kRefHeights, kRefSpacing, kRefExaggeration, kRefAlbedoMap, kRefAlbedoSampling, kRefCamUp, kRefFovY, kRefFrames,
    kRefSeed, kRefSunAzimuth, kRefSunElevation, kRefSunIntensity, kRefSunColor, kRefKappa, kRefLidarRadius,
    kRefLidarOpacity, kRefPageCapacity, kRefSplatPageSize, kRefMinSunCosine, kRefLidarSurfels, kRefCertificate,
    // The count comes last and follows from the entries before it, here 30. It sizes both the
    // table and the value array.
    kRefCache, kRefSlotCount
};

// `true` marks the keywords that the signature shows without a default. A row too many does not
// compile, but a row too few does and leaves a value-initialised entry at the end, so add the slot
// and the row together.
constexpr std::array<FusedKeyword, kRefSlotCount> kFusedReferenceKeywords{{
    {"cam_origin", true}, {"cam_look_at", true}, {"width", true}, {"height", true}, {"region", true},
    {"splats", false}, {"splat_stores", false}, {"pointclouds", false}, {"heights", false}, {"spacing", false},
    {"exaggeration", false}, {"terrain_albedo_map", false}, {"terrain_albedo_sampling", false}, {"cam_up", false},
    {"fov_y_deg", false}, {"frames", false}, {"seed", false}, {"sun_azimuth_deg", false},
    {"sun_elevation_deg", false}, {"sun_intensity", false}, {"sun_color", false}, {"kappa", false},
    {"lidar_radius", false}, {"lidar_opacity", false}, {"page_capacity", false}, {"splat_page_size", false},
    {"min_sun_cosine", false}, {"lidar_surfels", false}, {"certificate", false}, {"cache", false},
}};

// The test is for presence, not for truth: an omitted keyword is a null object and takes the
// fallback, while an explicit None or 0.0 is an object and goes on to float_argument.
float fused_reference_float(const pyb::object& value, const char* name, float fallback) {
    return value ? float_argument(value, name) : fallback;
}

std::uint32_t fused_reference_u32(const pyb::object& value, const char* name, std::uint32_t fallback) {
    return value ? u32_argument(value, name) : fallback;
}

std::array<float, 3> fused_reference_float3(const pyb::object& value, const char* name, std::array<float, 3> fallback) {
    return value ? float3_tuple_argument(value, name) : fallback;
}

// The request after conversion, without the scene.
struct FusedReferenceRequest {
    // Filled in two stages: camera, image and sun from the keywords, then the scene and terrain
    // once they have been built.
    trace::hybrid::FusedReferenceDesc desc;
    // Kept outside the descriptor because the tracer does not receive it; it is used after the
    // render, when the receivers are classified.
    float min_sun_cosine = 0.15f;
};

// Takes the output as an rvalue so that the float buffers can be handed on to the arrays. The
// interpreter lock must be held, since Python objects are created here.
pyb::dict fused_reference_result(trace::hybrid::FusedReferenceOutput&& out, const trace::fused_reference::ReceiverClasses& classes) {
    // Signed, as numpy shapes are. A 640 by 480 image gives the shape (480, 640, 3), rows first.
    const pyb::ssize_t h = out.height, w = out.width;
    pyb::dict result;
    result["radiance"] = fused_output_array(std::move(out.radiance), {h, w, 3});
    result["albedo"] = fused_output_array(std::move(out.albedo), {h, w, 3});
    result["normal"] = fused_output_array(std::move(out.normal), {h, w, 3});
    result["depth"] = fused_output_array(std::move(out.depth), {h, w});
    pyb::array_t<std::uint8_t> receiver({h, w});
    // The number of bytes written comes from the classes, the room for them from h and w. Both
    // must describe the same image: 4 by 3 pixels need exactly 12 entries, and more would run past
    // the array.
    std::copy(classes.receiver_class.begin(), classes.receiver_class.end(), receiver.mutable_data());
    pyb::array_t<std::int8_t> shadow({h, w});
    std::copy(classes.shadow.begin(), classes.shadow.end(), shadow.mutable_data());
    result["receiver_class"] = receiver;
    result["shadow"] = shadow;
    // Still valid after the moves above, which took only the image buffers out of `out`.
    result["terrain_triangles"] = out.terrain_triangles;
    result["splat_proxies"] = out.splat_proxies;
    result["lidar_proxies"] = out.lidar_proxies;
    return result;
}

// Converts the keywords first, then builds the scene, then renders inside certified_render.
// Conversions raise Python errors and so run with the lock held, before any work on the device;
// their order decides which of several bad arguments is reported.
pyb::dict render_fused_reference(const pyb::args& args, const pyb::kwargs& kwargs) {
    std::array<pyb::object, kRefSlotCount> v;
    // Positional arguments are passed along too, as the binding accepts them and leaves their
    // handling to this call. Afterwards v is read by slot.
    take_fused_keywords(kFusedReferenceName, args, kwargs, kFusedReferenceKeywords, v);

    FusedReferenceRequest request;
    trace::hybrid::FusedReferenceDesc& desc = request.desc;
    desc.cam_origin = float3_tuple_argument(v[kRefCamOrigin], "cam_origin");
    desc.cam_look_at = float3_tuple_argument(v[kRefCamLookAt], "cam_look_at");
    desc.width = u32_argument(v[kRefWidth], "width");
    desc.height = u32_argument(v[kRefHeight], "height");
    // Both corners go through the same conversion. The first becomes the minimum and the second
    // the maximum, without sorting here: ((0, 0, 0), (10, 5, 10)) gives region_min (0, 0, 0).
    const auto region = pair_argument<std::array<float, 3>>(
        v[kRefRegion], "region", [](const pyb::handle& corner) { return float3_tuple_argument(corner, "region"); });
    desc.region_min = region[0];
    desc.region_max = region[1];

    FusedSceneKeywords scene_keywords;
    // The objects are passed on unconverted, so an omitted keyword stays null and
    // fused_scene_request can tell it from a given one.
    scene_keywords.splats = v[kRefSplats];
    scene_keywords.splat_stores = v[kRefSplatStores];
    scene_keywords.pointclouds = v[kRefPointclouds];
    scene_keywords.heights = v[kRefHeights];
    scene_keywords.spacing = v[kRefSpacing];
    scene_keywords.exaggeration = v[kRefExaggeration];
    scene_keywords.terrain_albedo_map = v[kRefAlbedoMap];
    scene_keywords.terrain_albedo_sampling = v[kRefAlbedoSampling];
    scene_keywords.splat_page_size = v[kRefSplatPageSize];
    // The proxies carry albedos of their own; the terrain's uniform albedo
    // is the fixed grey (a map still applies).
    scene_keywords.terrain_albedo = pyb::make_tuple(0.5, 0.5, 0.5);
    // Only converts the request; the costlier build waits until the fusion parameters are known as
    // well.
    const points::splat::FusedSceneRequest scene_request = fused_scene_request(scene_keywords);

    desc.cam_up = fused_reference_float3(v[kRefCamUp], "cam_up", {0.0f, 1.0f, 0.0f});
    desc.fov_y_deg = fused_reference_float(v[kRefFovY], "fov_y_deg", 45.0f);
    desc.frames = fused_reference_u32(v[kRefFrames], "frames", 64);
    desc.seed = fused_reference_u32(v[kRefSeed], "seed", 0);
    desc.sun_azimuth_deg = fused_reference_float(v[kRefSunAzimuth], "sun_azimuth_deg", 135.0f);
    desc.sun_elevation_deg = fused_reference_float(v[kRefSunElevation], "sun_elevation_deg", 45.0f);
    desc.sun_intensity = fused_reference_float(v[kRefSunIntensity], "sun_intensity", 2.5f);
    desc.sun_color = fused_reference_float3(v[kRefSunColor], "sun_color", {1.0f, 0.97f, 0.92f});

    // Only the parameters that shape the proxies are the caller's; the
    // rest keep the fused render's defaults.
    FusionKeywords fusion;
    fusion.kappa = v[kRefKappa];
    fusion.lidar_radius = v[kRefLidarRadius];
    fusion.lidar_opacity = v[kRefLidarOpacity];
    fusion.page_capacity = v[kRefPageCapacity];
    fusion.lidar_surfels = v[kRefLidarSurfels];
    request.min_sun_cosine = fused_reference_float(v[kRefMinSunCosine], "min_sun_cosine", 0.15f);
    const points::splat::FusionParams params = fused_params_from_keywords(fusion);

    // Needs both the request and the parameters. The descriptor takes its scene and terrain from
    // the shared result, and this must happen before the callback below, which reads desc.scene.
    SharedFusedScene scene = share_fused_scene(build_fused_scene(scene_request, params));
    desc.scene = scene.scene;
    desc.terrain = scene.terrain;
    // The callback captures the locals by reference, which holds because its result is what this
    // function returns.
    return certified_render({.label = kFusedReferenceName}, v[kRefCertificate], [&] {
        // Comes first so that a failure to get the device raises before anything is recorded or
        // rendered.
        const gpu::context::GpuContext* ctx = unwrap(gpu::context::try_ctx());
        repro::certificate::record_model(kFusedReferenceModel, kFusedReferenceModelText);
        repro::certificate::record_input("fused_reference.logical_primitives",
                                  std::to_string(desc.scene->logical_primitives()));
        // Taken from the converted parameters and not from the keywords, so a default is recorded
        // like a given value.
        repro::certificate::record_input("fused_reference.kappa", foundation::util::plain_number(params.kappa));
        repro::certificate::record_input("fused_reference.lidar_radius", foundation::util::plain_number(params.lidar_radius));
        repro::certificate::record_input("fused_reference.seed", std::to_string(desc.seed));
        repro::certificate::record_input("fused_reference.frames", std::to_string(desc.frames));
        // The lambda bounds the time without the lock: `released` is destroyed on return, so the
        // lock is back before unwrap, which may have to raise a Python error. Failures inside
        // travel as a Result.
        Result<trace::hybrid::FusedReferenceOutput> rendered = [&] {
            ReleasedGil released;
            return trace::fused_reference::render_fused_reference(ctx->device(), ctx->queue(), desc);
        }();
        trace::hybrid::FusedReferenceOutput out = unwrap(std::move(rendered));
        // Uses the same two angles as the render, so that pixels are classified against the sun
        // that lit them.
        const auto sun = trace::hybrid::render_fused::fused_sun_direction(desc.sun_azimuth_deg, desc.sun_elevation_deg);
        // Has to precede the return below, which moves the buffers out of `out`.
        const auto classes = trace::fused_reference::classify_receivers(out, sun, request.min_sun_cosine);
        return fused_reference_result(std::move(out), classes);
    });
}

}  // namespace

// The function is bound with bare args and kwargs, so pybind11 cannot derive a useful signature;
// signature_doc supplies it from the text above. Its string is a temporary that lives until the
// cpp_function has been constructed.
void contribute_fused_reference(BindingCatalog& catalog) {
    catalog.add_function(kFusedReferenceName, [](pyb::module_& m) {
        return pyb::cpp_function(
            &render_fused_reference, pyb::name(kFusedReferenceName), pyb::scope(m),
            pyb::doc(signature_doc(kFusedReferenceName, kFusedReferenceParams, kFusedReferenceProse).c_str()));
    });
}

}  // namespace qv::py::splat
