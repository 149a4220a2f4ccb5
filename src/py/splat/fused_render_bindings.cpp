// render_fused and render_fused_sequence: views of one fused scene rendered
// by the fused path tracer. Both convert their keywords, build the fusion
// parameters and then the scene through the fused functions' shared
// conversion, record the model and inputs of the render capture, and
// release the interpreter lock while the tracer is built and the views are
// rendered through one fused GPU state; every view becomes one output
// dictionary.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "foundation/util/number_text.hpp"
#include "gpu/context/gpu_context.hpp"
#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/certified_render.hpp"
#include "py/exceptions.hpp"
#include "py/released_gil.hpp"
#include "py/splat/fused_call_keywords.hpp"
#include "py/splat/fused_output_dict.hpp"
#include "py/splat/fused_scene_arguments.hpp"
#include "py/splat/fused_sequence_views.hpp"
#include "py/splat/fused_sky_source.hpp"
#include "trace/hybrid/fused_render_desc.hpp"
#include "trace/hybrid/fused_render_output.hpp"
#include "trace/hybrid/path_tracer.hpp"

namespace qv::py::splat {

namespace {

// Each name serves the argument check, the certificate label, the catalog entry and the docstring
// of its function.
constexpr const char* kFusedRenderName = "render_fused";
constexpr const char* kFusedSequenceName = "render_fused_sequence";

// Docstring text only. The defaults that take effect are the member initialisers of FusedCommon
// and SequenceView, the fallbacks passed to the call's accessors, and those of the shared scene
// and fusion conversions. A new keyword needs an entry here, a row in the table below and a line
// that reads it.
constexpr const char* kFusedRenderParams =
    "*, cam_origin, cam_look_at, width, height, splats=None, splat_stores=..., pointclouds=..., heights=None, "
    "spacing=..., exaggeration=1.0, terrain_albedo=..., terrain_albedo_map=None, "
    "terrain_albedo_sampling=\"bilinear\", cam_up=..., fov_y_deg=45.0, spp=2, frames=32, seed=0, exposure=1.0, "
    "sun_azimuth_deg=135.0, sun_elevation_deg=45.0, sun_intensity=2.5, sun_color=..., sky_turbidity=2.5, "
    "sky_ground_albedo=0.2, sky_intensity=0.35, kappa=4.0, lidar_radius=0.2, lidar_opacity=1.0, "
    "ibl_occlusion_distance=12.0, sun_angular_radius_deg=0.2665, splat_self_bias_sigmas=2.0, "
    "lidar_self_bias_radii=1.0, terrain_smooth_normals=True, lidar_surfels=True, brdf=\"lambert\", roughness=0.6, "
    "metallic=0.0, fog_density=0.0, fog_height_falloff=0.0, page_capacity=4096, splat_page_size=None, "
    "splat_slots=96, point_slots=96, policy=\"exact\", loader_threads=2, tile_width=None, tile_height=None, "
    "aovs=True, certificate=None, cache=None";
constexpr const char* kFusedRenderProse =
    "Render Gaussian splats, LiDAR/COPC points and a terrain heightfield with\n"
    "the fused ReSTIR integrator. Low-level seam; see `quarvex.splat.render_fused`.";

// Camera, sun, exposure and seed are missing here because they belong to the single views. Width
// and height are optional, unlike in render_fused, and default to 512.
constexpr const char* kFusedSequenceParams =
    "*, views, width=512, height=512, splats=None, splat_stores=..., pointclouds=..., heights=None, spacing=..., "
    "exaggeration=1.0, terrain_albedo=..., terrain_albedo_map=None, terrain_albedo_sampling=\"bilinear\", spp=2, "
    "frames=32, sky_turbidity=2.5, sky_ground_albedo=0.2, sky_intensity=0.35, kappa=4.0, lidar_radius=0.2, "
    "lidar_opacity=1.0, ibl_occlusion_distance=12.0, sun_angular_radius_deg=0.2665, splat_self_bias_sigmas=2.0, "
    "lidar_self_bias_radii=1.0, terrain_smooth_normals=True, lidar_surfels=True, brdf=\"lambert\", roughness=0.6, "
    "metallic=0.0, fog_density=0.0, fog_height_falloff=0.0, page_capacity=4096, splat_page_size=None, "
    "splat_slots=96, point_slots=96, policy=\"exact\", loader_threads=2, tile_width=None, tile_height=None, "
    "aovs=True, certificate=None, cache=None";
constexpr const char* kFusedSequenceProse =
    "Render several views of one fused scene through a single residency pool:\n"
    "pages streamed in for one view stay resident for the next, the least\n"
    "recently used are evicted when room is needed. Each view is a dict with\n"
    "`cam_origin`, `cam_look_at` and optional `cam_up`, `fov_y_deg`,\n"
    "`sun_azimuth_deg`, `sun_elevation_deg`, `sun_intensity`, `sun_color`,\n"
    "`exposure`, `seed`; returns one result dict per view, in order. Low-level\n"
    "seam; see `quarvex.splat.render_fused_sequence`.";

// Recorded by both functions through record_fused_scene_inputs.
constexpr const char* kFusedModel = "splat_fusion.unified_occlusion";
// Recorded as text and not evaluated here. For a feel of the formula: kappa = 4, alpha = 1 and g*
// = 0 give T = exp(-4), about 0.018, while alpha = 0 gives T = 1, no occlusion at all.
constexpr const char* kFusedModelText =
    "shadow_transmittance = T_splat * T_lidar * T_terrain; analytic ray/Gaussian response T = exp(-kappa * alpha * "
    "exp(-g*/2)); stochastic alpha acceptance on scattering rays";

// Values are looked up by name, so the order of the rows need not match any enum. The size is
// written by hand: adding a row means raising 51, or the table does not compile, and raising it
// without a row leaves a value-initialised entry at the end.
constexpr std::array<FusedKeyword, 51> kFusedRenderKeywords{{
    {"cam_origin", true}, {"cam_look_at", true}, {"width", true}, {"height", true}, {"splats", false},
    {"splat_stores", false}, {"pointclouds", false}, {"heights", false}, {"spacing", false},
    {"exaggeration", false}, {"terrain_albedo", false}, {"terrain_albedo_map", false},
    {"terrain_albedo_sampling", false}, {"cam_up", false}, {"fov_y_deg", false}, {"spp", false},
    {"frames", false}, {"seed", false}, {"exposure", false}, {"sun_azimuth_deg", false},
    {"sun_elevation_deg", false}, {"sun_intensity", false}, {"sun_color", false}, {"sky_turbidity", false},
    {"sky_ground_albedo", false}, {"sky_intensity", false}, {"kappa", false}, {"lidar_radius", false},
    {"lidar_opacity", false}, {"ibl_occlusion_distance", false}, {"sun_angular_radius_deg", false},
    {"splat_self_bias_sigmas", false}, {"lidar_self_bias_radii", false}, {"terrain_smooth_normals", false},
    {"lidar_surfels", false}, {"brdf", false}, {"roughness", false}, {"metallic", false}, {"fog_density", false},
    {"fog_height_falloff", false}, {"page_capacity", false}, {"splat_page_size", false}, {"splat_slots", false},
    {"point_slots", false}, {"policy", false}, {"loader_threads", false}, {"tile_width", false},
    {"tile_height", false}, {"aovs", false}, {"certificate", false}, {"cache", false},
}};

// Only `views` is required. The names read by fused_call_scene_keywords,
// fused_call_fusion_keywords and fused_call_tile have to be in this table and in the one above,
// because both functions go through those helpers.
constexpr std::array<FusedKeyword, 42> kFusedSequenceKeywords{{
    {"views", true}, {"width", false}, {"height", false}, {"splats", false}, {"splat_stores", false},
    {"pointclouds", false}, {"heights", false}, {"spacing", false}, {"exaggeration", false},
    {"terrain_albedo", false}, {"terrain_albedo_map", false}, {"terrain_albedo_sampling", false}, {"spp", false},
    {"frames", false}, {"sky_turbidity", false}, {"sky_ground_albedo", false}, {"sky_intensity", false},
    {"kappa", false}, {"lidar_radius", false}, {"lidar_opacity", false}, {"ibl_occlusion_distance", false},
    {"sun_angular_radius_deg", false}, {"splat_self_bias_sigmas", false}, {"lidar_self_bias_radii", false},
    {"terrain_smooth_normals", false}, {"lidar_surfels", false}, {"brdf", false}, {"roughness", false},
    {"metallic", false}, {"fog_density", false}, {"fog_height_falloff", false}, {"page_capacity", false},
    {"splat_page_size", false}, {"splat_slots", false}, {"point_slots", false}, {"policy", false},
    {"loader_threads", false}, {"tile_width", false}, {"tile_height", false}, {"aovs", false},
    {"certificate", false}, {"cache", false},
}};

// The keywords of one call, by name.
class FusedRenderCall {
public:
    // values_ must have its full size before take_fused_keywords fills it: one null object per
    // row, with entry i belonging to keywords_[i]. A keyword the caller omits is read back as
    // null.
    FusedRenderCall(const char* function, std::span<const FusedKeyword> keywords, const pyb::args& args,
                    const pyb::kwargs& kwargs)
        : keywords_(keywords), values_(keywords.size()) {
        take_fused_keywords(function, args, kwargs, keywords_, values_);
    }

