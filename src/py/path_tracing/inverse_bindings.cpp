// inverse_solve and inverse_render_primal: the inverse renderer's solver
// and its forward primal. Every argument is converted before any GPU work;
// engine errors are always RuntimeError with the function's own prefix (a
// budget refusal included). The interpreter lock stays held for the whole
// call, GPU work and readbacks included.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gpu/context/gpu_context.hpp"
#include "py/binding_catalog.hpp"
#include "py/exceptions.hpp"
#include "py/frames/rgba8_image_array.hpp"
#include "py/path_tracing_arguments.hpp"
#include "py/released_gil.hpp"
#include "trace/inverse/eval.hpp"
#include "trace/inverse/grads.hpp"
#include "trace/inverse/params.hpp"
#include "trace/inverse/pipeline.hpp"
#include "trace/inverse/scene_gpu.hpp"
#include "trace/inverse/solve.hpp"

namespace qv::py::path_tracing {

namespace {

namespace inv = qv::trace::inverse;

constexpr const char* kInverseSolveName = "inverse_solve";
constexpr const char* kInversePrimalName = "inverse_render_primal";
// The fault_barrier calls below spell the same opening words in their own literals, so a changed
// prefix has to be changed there too.
constexpr const char* kInverseSolvePrefix = "inverse_solve failed: ";
constexpr const char* kInversePrimalPrefix = "inverse_render_primal failed: ";
// Docstring text only: pybind11 takes the defaults from the pyb::arg list in
// contribute_inverse_rendering. The "..." entries hide tuples, (1.0, 1.0) for spacing and (1.0,
// 0.97, 0.92) for sun_color.
constexpr const char* kInverseSolveParameters =
    "target_rgba, heightmap, width, height, cam, spacing=..., exaggeration=1.0, init_albedo=None, "
    "sun_azimuth_deg=315.0, sun_elevation_deg=45.0, sun_intensity=2.5, turbidity=2.5, sun_color=..., "
    "env_map=None, env_intensity=0.35, iters=32, spp=4, frames=2, tile_size=32, seed=7, lr_albedo=0.05, "
    "lr_sun=0.02, lr_turbidity=0.02, early_stop_tol=1e-4, early_stop_patience=8, spatial_reuse=True, "
    "edge_term=True, score_correction=True";
constexpr const char* kInversePrimalParameters =
    "heightmap, width, height, cam, albedo, spacing=..., exaggeration=1.0, sun_azimuth_deg=315.0, "
    "sun_elevation_deg=45.0, sun_intensity=2.5, turbidity=2.5, sun_color=..., env_map=None, env_intensity=0.35, "
    "spp=8, frames=2, seed=7";
constexpr const char* kInverseSolveProse =
    "Solve for terrain albedo, sun direction/intensity and atmospheric turbidity from a single\n"
    "observed image by reverse-mode gradient descent through the terrain ReSTIR/hybrid primal.\n"
    "\n"
    "The observation is the forward beauty image: Reinhard-space u8 with no sRGB encode.\n"
    "Returns a dict with albedo (dem_h, dem_w, 3) float32, sun_dir (3,) float32,\n"
    "sun_azimuth_deg, sun_elevation_deg, sun_intensity, turbidity, loss_history,\n"
    "iterations_run, peak_host_visible_bytes and rgba (height, width, 4) uint8.\n"
    "\n"
    "The recovery score albedo_delta_e2000_median is computed in Python outside the native\n"
    "module, never natively.";
constexpr const char* kInversePrimalProse =
    "Render the differentiable primal at explicit scene parameters.\n"
    "\n"
    "Dispatches the same forward chain that the solver dispatches (identical to\n"
    "hybrid_render_terrain_reference at matched frames, seed and spp) and returns a dict\n"
    "with rgba (H, W, 4) u8 forward beauty and mean_rgb.";
// Pi / 180 in single precision; the constant after it is the reciprocal, 180 / pi.
constexpr float kInverseDegreesToRadians = 0.017453292f;
constexpr float kInverseRadiansToDegrees = 57.29578f;

// Being noreturn, it can end a catch block or a shape check without a dummy return after it.
[[noreturn]] void inverse_value_error(const std::string& message) { raise_exception(PyExc_ValueError, message); }

// Narrows an array length to 32 bits by clamping instead of wrapping. A length of 4294967301
// becomes 4294967295; a plain cast would give 5 and let a huge array pass for a tiny one.
std::uint32_t inverse_axis(std::size_t length) {
    return length > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                              : static_cast<std::uint32_t>(length);
}

// A height field too large for the edge term is refused from its shape,
// before its values are copied (a broadcast view may stand for gigabytes).
// Anything else about the arguments is left to their conversion, in order.
void refuse_oversized_edge_field(const pyb::object& heightmap, const pyb::object& edge_term) {
    // Lists and other non-arrays, and arrays that are not two-dimensional, pass through untouched;
    // the later heightmap conversion deals with them.
    if (!pyb::isinstance<pyb::array>(heightmap)) return;
    const auto array = pyb::reinterpret_borrow<pyb::array>(heightmap);
    if (array.ndim() != 2) return;
    // Only edge_term and the two grid sizes are set on this probe; the rest keeps its defaults. No
    // height value is read or copied.
    inv::InverseSolveDesc probe;
    try {
        // A bad edge_term is swallowed here on purpose. inverse_solve converts it again in its
        // proper turn, so an earlier bad argument, such as width, is still the one reported.
        probe.edge_term = tracing::to_bool(edge_term);
    } catch (const pyb::type_error&) {
        return;
    } catch (pyb::error_already_set& error) {
        (void)conversion_refusal(error);
        return;
    }
    probe.dem_h = inverse_axis(static_cast<std::size_t>(array.shape(0)));
    probe.dem_w = inverse_axis(static_cast<std::size_t>(array.shape(1)));
    if (auto fits = inv::check_edge_term_size(probe); !fits) tracing::raise_prefixed(kInverseSolvePrefix, fits.error());
}

// Writes a shape for error messages: a (2, 3, 4) array gives "[2, 3, 4]", and an array without
// axes gives "[]".
std::string inverse_shape_text(const pyb::array& array) {
    std::string text = "[";
    for (pyb::ssize_t axis = 0; axis < array.ndim(); ++axis) {
        if (axis > 0) text += ", ";
        text += std::to_string(array.shape(axis));
    }
    return text + "]";
}

// The camera record of a `cam` dictionary; an absent key keeps its default.
inv::InverseCamera extract_cam(const pyb::dict& cam) {
    // Each field is passed as its own fallback, so the defaults live only in InverseCamera and are
    // not repeated here.
    inv::InverseCamera c;
    c.origin = tracing::dict_value_or(cam, "origin", c.origin, tracing::to_f32_triple);
    c.look_at = tracing::dict_value_or(cam, "look_at", c.look_at, tracing::to_f32_triple);
    c.up = tracing::dict_value_or(cam, "up", c.up, tracing::to_f32_triple);
    c.fov_y = tracing::dict_value_or(cam, "fov_y", c.fov_y, tracing::to_f32);
    c.exposure = tracing::dict_value_or(cam, "exposure", c.exposure, tracing::to_f32);
    return c;
}

// Three values per texel from a (dem_h, dem_w, 3) float32 array or one
// (r, g, b) triple repeated. An array of the right texel count but the
// other orientation is refused: read in its own order it would land
// transposed on a non-square height field.
std::vector<float> extract_albedo(const pyb::object& value, std::uint32_t dem_w, std::uint32_t dem_h) {
    // Widened before multiplying: a 70000 by 70000 grid has 4.9 billion texels, more than 32 bits
    // can hold.
    const std::uint64_t texels = std::uint64_t{dem_w} * dem_h;
    if (pyb::isinstance<pyb::array>(value)) {
        const auto array = pyb::reinterpret_borrow<pyb::array>(value);
        // Python's own equality decides whether the dtype is float32. The comparison can itself
        // raise, which shows as -1 and leaves a Python error pending; that error is then thrown
        // on.
        const int same = PyObject_RichCompareBool(array.dtype().ptr(), pyb::dtype::of<float>().ptr(), Py_EQ);
        if (same < 0) throw pyb::error_already_set();
        // An array of another dtype or number of axes is not refused at this point. It goes on to
        // the triple reading below and fails there if it cannot be read as three floats.
        if (same == 1 && array.ndim() == 3) {
            const auto rows = static_cast<std::uint64_t>(array.shape(0));
            const auto cols = static_cast<std::uint64_t>(array.shape(1));
            // The total is checked first and the orientation second. For a height field of 2 rows
            // and 3 columns, a (4, 3, 3) array fails here with 12 texels against 6, while a (3, 2,
            // 3) array has the right 6 and is caught by the next check.
            if (array.shape(2) != 3 || rows * cols != texels)
                inverse_value_error("albedo array must have shape (" + std::to_string(texels) + " texels, 3); got " +
                                    inverse_shape_text(array));
            if (rows != dem_h || cols != dem_w)
                inverse_value_error("albedo array must have shape (" + std::to_string(dem_h) + ", " +
                                    std::to_string(dem_w) + ", 3); got " + inverse_shape_text(array));
            return tracing::to_array<float>(value, 3, "float32").values;
        }
    }
    // Reached for everything that is not a three-axis float32 array. The two catch clauses are
    // both needed: error_already_set carries an error raised by Python, builtin_exception is the
    // base of pybind11's own type_error and value_error, and neither derives from the other. Both
    // end in the same ValueError.
    std::array<float, 3> rgb{};
    try {
        rgb = tracing::to_f32_triple(value);
    } catch (pyb::error_already_set& error) {
        (void)conversion_refusal(error);
        inverse_value_error("albedo must be an (H, W, 3) float32 array or an (r, g, b) triple");
    } catch (const pyb::builtin_exception&) {
        inverse_value_error("albedo must be an (H, W, 3) float32 array or an (r, g, b) triple");
    }
    std::vector<float> out;
    // Reserving the full size keeps the repeated inserts from reallocating. A grid without texels
    // gives an empty vector.
    out.reserve(3 * texels);
    for (std::uint64_t t = 0; t < texels; ++t) out.insert(out.end(), rgb.begin(), rgb.end());
    return out;
}

// The array's shape is (rows, columns, channels), but the map takes columns before rows, hence
// shape[1] ahead of shape[0]. No environment stays no environment.
std::optional<inv::InverseEnvMap> inverse_env_map(const std::optional<tracing::ArrayValues<float>>& env) {
    if (!env) return std::nullopt;
    if (env->shape[2] != 3) inverse_value_error("env_map must have shape (H, W, 3)");
    return inv::InverseEnvMap{env->values, inverse_axis(env->shape[1]), inverse_axis(env->shape[0])};
}

// Unit vector towards the given angles with y up: azimuth turns from +x towards +z, elevation
// rises from the xz plane. Azimuth 315 and elevation 45 give about (0.5, 0.707, -0.5).
// inverse_solve undoes this mapping when it reports the solved angles, so the two must change
// together.
std::array<float, 3> inverse_sun_direction(float azimuth_deg, float elevation_deg) {
    const float az = azimuth_deg * kInverseDegreesToRadians;
    const float el = elevation_deg * kInverseDegreesToRadians;
    return {std::cos(el) * std::cos(az), std::sin(el), std::cos(el) * std::sin(az)};
}

// None means no environment map and is never converted. The channel count is not checked here but
// in inverse_env_map.
std::optional<tracing::ArrayValues<float>> optional_env(const pyb::object& env_map) {
    if (env_map.is_none()) return std::nullopt;
    return tracing::named_argument("env_map", [&] { return tracing::to_array<float>(env_map, 3, "float32"); });
}

// The scene arguments both functions share.
struct InverseSceneArgs {
    // Shape is (rows, columns), which fill_inverse_desc turns into dem_h and dem_w.
    tracing::ArrayValues<float> heights;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // Still a Python dictionary, unlike the other members, so this struct may be copied, read or
    // destroyed only while the interpreter lock is held.
    pyb::dict cam;
    std::array<float, 2> spacing{};
    float exaggeration = 1.0f;
    // The zeros here and below are not the public defaults. convert_inverse_scene_args overwrites
    // every member; the defaults users see come from the pyb::arg lists.
    float sun_azimuth_deg = 0.0f;
    float sun_elevation_deg = 0.0f;
    float sun_intensity = 0.0f;
    float turbidity = 0.0f;
    std::array<float, 3> sun_color{};
    std::optional<tracing::ArrayValues<float>> env;
    float env_intensity = 0.0f;
};

// Converts the shared scene arguments in the order the signatures list them,
// so the first bad argument is the one named in the error.
InverseSceneArgs convert_inverse_scene_args(const pyb::object& heightmap, const pyb::object& width,
                                            const pyb::object& height, const pyb::object& cam,
                                            const pyb::object& spacing, const pyb::object& exaggeration,
                                            const pyb::object& sun_azimuth_deg, const pyb::object& sun_elevation_deg,
                                            const pyb::object& sun_intensity, const pyb::object& turbidity,
                                            const pyb::object& sun_color, const pyb::object& env_map,
                                            const pyb::object& env_intensity) {
    using tracing::named_argument;
    InverseSceneArgs a;
    // Each conversion runs inside named_argument, which is given the Python parameter name. The
    // statements must stay in this order, since the first one to throw decides the error.
    a.heights = named_argument("heightmap", [&] { return tracing::to_array<float>(heightmap, 2, "float32"); });
    a.width = named_argument("width", [&] { return tracing::to_u32(width); });
    a.height = named_argument("height", [&] { return tracing::to_u32(height); });
    // Only the dictionary itself is taken here. Its values are converted later by extract_cam, so
    // a bad origin is reported after a bad scalar argument.
    a.cam = named_argument("cam", [&] { return tracing::to_dict(cam, tracing::kCameraKeys, "cam"); });
    a.spacing = named_argument("spacing", [&] { return tracing::to_f32_pair(spacing); });
    a.exaggeration = named_argument("exaggeration", [&] { return tracing::to_f32(exaggeration); });
    a.sun_azimuth_deg = named_argument("sun_azimuth_deg", [&] { return tracing::to_f32(sun_azimuth_deg); });
    a.sun_elevation_deg = named_argument("sun_elevation_deg", [&] { return tracing::to_f32(sun_elevation_deg); });
    a.sun_intensity = named_argument("sun_intensity", [&] { return tracing::to_f32(sun_intensity); });
    a.turbidity = named_argument("turbidity", [&] { return tracing::to_f32(turbidity); });
    a.sun_color = named_argument("sun_color", [&] { return tracing::to_f32_triple(sun_color); });
    a.env = optional_env(env_map);
    a.env_intensity = named_argument("env_intensity", [&] { return tracing::to_f32(env_intensity); });
    return a;
}

// Copies the converted scene arguments into the descriptor (the albedo is
// the caller's).
void fill_inverse_desc(inv::InverseSolveDesc& d, const InverseSceneArgs& a) {
    // This step has to come before extract_albedo, which needs dem_w and dem_h to check or fill
    // its grid. That is why filling the descriptor is split into two functions, with the albedo
    // set between them.
    d.camera = extract_cam(a.cam);
    d.heights = a.heights.values;
    d.dem_h = inverse_axis(a.heights.shape[0]);
    d.dem_w = inverse_axis(a.heights.shape[1]);
}

// Second half of the filling, run after the albedo is set. It can still raise: an environment map
// without exactly three channels is refused in its first statement.
void finish_inverse_desc(inv::InverseSolveDesc& d, const InverseSceneArgs& a) {
    d.env_map = inverse_env_map(a.env);
    d.spacing = a.spacing;
    d.exaggeration = a.exaggeration;
    d.width = a.width;
    d.height = a.height;
    d.sun_dir = inverse_sun_direction(a.sun_azimuth_deg, a.sun_elevation_deg);
    d.sun_intensity = a.sun_intensity;
    d.turbidity = a.turbidity;
    d.sun_color = a.sun_color;
    d.env_intensity = a.env_intensity;
}

// Takes the value out of a Result, or raises its error with the calling function's prefix. The
// interpreter lock must be held, since the failing path raises a Python exception.
template <class T>
T inverse_unwrap(Result<T>&& result, const char* prefix) {
    if (!result.ok()) tracing::raise_prefixed(prefix, result.error());
    return std::move(*result);
}

// Converts the arguments, fills an InverseSolveDesc, runs the solver and packs the outcome into a
// dictionary. All data the solver reads is copied into the local descriptor first, so the long run
// depends on no Python object.
pyb::object inverse_solve(const pyb::object& target_rgba, const pyb::object& heightmap, const pyb::object& width,
                          const pyb::object& height, const pyb::object& cam, const pyb::object& spacing,
                          const pyb::object& exaggeration, const pyb::object& init_albedo,
                          const pyb::object& sun_azimuth_deg, const pyb::object& sun_elevation_deg,
                          const pyb::object& sun_intensity, const pyb::object& turbidity, const pyb::object& sun_color,
                          const pyb::object& env_map, const pyb::object& env_intensity, const pyb::object& iters,
                          const pyb::object& spp, const pyb::object& frames, const pyb::object& tile_size,
                          const pyb::object& seed, const pyb::object& lr_albedo, const pyb::object& lr_sun,
                          const pyb::object& lr_turbidity, const pyb::object& early_stop_tol,
                          const pyb::object& early_stop_patience, const pyb::object& spatial_reuse,
                          const pyb::object& edge_term, const pyb::object& score_correction) {
    using tracing::named_argument;
    const tracing::ArrayValues<std::uint8_t> target =
        named_argument("target_rgba", [&] { return tracing::to_array<std::uint8_t>(target_rgba, 3, "uint8"); });
    // Must stand before the scene conversion, because that is where the height values would be
    // copied.
    refuse_oversized_edge_field(heightmap, edge_term);
    const InverseSceneArgs a =
        convert_inverse_scene_args(heightmap, width, height, cam, spacing, exaggeration, sun_azimuth_deg,
                                   sun_elevation_deg, sun_intensity, turbidity, sun_color, env_map, env_intensity);
    // The remaining scalars follow in signature order. init_albedo is the exception: it waits
    // until the grid size is in the descriptor.
    inv::InverseSolveDesc d;
    d.iters = named_argument("iters", [&] { return tracing::to_u32(iters); });
    d.spp = named_argument("spp", [&] { return tracing::to_u32(spp); });
    d.frames = named_argument("frames", [&] { return tracing::to_u32(frames); });
    d.tile_size = named_argument("tile_size", [&] { return tracing::to_u32(tile_size); });
    d.seed = named_argument("seed", [&] { return tracing::to_u32(seed); });
    d.lr_albedo = named_argument("lr_albedo", [&] { return tracing::to_f32(lr_albedo); });
    d.lr_sun = named_argument("lr_sun", [&] { return tracing::to_f32(lr_sun); });
    d.lr_turbidity = named_argument("lr_turbidity", [&] { return tracing::to_f32(lr_turbidity); });
    d.early_stop_tol = named_argument("early_stop_tol", [&] { return tracing::to_f32(early_stop_tol); });
    d.early_stop_patience =
        named_argument("early_stop_patience", [&] { return tracing::to_u32(early_stop_patience); });
    d.spatial_reuse = named_argument("spatial_reuse", [&] { return tracing::to_bool(spatial_reuse); });
    d.edge_term = named_argument("edge_term", [&] { return tracing::to_bool(edge_term); });
    d.score_correction = named_argument("score_correction", [&] { return tracing::to_bool(score_correction); });

    // Fetched only after the scalar conversions, so a wrong scalar is reported without asking for
    // a GPU context.
    const gpu::context::GpuContext& gpu = *unwrap(gpu::context::try_ctx());
    fill_inverse_desc(d, a);
    // Validation compares only the byte count: a target of another shape
    // with as many bytes would be fitted misaligned. (A wrong byte count is
    // left to validation's own message.)
    const bool same_pixels = std::uint64_t{target.shape[0]} * target.shape[1] == std::uint64_t{a.width} * a.height;
    // For a render 6 wide and 4 high, a (6, 4, 4) target has the right 24 pixels but swapped axes
    // and is refused here. A (5, 5, 4) target has 25 pixels, so it passes on to validation.
    if (target.shape[2] != 4 || (same_pixels && (target.shape[0] != a.height || target.shape[1] != a.width)))
        inverse_value_error("target_rgba must have shape (H, W, 4)");
    d.target_rgba = target.values;
    // Without a starting albedo, every texel starts at 0.5 in all three channels. The size_t
    // factor keeps the product from being computed in 32 bits.
    if (init_albedo.is_none()) {
        d.albedo.assign(3 * std::size_t{d.dem_w} * d.dem_h, 0.5f);
    } else {
        d.albedo = extract_albedo(init_albedo, d.dem_w, d.dem_h);
    }
    finish_inverse_desc(d, a);

    const inv::SolveOutcome out = tracing::fault_barrier("inverse_solve failed: internal fault", [&] {
        // The inner lambda bounds the time without the interpreter lock. ReleasedGil is destroyed
        // when it returns, so the lock is held again before inverse_unwrap can raise a Python
        // exception. Moving the unwrap inside would raise without the lock.
        Result<inv::SolveOutcome> solved = [&] {
            ReleasedGil released;  // the iterations take long and touch no Python object
            return inv::solve(gpu.device(), gpu.queue(), d);
        }();
        return inverse_unwrap(std::move(solved), kInverseSolvePrefix);
    });

    pyb::array_t<float> albedo({pyb::ssize_t(d.dem_h), pyb::ssize_t(d.dem_w), pyb::ssize_t(3)});
    // The copy is capped at the size of the new array, so a longer result cannot write past its
    // end.
    std::memcpy(albedo.mutable_data(), out.albedo.data(),
                std::min<std::size_t>(out.albedo.size(), 3 * std::size_t{d.dem_w} * d.dem_h) * sizeof(float));
    const auto& s = out.params.sun_dir;
    pyb::array_t<float> sun_dir(3);
    std::memcpy(sun_dir.mutable_data(), s.data(), 3 * sizeof(float));
    // The floor keeps the divisions below defined for a zero vector, which then reports both
    // angles as 0. Only the angles use the normalised direction; the sun_dir array holds the
    // solver's values as they are.
    const float n = std::max(std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]), 1e-8f);
    pyb::list history;
    for (float loss : out.loss_history) history.append(pyb::float_(static_cast<double>(loss)));
    pyb::dict result;
    result["albedo"] = albedo;
    result["sun_dir"] = sun_dir;
    // atan2 yields -180 to 180 degrees, so azimuths above 180 come back negative: the direction
    // (0.5, 0.707, -0.5) made from 315 is reported as about -45. Elevation comes from the y
    // component alone, here about 45.
    result["sun_azimuth_deg"] = pyb::float_(static_cast<double>(std::atan2(s[2] / n, s[0] / n) * kInverseRadiansToDegrees));
    result["sun_elevation_deg"] = pyb::float_(static_cast<double>(std::asin(s[1] / n) * kInverseRadiansToDegrees));
    result["sun_intensity"] = pyb::float_(static_cast<double>(out.params.sun_intensity));
    result["turbidity"] = pyb::float_(static_cast<double>(out.params.turbidity));
    result["loss_history"] = history;
    result["iterations_run"] = pyb::int_(out.iterations_run);
    result["peak_host_visible_bytes"] = pyb::int_(out.peak_host_visible_bytes);
    // out is const, so its pixels are copied first to have a vector that can be moved into the
    // image array.
    std::vector<std::uint8_t> rgba = out.rgba;
    result["rgba"] = frames::rgba8_image_array(std::move(rgba), d.height, d.width);
    // The function returns pyb::object, not pyb::dict, so the explicit move hands the reference
    // over instead of taking a second one.
    return std::move(result);
}