    // The value passed, or a null object.
    const pyb::object& operator[](std::string_view name) const {
        // Compares the text of the names, one row after the other. With some fifty rows and a few
        // dozen lookups per call, the cost is negligible beside a render.
        for (std::size_t i = 0; i < keywords_.size(); ++i) {
            if (name == keywords_[i].name) return values_[i];
        }
        // Reached by a mistake in this code, not by the caller's arguments: looking up "seed" in a
        // render_fused_sequence call ends here, since that table has no such row. Without the
        // throw, a misspelt name would silently act as an omitted keyword.
        throw std::logic_error("fused render keyword not in the table");
    }

    // The fallback stands in for an omitted keyword only. An explicit None is an object and
    // reaches float_argument, as opposed to optional_u32, which treats it as omitted. The name is
    // both the lookup key and the argument name handed to the conversion.
    float f32(const char* name, float fallback) const {
        const pyb::object& v = (*this)[name];
        return v ? float_argument(v, name) : fallback;
    }
    std::uint32_t u32(const char* name, std::uint32_t fallback) const {
        const pyb::object& v = (*this)[name];
        return v ? u32_argument(v, name) : fallback;
    }
    std::array<float, 3> float3(const char* name, std::array<float, 3> fallback) const {
        const pyb::object& v = (*this)[name];
        return v ? float3_tuple_argument(v, name) : fallback;
    }
    // The condition asks whether the keyword was given, not whether it is true, so `aovs=False`
    // yields false and not the fallback true.
    bool flag(const char* name, bool fallback) const {
        const pyb::object& v = (*this)[name];
        return v ? bool_argument(v, name) : fallback;
    }
    // A keyword whose None means "not given".
    std::optional<std::uint32_t> optional_u32(const char* name) const {
        // Null means omitted, None means the caller wrote the default out; both give nullopt. The
        // null test has to come first, as is_none is false for a null object, which would then go
        // to the conversion.
        const pyb::object& v = (*this)[name];
        if (!v || v.is_none()) return std::nullopt;
        return u32_argument(v, name);
    }

private:
    // A view, not a copy: the table has to outlive the call object. The two constexpr tables above
    // do.
    std::span<const FusedKeyword> keywords_;
    // Owns a reference to the passed objects, so the call object must be created and destroyed
    // with the interpreter lock held.
    std::vector<pyb::object> values_;
};

// What the views of a call share besides the scene.
struct FusedCommon {
    // Zero is a placeholder. render_fused requires both sizes and render_fused_sequence passes 512
    // as its own fallback, so both overwrite it.
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // The initialisers from here on double as the keyword defaults: the functions pass the member
    // as its own fallback, as in `common.spp = call.u32("spp", common.spp)`, so an omitted spp
    // remains 2.
    std::uint32_t spp = 2;
    std::uint32_t frames = 32;
    float sky_turbidity = 2.5f;
    float sky_ground_albedo = 0.2f;
    float sky_intensity = 0.35f;
    // Width, then height. Empty when the caller gave no tile size.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> tile;
    bool aovs = true;
};

// Only gathers the objects and leaves checking them to fused_scene_request. A null object has to
// stay null on the way, since that is how an omitted keyword is recognised.
FusedSceneKeywords fused_call_scene_keywords(const FusedRenderCall& call) {
    FusedSceneKeywords k;
    k.splats = call["splats"];
    k.splat_stores = call["splat_stores"];
    k.pointclouds = call["pointclouds"];
    k.heights = call["heights"];
    k.spacing = call["spacing"];
    k.exaggeration = call["exaggeration"];
    k.terrain_albedo = call["terrain_albedo"];
    k.terrain_albedo_map = call["terrain_albedo_map"];
    k.terrain_albedo_sampling = call["terrain_albedo_sampling"];
    k.splat_page_size = call["splat_page_size"];
    return k;
}

// Works like the scene keywords above, for fused_params_from_keywords. A fusion keyword that is in
// the tables but not copied here would be accepted and then have no effect.
FusionKeywords fused_call_fusion_keywords(const FusedRenderCall& call) {
    FusionKeywords k;
    k.kappa = call["kappa"];
    k.lidar_radius = call["lidar_radius"];
    k.lidar_opacity = call["lidar_opacity"];
    k.ibl_occlusion_distance = call["ibl_occlusion_distance"];
    k.sun_angular_radius_deg = call["sun_angular_radius_deg"];
    k.splat_self_bias_sigmas = call["splat_self_bias_sigmas"];
    k.lidar_self_bias_radii = call["lidar_self_bias_radii"];
    k.terrain_smooth_normals = call["terrain_smooth_normals"];
    k.lidar_surfels = call["lidar_surfels"];
    k.brdf = call["brdf"];
    k.roughness = call["roughness"];
    k.metallic = call["metallic"];
    k.fog_density = call["fog_density"];
    k.fog_height_falloff = call["fog_height_falloff"];
    // The page capacity is a fusion parameter, whereas splat_page_size travels with the scene
    // keywords.
    k.page_capacity = call["page_capacity"];
    k.splat_slots = call["splat_slots"];
    k.point_slots = call["point_slots"];
    k.policy = call["policy"];
    k.loader_threads = call["loader_threads"];
    return k;
}

// Both tile sizes or neither.
std::optional<std::pair<std::uint32_t, std::uint32_t>> fused_call_tile(const FusedRenderCall& call) {
    // None counts as not given, so passing both defaults explicitly is the same as omitting them.
    const std::optional<std::uint32_t> w = call.optional_u32("tile_width");
    const std::optional<std::uint32_t> h = call.optional_u32("tile_height");
    // Compares presence, not values: tile_width=256 alone gives true against false and raises,
    // while 256 with 128 passes and so does neither.
    if (w.has_value() != h.has_value()) {
        raise_exception(PyExc_ValueError, "tile_width and tile_height must be given together");
    }
    // Testing the width is enough, because after the check above the height is present exactly
    // when the width is.
    if (!w) return std::nullopt;
    return std::pair{*w, *h};
}

// Merges the two sources of settings: camera, sun, exposure and seed come from the view, while
// image size, tile, sky, sample counts and the AOV switch come from the call. The views of a
// sequence can therefore differ in seed but not in resolution or spp. Runs without the interpreter
// lock, so it must not touch Python objects.
trace::hybrid::FusedRenderDesc fused_view_desc(const SharedFusedScene& scene, const FusedCommon& common,
                                        const SequenceView& view) {
    trace::hybrid::FusedRenderDesc desc;
    // The descriptors of all views refer to the same scene and terrain.
    desc.scene = scene.scene;
    desc.terrain = scene.terrain;
    desc.tile = common.tile;
    desc.cam_origin = view.cam_origin;
    desc.cam_look_at = view.cam_look_at;
    desc.cam_up = view.cam_up;
    desc.fov_y_deg = view.fov_y_deg;
    desc.exposure = view.exposure;
    desc.sun_azimuth_deg = view.sun_azimuth_deg;
    desc.sun_elevation_deg = view.sun_elevation_deg;
    desc.sun_intensity = view.sun_intensity;
    desc.sun_color = view.sun_color;
    desc.sky_turbidity = common.sky_turbidity;
    desc.sky_ground_albedo = common.sky_ground_albedo;
    desc.sky_intensity = common.sky_intensity;
    desc.width = common.width;
    desc.height = common.height;
    desc.seed = view.seed;
    desc.spp = common.spp;
    desc.frames = common.frames;
    desc.aovs = common.aovs;
    return desc;
}

// With the interpreter lock released: one fused tracer for the whole list
// of views, which render through one fused GPU state. Tracer, descriptors
// and their shares of the terrain are gone when this returns.
Result<std::vector<trace::hybrid::FusedRenderOutput>> render_fused_views(const SharedFusedScene& scene,
                                                                  const FusedCommon& common,
                                                                  const std::vector<SequenceView>& views) {
    // Declared first and so destroyed last: the descriptors, the tracer and the sky are torn down
    // while the lock is still released, and it is taken back only then. Nothing below may hold a
    // Python reference or raise a Python error, which is why failures are returned as a Result for
    // the caller to unwrap.
    ReleasedGil released;
    std::vector<trace::hybrid::FusedRenderDesc> descs;
    descs.reserve(views.size());
    for (const SequenceView& view : views) descs.push_back(fused_view_desc(scene, common, view));
    Result<trace::hybrid::HybridPathTracer> tracer = trace::hybrid::HybridPathTracer::create_fused();
    // The tracer must not be used after a failed creation; the error is moved into this function's
    // own result type.
    if (!tracer.ok()) return unexpected(std::move(tracer).error());
    const HosekFusedSkySource sky;
    // The whole list goes in with one call. Calling it per view would give up what the views share
    // inside the sequence.
    return tracer->render_fused_sequence(descs, sky);
}

// Called inside the certified_render callback, before the render, by both functions. The policy is
// the keyword's text, which the fusion parameters convert separately from the same keyword.
void record_fused_scene_inputs(const points::splat::FusedScene& scene, const std::string& policy) {
    repro::certificate::record_model(kFusedModel, kFusedModelText);
    repro::certificate::record_input("fused.page_count", std::to_string(scene.page_count()));
    repro::certificate::record_input("fused.logical_primitives", std::to_string(scene.logical_primitives()));
    repro::certificate::record_input("fused.paging_policy", policy);
}

// The fallback only fills the text to be recorded, because fused_params_from_keywords sees the
// omitted keyword and applies its own default. The two have to agree, or the certificate would
// name a policy or BRDF that was not the one used.
std::string fused_call_text(const FusedRenderCall& call, const char* name, const char* fallback) {
    const pyb::object& v = call[name];
    return v ? text_argument(v, name) : std::string(fallback);
}

// Treats the call as a sequence of one view and shares descriptor and render code with
// render_fused_sequence. The order is keywords, fusion parameters, scene, then the callback with
// device check, records and render, so a bad argument is raised before the device is asked for.
pyb::dict render_fused(const pyb::args& args, const pyb::kwargs& kwargs) {
    const FusedRenderCall call(kFusedRenderName, kFusedRenderKeywords, args, kwargs);
    // Its member initialisers supply the defaults below, so cam_up, fov_y_deg, the sun, exposure
    // and seed need no second set of numbers here.
    SequenceView view;
    view.cam_origin = float3_tuple_argument(call["cam_origin"], "cam_origin");
    view.cam_look_at = float3_tuple_argument(call["cam_look_at"], "cam_look_at");
    FusedCommon common;
    common.width = u32_argument(call["width"], "width");
    common.height = u32_argument(call["height"], "height");
    // Collects the objects without checking them; they are converted only when the scene is built,
    // after the other keywords. Given a bad fov_y_deg and bad splats, the caller hears about the
    // field of view first.
    const FusedSceneKeywords scene_keywords = fused_call_scene_keywords(call);
    view.cam_up = call.float3("cam_up", view.cam_up);
    view.fov_y_deg = call.f32("fov_y_deg", view.fov_y_deg);
    common.spp = call.u32("spp", common.spp);
    common.frames = call.u32("frames", common.frames);
    view.seed = call.u32("seed", view.seed);
    view.exposure = call.f32("exposure", view.exposure);
    view.sun_azimuth_deg = call.f32("sun_azimuth_deg", view.sun_azimuth_deg);
    view.sun_elevation_deg = call.f32("sun_elevation_deg", view.sun_elevation_deg);
    view.sun_intensity = call.f32("sun_intensity", view.sun_intensity);
    view.sun_color = call.float3("sun_color", view.sun_color);
    common.sky_turbidity = call.f32("sky_turbidity", common.sky_turbidity);
    common.sky_ground_albedo = call.f32("sky_ground_albedo", common.sky_ground_albedo);
    common.sky_intensity = call.f32("sky_intensity", common.sky_intensity);
    const std::string policy = fused_call_text(call, "policy", "exact");
    const std::string brdf = fused_call_text(call, "brdf", "lambert");
    common.aovs = call.flag("aovs", common.aovs);

    common.tile = fused_call_tile(call);
    // Has to come before the scene, because build_fused_scene takes the parameters as well as the
    // request.
    const points::splat::FusionParams params = fused_params_from_keywords(fused_call_fusion_keywords(call));
    const SharedFusedScene scene =
        share_fused_scene(build_fused_scene(fused_scene_request(scene_keywords), params));
    // The callback captures by reference the scene, the view and the common settings, which stay
    // alive because the callback's result is returned from here.
    return certified_render({.label = kFusedRenderName}, call["certificate"], [&] {
        // The context itself is not needed here. The call is made for its error, which is raised
        // before anything is recorded and while the lock is held.
        unwrap(gpu::context::try_ctx());
        record_fused_scene_inputs(*scene.scene, policy);
        // The certificate gets the values in effect, not the ones typed: with kappa omitted, the
        // number comes from the converted parameters.
        repro::certificate::record_input("fused.kappa", foundation::util::plain_number(params.kappa));
        repro::certificate::record_input("fused.lidar_radius", foundation::util::plain_number(params.lidar_radius));
        repro::certificate::record_input("fused.lidar_opacity", foundation::util::plain_number(params.lidar_opacity));
        repro::certificate::record_input("fused.lidar_surfels", params.lidar_surfels ? "true" : "false");
        repro::certificate::record_input("fused.seed", std::to_string(view.seed));
        repro::certificate::record_input("fused.spp", std::to_string(common.spp));
        repro::certificate::record_input("fused.frames", std::to_string(common.frames));
        repro::certificate::record_input("fused.brdf", brdf);
        // `{view}` builds a vector of one element that lives until the end of the statement. The
        // lock is held again once render_fused_views returns, so unwrap can raise the render's
        // error.
        std::vector<trace::hybrid::FusedRenderOutput> outputs = unwrap(render_fused_views(scene, common, {view}));
        // Relies on getting one output per view, here exactly one. The output is moved because it
        // is not used again.
        return fused_output_dict(std::move(outputs.front()));
    });
}

// Follows the steps of render_fused, with the camera and sun settings read from the view
// dictionaries instead of the keywords. One scene and one set of fusion parameters serve the whole
// list.
pyb::list render_fused_sequence(const pyb::args& args, const pyb::kwargs& kwargs) {
    const FusedRenderCall call(kFusedSequenceName, kFusedSequenceKeywords, args, kwargs);
    // Takes the views only as dictionaries at this point; their contents are converted further
    // down, after the common keywords.
    const std::vector<pyb::dict> view_dicts = sequence_view_dicts(call["views"]);
    FusedCommon common;
    // The default is spelled out because FusedCommon starts at 0, and using the member as its own
    // fallback would ask for an empty image.
    common.width = call.u32("width", 512);
    common.height = call.u32("height", 512);
    const FusedSceneKeywords scene_keywords = fused_call_scene_keywords(call);
    common.spp = call.u32("spp", common.spp);
    common.frames = call.u32("frames", common.frames);
    common.sky_turbidity = call.f32("sky_turbidity", common.sky_turbidity);
    common.sky_ground_albedo = call.f32("sky_ground_albedo", common.sky_ground_albedo);
    common.sky_intensity = call.f32("sky_intensity", common.sky_intensity);
    const std::string policy = fused_call_text(call, "policy", "exact");
    common.aovs = call.flag("aovs", common.aovs);
    // Refused before the scene is built. The check follows the common keywords, so an empty list
    // together with a bad spp reports the spp.
    if (view_dicts.empty()) raise_exception(PyExc_ValueError, "render_fused_sequence requires at least one view");

    std::vector<SequenceView> views;
    views.reserve(view_dicts.size());
    // Converts the whole list before the scene is built, so an error in the last view does not
    // cost a build. The index is passed along with the dictionary, counted from 0.
    for (std::size_t i = 0; i < view_dicts.size(); ++i) views.push_back(sequence_view(view_dicts[i], i));
    common.tile = fused_call_tile(call);
    const points::splat::FusionParams params = fused_params_from_keywords(fused_call_fusion_keywords(call));
    const SharedFusedScene scene =
        share_fused_scene(build_fused_scene(fused_scene_request(scene_keywords), params));
    return certified_render({.label = kFusedSequenceName}, call["certificate"], [&] {
        unwrap(gpu::context::try_ctx());
        record_fused_scene_inputs(*scene.scene, policy);
        repro::certificate::record_input("fused.views", std::to_string(views.size()));
        repro::certificate::record_input("fused.spp", std::to_string(common.spp));
        repro::certificate::record_input("fused.frames", std::to_string(common.frames));
        // Returns when the last view is finished, so the images of the whole sequence are in
        // memory at the same time. A failure raises here and yields no partial list.
        std::vector<trace::hybrid::FusedRenderOutput> outputs = unwrap(render_fused_views(scene, common, views));
        pyb::list dicts;
        // Runs with the lock held, as it creates Python objects. Appending in the order of the
        // outputs keeps result i next to view i.
        for (trace::hybrid::FusedRenderOutput& output : outputs) dicts.append(fused_output_dict(std::move(output)));
        return dicts;
    });
}

}  // namespace

// Registers a factory per function, which the catalog calls with the module. The targets take bare
// args and kwargs, so the readable signature comes from the parameter texts above and not from
// pybind11.
void contribute_fused_renders(BindingCatalog& catalog) {
    catalog.add_function(kFusedRenderName, [](pyb::module_& m) {
        return pyb::cpp_function(&render_fused, pyb::name(kFusedRenderName), pyb::scope(m),
                                 pyb::doc(signature_doc(kFusedRenderName, kFusedRenderParams, kFusedRenderProse).c_str()));
    });
    catalog.add_function(kFusedSequenceName, [](pyb::module_& m) {
        return pyb::cpp_function(
            &render_fused_sequence, pyb::name(kFusedSequenceName), pyb::scope(m),
            pyb::doc(signature_doc(kFusedSequenceName, kFusedSequenceParams, kFusedSequenceProse).c_str()));
    });
}

}  // namespace qv::py::splat