// Evaluates the forward image once at the given parameters. It shares the solver's descriptor and
// validation, so the fields that only matter when solving are filled with fixed values below.
pyb::object inverse_render_primal(const pyb::object& heightmap, const pyb::object& width, const pyb::object& height,
                                  const pyb::object& cam, const pyb::object& albedo, const pyb::object& spacing,
                                  const pyb::object& exaggeration, const pyb::object& sun_azimuth_deg,
                                  const pyb::object& sun_elevation_deg, const pyb::object& sun_intensity,
                                  const pyb::object& turbidity, const pyb::object& sun_color,
                                  const pyb::object& env_map, const pyb::object& env_intensity,
                                  const pyb::object& spp, const pyb::object& frames, const pyb::object& seed) {
    using tracing::named_argument;
    const InverseSceneArgs a =
        convert_inverse_scene_args(heightmap, width, height, cam, spacing, exaggeration, sun_azimuth_deg,
                                   sun_elevation_deg, sun_intensity, turbidity, sun_color, env_map, env_intensity);
    inv::InverseSolveDesc d;
    d.spp = named_argument("spp", [&] { return tracing::to_u32(spp); });
    d.frames = named_argument("frames", [&] { return tracing::to_u32(frames); });
    d.seed = named_argument("seed", [&] { return tracing::to_u32(seed); });

    const gpu::context::GpuContext& gpu = *unwrap(gpu::context::try_ctx());
    fill_inverse_desc(d, a);
    // albedo is required here and has no grey default, and it is converted after the other
    // arguments because it needs the grid size.
    d.albedo = extract_albedo(albedo, d.dem_w, d.dem_h);
    finish_inverse_desc(d, a);
    // There is no observed image in this call, yet validation compares the target's byte count and
    // the buffers are created from it. Zeros of the matching size serve both: 640 by 480 needs
    // 1228800 bytes.
    d.target_rgba.assign(4 * std::size_t{d.width} * d.height, 0);
    // inv::solve is never called on this path. One iteration and zero learning rates complete the
    // descriptor without describing any real descent.
    d.iters = 1;
    d.tile_size = 64;
    d.lr_albedo = d.lr_sun = d.lr_turbidity = 0.0f;
    d.early_stop_tol = 0.0f;
    d.early_stop_patience = 1;
    d.spatial_reuse = true;
    // With the edge term off, this function does not call refuse_oversized_edge_field.
    d.edge_term = false;
    d.score_correction = false;

    // Unlike in inverse_solve, the interpreter lock is kept for all of this block, and the steps
    // inside rely on it because they raise Python errors directly.
    inv::InverseBeauty beauty = tracing::fault_barrier("inverse_render_primal failed: internal fault", [&] {
        // Result<void> carries no value to move out, so it gets its own check beside
        // inverse_unwrap.
        const auto check = [](Result<void> r) {
            if (!r.ok()) tracing::raise_prefixed(kInversePrimalPrefix, r.error());
        };
        // Runs before any pipeline or buffer is created, so a bad descriptor costs no GPU
        // allocation.
        check(inv::validate_solve_desc(d));
        const inv::InversePipelines pipelines =
            inverse_unwrap(inv::InversePipelines::create(gpu.device()), kInversePrimalPrefix);
        // The frame count given to the buffers is clamped to 1 to 64: 0 becomes 1 and 100 becomes
        // 64. d.frames itself keeps the caller's value.
        const inv::InverseBuffers buffers = inverse_unwrap(
            inv::InverseBuffers::create(gpu.device(), gpu.queue(), d.width, d.height, d.dem_w, d.dem_h,
                                        std::min(std::max(d.frames, 1u), 64u), d.target_rgba),
            kInversePrimalPrefix);
        // Built from the pipelines and buffers above, so the order of these three is fixed. As
        // locals they are destroyed in reverse, the scene first.
        const inv::InverseSceneGpu scene =
            inverse_unwrap(inv::InverseSceneGpu::create(gpu.device(), gpu.queue(), d, pipelines, buffers),
                           kInversePrimalPrefix);
        const inv::EvalGpu eval{gpu.device(), gpu.queue(), d, pipelines, scene, buffers};
        const std::array<std::uint32_t, 1> seeds{d.seed};
        // The returned value is dropped and only a failure matters here. The image is fetched by
        // read_beauty, which therefore has to come after this evaluation.
        inverse_unwrap(inv::eval_seed_set(eval, {d.sun_dir, d.sun_intensity, d.turbidity}, d.albedo,
                                          inv::EvalMode::Primal, seeds),
                       kInversePrimalPrefix);
        // The pixels leave the block by value, so they outlive the scene, buffers and pipelines
        // destroyed at its end.
        return inverse_unwrap(inv::read_beauty(gpu.device(), gpu.queue(), scene), kInversePrimalPrefix);
    });
    pyb::dict result;
    result["rgba"] = frames::rgba8_image_array(std::move(beauty.rgba), d.height, d.width);
    // A single float taken from the first element, not a triple.
    result["mean_rgb"] = pyb::float_(static_cast<double>(beauty.mean_rgb[0]));
    return std::move(result);
}

}  // namespace

// Registers both functions. Nearly every parameter is a plain pyb::object, so the compiler cannot
// notice two swapped pyb::arg names: the lists must follow the C++ parameter order exactly.
// Defaults are Python objects and pass through the same conversions as values from a caller.
void contribute_inverse_rendering(BindingCatalog& catalog) {
    catalog.add_function(kInverseSolveName, [](pyb::module_& m) {
        return pyb::cpp_function(
            &inverse_solve, pyb::name(kInverseSolveName), pyb::scope(m), pyb::arg("target_rgba"),
            pyb::arg("heightmap"), pyb::arg("width"), pyb::arg("height"), pyb::arg("cam"),
            pyb::arg("spacing") = pyb::make_tuple(1.0, 1.0), pyb::arg("exaggeration") = pyb::float_(1.0),
            pyb::arg("init_albedo") = pyb::none(), pyb::arg("sun_azimuth_deg") = pyb::float_(315.0),
            pyb::arg("sun_elevation_deg") = pyb::float_(45.0), pyb::arg("sun_intensity") = pyb::float_(2.5),
            pyb::arg("turbidity") = pyb::float_(2.5), pyb::arg("sun_color") = pyb::make_tuple(1.0, 0.97, 0.92),
            pyb::arg("env_map") = pyb::none(), pyb::arg("env_intensity") = pyb::float_(0.35),
            pyb::arg("iters") = pyb::int_(32), pyb::arg("spp") = pyb::int_(4), pyb::arg("frames") = pyb::int_(2),
            pyb::arg("tile_size") = pyb::int_(32), pyb::arg("seed") = pyb::int_(7),
            pyb::arg("lr_albedo") = pyb::float_(0.05), pyb::arg("lr_sun") = pyb::float_(0.02),
            pyb::arg("lr_turbidity") = pyb::float_(0.02), pyb::arg("early_stop_tol") = pyb::float_(1e-4),
            pyb::arg("early_stop_patience") = pyb::int_(8), pyb::arg("spatial_reuse") = pyb::bool_(true),
            pyb::arg("edge_term") = pyb::bool_(true), pyb::arg("score_correction") = pyb::bool_(true),
            pyb::doc(signature_doc(kInverseSolveName, kInverseSolveParameters, kInverseSolveProse).c_str()));
    });
    // albedo has no default and so stands before spacing, the first optional parameter. The spp
    // default is 8 here against 4 in the solver, so a comparison of the two has to pass spp
    // explicitly.
    catalog.add_function(kInversePrimalName, [](pyb::module_& m) {
        return pyb::cpp_function(
            &inverse_render_primal, pyb::name(kInversePrimalName), pyb::scope(m), pyb::arg("heightmap"),
            pyb::arg("width"), pyb::arg("height"), pyb::arg("cam"), pyb::arg("albedo"),
            pyb::arg("spacing") = pyb::make_tuple(1.0, 1.0), pyb::arg("exaggeration") = pyb::float_(1.0),
            pyb::arg("sun_azimuth_deg") = pyb::float_(315.0), pyb::arg("sun_elevation_deg") = pyb::float_(45.0),
            pyb::arg("sun_intensity") = pyb::float_(2.5), pyb::arg("turbidity") = pyb::float_(2.5),
            pyb::arg("sun_color") = pyb::make_tuple(1.0, 0.97, 0.92), pyb::arg("env_map") = pyb::none(),
            pyb::arg("env_intensity") = pyb::float_(0.35), pyb::arg("spp") = pyb::int_(8),
            pyb::arg("frames") = pyb::int_(2), pyb::arg("seed") = pyb::int_(7),
            pyb::doc(signature_doc(kInversePrimalName, kInversePrimalParameters, kInversePrimalProse).c_str()));
    });
}

}  // namespace qv::py::path_tracing
