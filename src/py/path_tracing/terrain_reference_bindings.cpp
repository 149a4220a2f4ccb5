// hybrid_render_terrain_reference: the converging terrain reference render
// from Python. Every argument is converted in positional order first, then
// the sun colour, the earth and refraction models and the atmosphere are
// resolved; the render capture opens, the arrays are copied and checked,
// the tile is placed in its full frame, and the render runs under an
// allocation owner of its own whose host-visible peak must stay within
// 512 MiB. The interpreter lock stays held for the whole call.
#include <pybind11/numpy.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/crypto/sha256.hpp"
#include "foundation/memory/ledger.hpp"
#include "foundation/memory/owners.hpp"
#include "foundation/util/message_values.hpp"
#include "foundation/util/number_text.hpp"
#include "gpu/context/gpu_context.hpp"
#include "py/binding_catalog.hpp"
#include "py/certified_render.hpp"
#include "py/exceptions.hpp"
#include "py/frames/rgba8_image_array.hpp"
#include "py/path_tracing/sdf_objects.hpp"
#include "py/path_tracing/terrain_atmosphere_argument.hpp"
#include "py/path_tracing_arguments.hpp"
#include "py/released_gil.hpp"
#include "trace/hybrid/terrain_reference_render.hpp"
#include "trace/hybrid/terrain_tile_geometry.hpp"

namespace qv::py::path_tracing {

namespace {

// The limit itself is allowed, since the test after the render is a strict greater-than: 536870912
// bytes pass and 536870913 fail. The error text spells out 512 MiB by hand and has to change along
// with this number.
constexpr std::uint64_t kTerrainTileHostVisibleBudget = 536870912;  // 512 MiB

// Display text for help and inspect. The defaults that take effect are the pyb::arg values at the
// registration, so a changed default has to be edited in both places. The tuple defaults of
// spacing and albedo are shown as "...".
constexpr const char* kTerrainReferenceParams =
    "heightmap, width, height, cam, spacing=..., exaggeration=1.0, albedo=..., albedo_map=None, turbidity=1.0, "
    "sun_azimuth_deg=315.0, sun_elevation_deg=45.0, sun_intensity=2.5, env_map=None, env_intensity=0.35, "
    "mesh_vertices=None, mesh_indices=None, spp=1, max_frames=512, min_frames=32, variance_threshold=1e-3, "
    "seed=7, certificate=None, sun_color=None, cache=None, camera_model=None, sensor_rect=None, "
    "full_width=None, full_height=None, pixel_offset=None, albedo_sampling=None, observer_latitude_deg=0.0, "
    "observer_longitude_deg=0.0, earth_model=\"ellipsoid\", sphere_radius_m=6371008.8, "
    "refraction_model=\"bennett\", refraction_k=0.13, pressure_mbar=1013.25, temperature_c=15.0, "
    "atmosphere=None, sdf_scene=None";

constexpr const char* kTerrainReferenceProse =
    "Render a converged path-traced reference of a real DEM under sun + IBL,\n"
    "optionally mixed with mesh geometry (terrain stays a first-class primitive\n"
    "of the shared hybrid traversal).\n"
    "\n"
    "Returns a dict:\n"
    "  rgba (H,W,4) u8, albedo (H,W,3) f32, normal (H,W,3) f32, depth (H,W) f32,\n"
    "  radiance (H,W,3) f32 linear mean radiance, luminance_variance (H,W) f32\n"
    "  per-pixel estimated variance of the mean frame luminance\n"
    "  (Welford M2/(N*(N-1)) over all accumulated frames),\n"
    "  frames: int, variance: float (max of luminance_variance \u2014 the scalar\n"
    "  convergence metric named by `convergence_metric`), converged: bool\n"
    "  (always True \u2014 non-convergence raises), traversal: dict of measured\n"
    "  last-frame descent counters (frame_index, mip_count, primary/shadow\n"
    "  lanes node_visits/minmax_loads/height_loads/rays), and\n"
    "  peak_host_visible_bytes / minmax_pyramid_bytes / gpu_resource_bytes\n"
    "  memory diagnostics.";

// The forty arguments as Python passed them.
struct TerrainReferenceCall {
    // The struct is filled by position at the registration and each field has the same type, so
    // two swapped names would compile and silently exchange arguments. The order here, in the
    // lambda's parameters and in the braces there must stay the same.
    pyb::object heightmap, width, height, cam, spacing, exaggeration, albedo, albedo_map, turbidity, sun_azimuth_deg,
        sun_elevation_deg, sun_intensity, env_map, env_intensity, mesh_vertices, mesh_indices, spp, max_frames,
        min_frames, variance_threshold, seed, certificate, sun_color, cache, camera_model, sensor_rect, full_width,
        full_height, pixel_offset, albedo_sampling, observer_latitude_deg, observer_longitude_deg, earth_model,
        sphere_radius_m, refraction_model, refraction_k, pressure_mbar, temperature_c, atmosphere, sdf_scene;
};

// The arguments after the binding conversion.
struct TerrainReferenceArguments {
    // Values and shape are held in C++. The render step moves the values into its descriptor, so
    // this struct is good for a single render.
    tracing::ArrayValues<float> heights;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // Stays a Python dict: its entries are read by terrain_reference_camera, after the capture has
    // opened. That code therefore needs the interpreter lock.
    pyb::dict cam;
    std::array<float, 2> spacing{};
    // The initial values in this struct are placeholders and not the Python defaults.
    // convert_terrain_arguments overwrites them, for example sun_intensity, which starts at 0 here
    // and defaults to 2.5 in Python.
    float exaggeration = 1.0f;
    std::array<float, 3> albedo{};
    // An empty optional records that Python passed None, which later code tells apart from an
    // array that was given.
    std::optional<tracing::ArrayValues<float>> albedo_map;
    float turbidity = 1.0f;
    float sun_azimuth_deg = 0.0f;
    float sun_elevation_deg = 0.0f;
    float sun_intensity = 0.0f;
    std::optional<tracing::ArrayValues<float>> env_map;
    float env_intensity = 0.0f;
    std::optional<tracing::ArrayValues<float>> mesh_vertices;
    std::optional<tracing::ArrayValues<std::uint32_t>> mesh_indices;
    std::uint32_t spp = 1;
    std::uint32_t max_frames = 1;
    std::uint32_t min_frames = 1;
    float variance_threshold = 0.0f;
    std::uint32_t seed = 0;
    std::optional<std::string> camera_model;
    std::optional<std::array<float, 4>> sensor_rect;
    std::optional<std::uint32_t> full_width;
    std::optional<std::uint32_t> full_height;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> pixel_offset;
    std::optional<std::string> albedo_sampling;
    // The observer, earth and refraction numbers stay in double, unlike the f32 settings above. An
    // f32 could not hold a radius such as 6371008.8 exactly to the tenth, as its steps at that
    // size are 0.5.
    double observer_latitude_deg = 0.0;
    double observer_longitude_deg = 0.0;
    std::string earth_model;
    double sphere_radius_m = 0.0;
    std::string refraction_model;
    double refraction_k = 0.0;
    double pressure_mbar = 0.0;
    double temperature_c = 0.0;
    // A scene of its own and not a pointer into the Python object, so nothing done to that object
    // during the render reaches it.
    std::optional<qv::mesh::sdf::SdfScene> sdf_scene;
};

// PyFloat_AsDouble signals failure by returning -1.0, which is also a fair value, for instance a
// temperature of -1.0. The error indicator is what tells the two apart.
double terrain_f64(const pyb::handle& value) {
    const double v = PyFloat_AsDouble(value.ptr());
    if (v == -1.0 && PyErr_Occurred()) throw pyb::error_already_set();
    return v;
}

// None gives an empty optional without running the converter; any other value is converted under
// its argument name. T has to be written out by the caller because it appears only in the return
// type.
template <class T, class Convert>
std::optional<T> terrain_optional(const char* name, const pyb::object& value, Convert convert) {
    if (value.is_none()) return std::nullopt;
    return tracing::named_argument(name, [&] { return convert(value); });
}

// The camera keys: the inverse functions' and the camera models'.
constexpr std::string_view kTerrainCameraKeys[] = {"origin", "look_at",     "up",         "exposure",
                                                   "model",  "fov_y",       "half_height", "sensor_rect"};

// The statements follow the signature, so with several bad arguments the earliest one is reported.
// The sun colour and the atmosphere are left to hybrid_render_terrain_reference, which resolves
// them after this function returns.
TerrainReferenceArguments convert_terrain_arguments(const TerrainReferenceCall& c) {
    using tracing::named_argument;
    TerrainReferenceArguments a;
    // The 2 is the number of dimensions asked for. The render step relies on it when it reads
    // shape[0] as rows and shape[1] as columns; the maps below ask for 3 because shape[2], the
    // channel count, is read there.
    a.heights = named_argument("heightmap", [&] { return tracing::to_array<float>(c.heightmap, 2, "float32"); });
    a.width = named_argument("width", [&] { return tracing::to_u32(c.width); });
    a.height = named_argument("height", [&] { return tracing::to_u32(c.height); });
    // The key list goes along with the dict, so a new camera entry has to be added to
    // kTerrainCameraKeys as well as to the reader.
    a.cam = named_argument("cam", [&] { return tracing::to_dict(c.cam, kTerrainCameraKeys, "cam"); });
    a.spacing = named_argument("spacing", [&] { return tracing::to_f32_pair(c.spacing); });
    a.exaggeration = named_argument("exaggeration", [&] { return tracing::to_f32(c.exaggeration); });
    a.albedo = named_argument("albedo", [&] { return tracing::to_f32_triple(c.albedo); });
    a.albedo_map = terrain_optional<tracing::ArrayValues<float>>(
        "albedo_map", c.albedo_map, [](const pyb::handle& v) { return tracing::to_array<float>(v, 3, "float32"); });
    a.turbidity = named_argument("turbidity", [&] { return tracing::to_f32(c.turbidity); });
    a.sun_azimuth_deg = named_argument("sun_azimuth_deg", [&] { return tracing::to_f32(c.sun_azimuth_deg); });
    a.sun_elevation_deg = named_argument("sun_elevation_deg", [&] { return tracing::to_f32(c.sun_elevation_deg); });
    a.sun_intensity = named_argument("sun_intensity", [&] { return tracing::to_f32(c.sun_intensity); });
    a.env_map = terrain_optional<tracing::ArrayValues<float>>(
        "env_map", c.env_map, [](const pyb::handle& v) { return tracing::to_array<float>(v, 3, "float32"); });
    a.env_intensity = named_argument("env_intensity", [&] { return tracing::to_f32(c.env_intensity); });
    a.mesh_vertices = terrain_optional<tracing::ArrayValues<float>>(
        "mesh_vertices", c.mesh_vertices,
        [](const pyb::handle& v) { return tracing::to_array<float>(v, 2, "float32"); });
    a.mesh_indices = terrain_optional<tracing::ArrayValues<std::uint32_t>>(
        "mesh_indices", c.mesh_indices,
        [](const pyb::handle& v) { return tracing::to_array<std::uint32_t>(v, 2, "uint32"); });
    a.spp = named_argument("spp", [&] { return tracing::to_u32(c.spp); });
    a.max_frames = named_argument("max_frames", [&] { return tracing::to_u32(c.max_frames); });
    a.min_frames = named_argument("min_frames", [&] { return tracing::to_u32(c.min_frames); });
    a.variance_threshold = named_argument("variance_threshold", [&] { return tracing::to_f32(c.variance_threshold); });
    a.seed = named_argument("seed", [&] { return tracing::to_u32(c.seed); });
    // The certificate is refused here, before any work, when it is neither
    // None, a bool, a str nor an os.PathLike.
    (void)CertificateRequest::from_argument(c.certificate);
    a.camera_model = terrain_optional<std::string>("camera_model", c.camera_model, tracing::to_str);
    a.sensor_rect = terrain_optional<std::array<float, 4>>(
        "sensor_rect", c.sensor_rect, [](const pyb::handle& v) { return tracing::to_tuple<4, float>(v, tracing::to_f32); });
    a.full_width = terrain_optional<std::uint32_t>("full_width", c.full_width, tracing::to_u32);
    a.full_height = terrain_optional<std::uint32_t>("full_height", c.full_height, tracing::to_u32);
    // to_tuple yields an array, while the tile geometry step takes a pair, so the two numbers are
    // repacked in the same order.
    a.pixel_offset = terrain_optional<std::pair<std::uint32_t, std::uint32_t>>(
        "pixel_offset", c.pixel_offset, [](const pyb::handle& v) {
            const auto pair = tracing::to_tuple<2, std::uint32_t>(v, tracing::to_u32);
            return std::pair<std::uint32_t, std::uint32_t>{pair[0], pair[1]};
        });
    a.albedo_sampling = terrain_optional<std::string>("albedo_sampling", c.albedo_sampling, tracing::to_str);
    a.observer_latitude_deg = named_argument("observer_latitude_deg", [&] { return terrain_f64(c.observer_latitude_deg); });
    a.observer_longitude_deg =
        named_argument("observer_longitude_deg", [&] { return terrain_f64(c.observer_longitude_deg); });
    a.earth_model = named_argument("earth_model", [&] { return tracing::to_str(c.earth_model); });
    a.sphere_radius_m = named_argument("sphere_radius_m", [&] { return terrain_f64(c.sphere_radius_m); });
    a.refraction_model = named_argument("refraction_model", [&] { return tracing::to_str(c.refraction_model); });
    a.refraction_k = named_argument("refraction_k", [&] { return terrain_f64(c.refraction_k); });
    a.pressure_mbar = named_argument("pressure_mbar", [&] { return terrain_f64(c.pressure_mbar); });
    a.temperature_c = named_argument("temperature_c", [&] { return terrain_f64(c.temperature_c); });
    // Checked by hand so that a wrong type is a TypeError naming both types. The test needs
    // SdfScene to be registered, which is why the registration below calls sdf_scene_type first.
    if (!c.sdf_scene.is_none()) {
        a.sdf_scene = named_argument("sdf_scene", [&] {
            if (!pyb::isinstance<qv::mesh::sdf::SdfScene>(c.sdf_scene))
                throw pyb::type_error("'" + std::string(Py_TYPE(c.sdf_scene.ptr())->tp_name) +
                                      "' object cannot be converted to 'SdfScene'");
            // The copy ends the hold on the Python object.
            return c.sdf_scene.cast<qv::mesh::sdf::SdfScene>();
        });
    }
    return a;
}

// One message covers each way a sun colour can fail, whether by type, length, sign or a value that
// is not finite.
[[noreturn]] void refuse_sun_color() {
    raise_exception(PyExc_ValueError, "sun_color must be exactly three finite, non-negative numbers");
}

// Accepts any iterable of three numbers, a list or a generator as well as a tuple, which is looser
// than the camera vectors. None gives the built-in colour.
std::array<float, 3> extract_sun_color(const pyb::object& value) {
    if (value.is_none()) return {1.0f, 0.97f, 0.92f};
    PyObject* raw = value.ptr();
    // These types are iterable too, and three bytes such as b"abc" would run through the loop as
    // 97, 98, 99 and pass as a colour. They are refused before the loop can see them.
    if (PyUnicode_Check(raw) || PyBytes_Check(raw) || PyByteArray_Check(raw) || PyMemoryView_Check(raw))
        refuse_sun_color();
    std::array<float, 3> color{};
    try {
        std::size_t count = 0;
        for (const pyb::handle item : value) {
            // Tested before the fourth item is converted, which also keeps color[count++] inside
            // the array and ends the loop on an endless generator.
            if (count == 3) refuse_sun_color();
            const float v = tracing::to_f32(item);
            // The isfinite test is needed besides the sign test, because NaN < 0 is false and
            // would let NaN through. Zero is allowed.
            if (!std::isfinite(v) || v < 0.0f) refuse_sun_color();
            color[count++] = v;
        }
        // Catches the short cases, from an empty iterable up to two items.
        if (count != 3) refuse_sun_color();
    } catch (pyb::error_already_set& error) {
        (void)conversion_refusal(error);
        refuse_sun_color();  // an iteration or item conversion that failed, or a refusal above
    } catch (const pyb::builtin_exception&) {
        // pybind11's own exception types, such as type_error and cast_error, do not derive from
        // error_already_set, so they need a handler of their own to end in the same message.
        refuse_sun_color();
    }
    return color;
}

// The camera-vector reader: absent gives the default, a present value must
// be a tuple of three numbers.
std::array<float, 3> terrain_camera_vector(const pyb::dict& cam, const char* key, std::array<float, 3> fallback) {
    return tracing::dict_value_or(cam, key, fallback, tracing::to_f32_triple);
}

// A dictionary entry that is absent or None.
std::optional<pyb::object> terrain_camera_entry(const pyb::dict& cam, const char* key) {
    // Folds "no such key" and "key set to None" into one empty result, so that callers fall back
    // to a default in both cases.
    std::optional<pyb::object> found = tracing::detail::dict_item(cam, key);
    if (found && found->is_none()) return std::nullopt;
    return found;
}

// The camera after defaults and precedence have been settled, but before the sensor window is
// resolved: sensor_rect may still be empty and is then left to the tile geometry.
struct TerrainReferenceCamera {
    std::array<float, 3> origin{};
    std::array<float, 3> look_at{};
    std::array<float, 3> up{};
    float exposure = 1.0f;
    std::string model;
    // 0 is pinhole, 1 orthographic and 2 off_axis. The name is kept beside the code because the
    // certificate input records the name.
    std::uint8_t model_code = 0;
    float fov_y = 45.0f;
    float half_height = 1.0f;
    std::optional<std::array<float, 4>> sensor_rect;
};

// Merges the cam dict with the separate arguments. Where both can give a value, as for the model
// and the sensor rectangle, the argument wins and the dict entry is not read.
TerrainReferenceCamera terrain_reference_camera(const TerrainReferenceArguments& a) {
    TerrainReferenceCamera camera;
    // With an empty cam the camera stands at (0, 50, 120) and looks at the world origin with y up.
    camera.origin = terrain_camera_vector(a.cam, "origin", {0.0f, 50.0f, 120.0f});
    camera.look_at = terrain_camera_vector(a.cam, "look_at", {0.0f, 0.0f, 0.0f});
    camera.up = terrain_camera_vector(a.cam, "up", {0.0f, 1.0f, 0.0f});
    camera.exposure = tracing::dict_value_or(a.cam, "exposure", 1.0f, tracing::to_f32);
    // Three steps of precedence: camera_model, then cam["model"], then "pinhole". The chosen name
    // is checked afterwards, so a wrong name gets the same error from either source.
    if (a.camera_model) {
        camera.model = *a.camera_model;
    } else if (const auto model = terrain_camera_entry(a.cam, "model")) {
        camera.model = tracing::to_str(*model);
    } else {
        camera.model = "pinhole";
    }
    if (camera.model == "pinhole") {
        camera.model_code = 0;
    } else if (camera.model == "orthographic") {
        camera.model_code = 1;
    } else if (camera.model == "off_axis") {
        camera.model_code = 2;
    } else {
        raise_exception(PyExc_ValueError, "camera_model must be 'pinhole', 'orthographic', or 'off_axis', got " +
                                              foundation::util::message_quoted(camera.model));
    }
    // Just the entry that belongs to the model is read. An orthographic camera takes half_height
    // and leaves fov_y alone; the other two do the reverse. The field not read keeps its default
    // of 45 or 1.
    if (camera.model_code == 1) {
        if (const auto half = terrain_camera_entry(a.cam, "half_height")) camera.half_height = tracing::to_f32(*half);
    } else if (const auto fov = terrain_camera_entry(a.cam, "fov_y")) {
        camera.fov_y = tracing::to_f32(*fov);
    }
    if (a.sensor_rect) {
        camera.sensor_rect = a.sensor_rect;
    } else if (const auto rect = terrain_camera_entry(a.cam, "sensor_rect")) {
        camera.sensor_rect = tracing::to_tuple<4, float>(*rect, tracing::to_f32);
    }
    return camera;
}

// (rows, cols, 4) unchanged, (rows, cols, 3) with alpha 1 appended.
std::vector<float> terrain_rgba_albedo(const tracing::ArrayValues<float>& map, std::size_t rows, std::size_t cols) {
    // Must be taken from the array as it was passed, since the result has four channels in both
    // cases.
    const std::size_t channels = map.shape[2];
    // Rows and columns have to equal those of the height map, one albedo texel per height sample.
    // The copy loop below relies on this check, as it steps through rows * cols texels without
    // looking at the shape again.
    if (map.shape[0] != rows || map.shape[1] != cols || (channels != 3 && channels != 4))
        raise_exception(PyExc_ValueError, "albedo_map must have shape (" + std::to_string(rows) + ", " +
                                              std::to_string(cols) + ", 4) or (" + std::to_string(rows) + ", " +
                                              std::to_string(cols) + ", 3), got " +
                                              foundation::util::message_dimensions({map.shape[0], map.shape[1], map.shape[2]}));
    if (channels == 4) return map.values;
    std::vector<float> rgba;
    rgba.reserve(rows * cols * 4);
    // For texel t = 2 the source floats 6, 7 and 8 are appended and then 1.0, which fill places 8
    // to 11 of the result. The reserve above covers the final size, so the vector does not grow on
    // the way.
    for (std::size_t t = 0; t < rows * cols; ++t) {
        rgba.insert(rgba.end(), map.values.begin() + static_cast<std::ptrdiff_t>(t * 3),
                    map.values.begin() + static_cast<std::ptrdiff_t>(t * 3 + 3));
        rgba.push_back(1.0f);
    }
    return rgba;
}

// Puts commas without spaces between the numbers, so a sensor rectangle becomes one text with
// three commas. An empty span gives an empty text.
std::string terrain_joined(std::span<const float> values) {
    std::string text;
    for (const float v : values) {
        if (!text.empty()) text += ",";
        text += foundation::util::plain_number(v);
    }
    return text;
}

// Hashes the map as it goes to the renderer, after alpha has been added. An RGB map and the same
// map passed as RGBA with alpha 1 therefore share a digest. "none" cannot be mistaken for a
// digest, as it is not hexadecimal.
std::string terrain_albedo_digest(const std::optional<std::vector<float>>& rgba) {
    if (!rgba) return "none";
    std::vector<std::uint8_t> bytes(rgba->size() * 4);
    for (std::size_t i = 0; i < rgba->size(); ++i) {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &(*rgba)[i], 4);
        // Shifting writes the low byte first whatever the byte order of the machine, so the digest
        // does not depend on the host: 1.0f is 0x3F800000 and gives the bytes 00, 00, 80, 3F.
        for (std::size_t b = 0; b < 4; ++b) bytes[i * 4 + b] = static_cast<std::uint8_t>(bits >> (8 * b));
    }
    return foundation::crypto::to_hex(foundation::crypto::sha256(std::span<const std::uint8_t>(bytes)));
}

// Copies the values into a new numpy array. The shape's product must equal values.size(), because
// the copy length comes from the vector and the allocation from the shape.
pyb::array terrain_f32_array(const std::vector<float>& values, std::vector<pyb::ssize_t> shape) {
    pyb::array_t<float> array(shape);
    // An empty vector's data() may be null, and memcpy does not allow a null pointer even for zero
    // bytes, hence the guard.
    if (!values.empty()) std::memcpy(array.mutable_data(), values.data(), values.size() * sizeof(float));
    return array;
}

// The position in the array gives the meaning of each counter, so this order has to match the one
// in which the renderer fills the lane.
pyb::dict terrain_lane(const std::array<std::uint64_t, 4>& lane) {
    pyb::dict out;
    out["node_visits"] = lane[0];
    out["minmax_loads"] = lane[1];
    out["height_loads"] = lane[2];
    out["rays"] = lane[3];
    return out;
}

// Needs the interpreter lock, since it creates Python objects throughout. The image is moved out
// of `out`, while the float planes are copied into arrays of their own.
pyb::dict terrain_result(trace::hybrid::TerrainReferenceOutput&& out, const trace::hybrid::TerrainReferenceDesc& desc,
                         const foundation::memory::LedgerReport& report) {
    const auto h = static_cast<pyb::ssize_t>(desc.height);
    const auto w = static_cast<pyb::ssize_t>(desc.width);
    pyb::dict result;
    result["rgba"] = frames::rgba8_image_array(std::move(out.rgba), desc.height, desc.width);
    result["albedo"] = terrain_f32_array(out.albedo, {h, w, 3});
    result["normal"] = terrain_f32_array(out.normal, {h, w, 3});
    result["depth"] = terrain_f32_array(out.depth, {h, w});
    result["radiance"] = terrain_f32_array(out.radiance, {h, w, 3});
    result["luminance_variance"] = terrain_f32_array(out.luminance_variance, {h, w});
    result["convergence_metric"] = "frame_mean_estimator_variance";
    pyb::dict traversal;
    // The index of the last frame, so 32 frames give 31. The test for zero keeps the unsigned
    // subtraction from wrapping round to a huge number.
    traversal["frame_index"] = out.frames == 0 ? 0u : out.frames - 1;
    traversal["mip_count"] = out.mip_count;
    traversal["primary"] = terrain_lane(out.primary);
    traversal["shadow"] = terrain_lane(out.shadow);
    result["traversal"] = traversal;
    result["frames"] = out.frames;
    result["variance"] = static_cast<double>(out.variance);
    result["converged"] = out.converged;
    // The two peaks come from the ledger's report on this render's owner, whereas the pyramid and
    // GPU resource sizes are counted by the renderer itself.
    result["peak_host_visible_bytes"] = report.peak_host_visible_bytes;
    result["peak_device_local_bytes"] = report.peak_device_local_bytes;
    result["reservoir_valid_count"] = out.reservoir_valid_count;
    result["reservoir_m_min"] = out.reservoir_m_min;
    result["reservoir_m_max"] = out.reservoir_m_max;
    result["minmax_pyramid_bytes"] = out.minmax_pyramid_bytes;
    result["gpu_resource_bytes"] = out.gpu_resource_bytes;
    result["sun_source"] = "manual_angles";
    // Echoes the angles from the descriptor, so the caller sees them after rounding to f32 and not
    // as the double that was passed.
    result["solar_azimuth_deg"] = static_cast<double>(desc.sun_azimuth_deg);
    result["solar_elevation_deg"] = static_cast<double>(desc.sun_elevation_deg);
    return result;
}

// Steps after the render capture opened: copies, checks, the descriptor,
// the certificate inputs and the render under its own allocation owner.
pyb::dict render_terrain_in_capture(TerrainReferenceArguments& a, const std::array<float, 3>& sun_color,
                                    const geo::spheroid::EarthModel& earth, const geo::spheroid::RefractionModel& refraction,
                                    std::shared_ptr<const render::atmosphere::AtmosphereLutHandle> atmosphere) {
    // Asks for the GPU context before anything else, so that a failure there is raised ahead of
    // the shape checks and copies below.
    unwrap(gpu::context::try_ctx());
    trace::hybrid::TerrainReferenceDesc desc;
    // Rows and columns are kept in size_t for the albedo check further down, which compares them
    // unclamped.
    const std::size_t rows = a.heights.shape[0];
    const std::size_t cols = a.heights.shape[1];
    // Moved and not copied, which avoids holding a large height map twice. a.heights.values must
    // not be read after this line.
    desc.heights = std::move(a.heights.values);
    // The clamp makes an oversized dimension saturate. A plain cast would wrap, turning 4294967296
    // rows into 0.
    desc.dem_height = static_cast<std::uint32_t>(std::min<std::size_t>(rows, UINT32_MAX));
    desc.dem_width = static_cast<std::uint32_t>(std::min<std::size_t>(cols, UINT32_MAX));

    const TerrainReferenceCamera camera = terrain_reference_camera(a);
    // Places the tile in its full frame. The braces are filled by position, and the result
    // supplies the sensor rectangle, the full size, the pixel origin and the seamless flag used
    // below.
    const trace::hybrid::TerrainTileGeometry tile = unwrap(trace::hybrid::terrain_tile_geometry(
        {a.width, a.height, a.full_width, a.full_height, a.pixel_offset, camera.sensor_rect, camera.model_code}));

    if (a.env_map) {
        if (a.env_map->shape[2] != 3) raise_exception(PyExc_ValueError, "env_map must have shape (H, W, 3)");
        // numpy shapes are (rows, columns, channels), so shape[1], the width, is passed first and
        // shape[0], the height, second.
        desc.env_map = trace::hybrid::TerrainEnvMap{std::move(a.env_map->values),
                                             static_cast<std::uint32_t>(std::min<std::size_t>(a.env_map->shape[1], UINT32_MAX)),
                                             static_cast<std::uint32_t>(std::min<std::size_t>(a.env_map->shape[0], UINT32_MAX))};
    }
    // Remembers the channel count as the caller passed it, because the default sampling depends on
    // it and the converted map has four channels in any case.
    std::size_t albedo_channels = 0;
    if (a.albedo_map) {
        albedo_channels = a.albedo_map->shape[2];
        desc.albedo_map = terrain_rgba_albedo(*a.albedo_map, rows, cols);
    }
    // Without an explicit choice, a three-channel map is sampled bilinear, while a four-channel
    // map, or no map at all, gives nearest.
    std::string sampling = albedo_channels == 3 ? "bilinear" : "nearest";
    // The given name is checked even when there is no albedo map, so a misspelt mode does not pass
    // unnoticed.
    if (a.albedo_sampling) {
        if (*a.albedo_sampling != "nearest" && *a.albedo_sampling != "bilinear")
            raise_exception(PyExc_ValueError, "albedo_sampling must be 'nearest' or 'bilinear', got " +
                                                  foundation::util::message_quoted(*a.albedo_sampling));
        sampling = *a.albedo_sampling;
    }
    // True when exactly one of the two is present. After this check, testing mesh_vertices alone
    // is enough to know that both are there.
    if (a.mesh_vertices.has_value() != a.mesh_indices.has_value())
        raise_exception(PyExc_ValueError, "mesh_vertices and mesh_indices must be provided together");
    if (a.mesh_vertices) {
        if (a.mesh_vertices->shape[1] != 3) raise_exception(PyExc_ValueError, "mesh_vertices must have shape (N, 3)");
        if (a.mesh_indices->shape[1] != 3) raise_exception(PyExc_ValueError, "mesh_indices must have shape (M, 3)");
        desc.mesh = trace::hybrid::TerrainMesh{std::move(a.mesh_vertices->values), std::move(a.mesh_indices->values)};
    }
    desc.sdf_scene = std::move(a.sdf_scene);

    desc.earth_model = earth;
    desc.refraction = refraction;
    // Any text that reaches this point is one of the two checked names, so "not bilinear" can only
    // mean nearest.
    desc.albedo_sampling = sampling == "bilinear" ? 1 : 0;
    desc.env_intensity = a.env_intensity;
    desc.sensor_rect = tile.sensor_rect;
    desc.spacing = {a.spacing[0], a.spacing[1]};
    desc.exaggeration = a.exaggeration;
    desc.albedo = a.albedo;
    desc.turbidity = a.turbidity;
    desc.observer_latitude_deg = a.observer_latitude_deg;
    desc.observer_longitude_deg = a.observer_longitude_deg;
    desc.atmosphere = std::move(atmosphere);
    desc.origin = camera.origin;
    desc.look_at = camera.look_at;
    desc.up = camera.up;
    // The projection value that does not belong to the model is set to a fixed number, 45 for
    // fov_y or 1 for half_height, so the descriptor is fully defined for each model.
    desc.fov_y = camera.model_code == 1 ? 45.0f : camera.fov_y;
    desc.half_height = camera.model_code == 1 ? camera.half_height : 1.0f;
    desc.exposure = camera.exposure;
    desc.camera_model = camera.model_code;
    desc.width = a.width;
    desc.height = a.height;
    desc.full_width = tile.full_width;
    desc.full_height = tile.full_height;
    desc.pixel_offset = tile.origin;
    desc.sun_azimuth_deg = a.sun_azimuth_deg;
    desc.sun_elevation_deg = a.sun_elevation_deg;
    desc.sun_intensity = a.sun_intensity;
    desc.sun_color = sun_color;
    desc.seed = a.seed;
    desc.spp = a.spp;
    desc.max_frames = a.max_frames;
    desc.min_frames = a.min_frames;
    desc.variance_threshold = a.variance_threshold;
    // Taken from the tile geometry, so the caller cannot set it directly.
    desc.camera_flags = tile.seamless ? 1 : 0;

    // The recorded inputs are the resolved ones: with no camera given this says "pinhole", and the
    // sensor rectangle is the one from the tile geometry. They are recorded inside the capture and
    // before the render starts.
    repro::certificate::record_input("camera_model", camera.model);
    repro::certificate::record_input("sensor_rect", terrain_joined(desc.sensor_rect));
    repro::certificate::record_input("albedo_map_sha256", terrain_albedo_digest(desc.albedo_map));
    repro::certificate::record_input("albedo_sampling", sampling);
    repro::certificate::record_input("albedo", terrain_joined(desc.albedo));

    // The order matters: create the owner, make it active, then open the capture on its id. The
    // guard lives until the function returns, so the render's allocations fall under this owner
    // and the peak measured below belongs to this tile.
    const foundation::memory::AllocationOwner owner;
    const foundation::memory::AllocationOwnerGuard active = owner.activate();
    foundation::memory::OwnerCaptureGuard owner_capture = foundation::memory::begin_owner_capture(owner.id());
    // The tracer's programs and the frame loop take long and touch no Python
    // object: other threads run meanwhile.
    Result<trace::hybrid::TerrainReferenceOutput> rendered = [&]() -> Result<trace::hybrid::TerrainReferenceOutput> {
        // The scope of the lambda bounds the time without the lock. desc holds its own arrays and
        // scene, so no numpy memory is touched meanwhile. tracer is declared later and so is
        // destroyed first, still without the lock.
        ReleasedGil released;
        auto tracer = trace::hybrid::HybridPathTracer::create();
        // Failure leaves as a value and not as a Python exception, because raising one needs the
        // interpreter lock, which is not held here.
        if (!tracer) return unexpected(std::move(tracer).error());
        return trace::hybrid::render_converged_terrain_reference(*tracer, desc);
    }();
    // By now the lambda has ended and the lock is held again, so a failed render can be raised as
    // a Python exception.
    trace::hybrid::TerrainReferenceOutput out = unwrap(std::move(rendered));
    const foundation::memory::LedgerReport report = owner_capture.finish();
    // The budget is judged on the measured peak, after the render has finished. A tile over the
    // limit therefore costs its full render time and then raises without returning a result.
    if (report.peak_host_visible_bytes > kTerrainTileHostVisibleBudget)
        raise_exception(PyExc_RuntimeError, "terrain tile exceeded 512 MiB host-visible budget: " +
                                                std::to_string(report.peak_host_visible_bytes));
    return terrain_result(std::move(out), desc, report);
}

// Resolves in a fixed order: plain arguments, sun colour, earth model, refraction model,
// atmosphere. They come before certified_render, so a refusal in any of them opens no capture.
pyb::dict hybrid_render_terrain_reference(const TerrainReferenceCall& call) {
    TerrainReferenceArguments a = convert_terrain_arguments(call);
    const std::array<float, 3> sun_color = extract_sun_color(call.sun_color);
    // The model gets the latitude and the sphere radius whichever name is chosen, and the name
    // decides between them inside from_name. An error becomes a ValueError here, as for the
    // refraction model below.
    auto earth = geo::spheroid::EarthModel::from_name(a.earth_model, a.observer_latitude_deg, a.sphere_radius_m);
    if (!earth.ok()) raise_exception(PyExc_ValueError, earth.error());
    auto refraction =
        geo::spheroid::RefractionModel::from_name(a.refraction_model, a.pressure_mbar, a.temperature_c, a.refraction_k);
    if (!refraction.ok()) raise_exception(PyExc_ValueError, refraction.error());
    std::shared_ptr<const render::atmosphere::AtmosphereLutHandle> atmosphere = extract_atmosphere_lut_handle(call.atmosphere);
    // The callback works on these locals by reference and moves the atmosphere and the arrays out
    // of them, so it can do its work only once. The certificate is passed on as the raw Python
    // object, already checked during the conversion.
    return certified_render({.label = "hybrid_render_terrain_reference"}, call.certificate, [&] {
        return render_terrain_in_capture(a, sun_color, *earth, *refraction, std::move(atmosphere));
    });
}

}  // namespace

// Adds a factory to the catalog and not a finished function: the lambda gets the module and builds
// the binding when it is called.
void contribute_hybrid_render_terrain_reference(BindingCatalog& catalog) {
    catalog.add_function("hybrid_render_terrain_reference", [](pyb::module_& m) {
        // The scene class must exist before a scene argument can be read.
        sdf_scene_type(m);
        using O = const pyb::object&;
        // One None object is shared as the default of the optional arguments, which
        // terrain_optional and the resolvers read as "not given".
        const pyb::object none = pyb::none();
        // The parameters are plain objects, so pybind11 does not convert or refuse a value by
        // type; that is left to convert_terrain_arguments with its own messages. A missing
        // heightmap, width, height or cam is still refused by pybind11, as these four have no
        // default.
        return pyb::cpp_function(
            [](O heightmap, O width, O height, O cam, O spacing, O exaggeration, O albedo, O albedo_map, O turbidity,
               O sun_azimuth_deg, O sun_elevation_deg, O sun_intensity, O env_map, O env_intensity, O mesh_vertices,
               O mesh_indices, O spp, O max_frames, O min_frames, O variance_threshold, O seed, O certificate,
               O sun_color, O cache, O camera_model, O sensor_rect, O full_width, O full_height, O pixel_offset,
               O albedo_sampling, O observer_latitude_deg, O observer_longitude_deg, O earth_model,
               O sphere_radius_m, O refraction_model, O refraction_k, O pressure_mbar, O temperature_c,
               O atmosphere, O sdf_scene) {
                // Positional aggregate initialisation: the names must stand in the order of the
                // struct's fields. A field added to the struct needs its parameter, its place in
                // these braces and its pyb::arg at the same position.
                return hybrid_render_terrain_reference(TerrainReferenceCall{
                    heightmap, width, height, cam, spacing, exaggeration, albedo, albedo_map, turbidity,
                    sun_azimuth_deg, sun_elevation_deg, sun_intensity, env_map, env_intensity, mesh_vertices,
                    mesh_indices, spp, max_frames, min_frames, variance_threshold, seed, certificate, sun_color,
                    cache, camera_model, sensor_rect, full_width, full_height, pixel_offset, albedo_sampling,
                    observer_latitude_deg, observer_longitude_deg, earth_model, sphere_radius_m, refraction_model,
                    refraction_k, pressure_mbar, temperature_c, atmosphere, sdf_scene});
            },
            pyb::name("hybrid_render_terrain_reference"), pyb::scope(m), pyb::arg("heightmap"), pyb::arg("width"),
            pyb::arg("height"), pyb::arg("cam"), pyb::arg("spacing") = pyb::make_tuple(1.0, 1.0),
            pyb::arg("exaggeration") = 1.0, pyb::arg("albedo") = pyb::make_tuple(0.6, 0.6, 0.6),
            pyb::arg("albedo_map") = none, pyb::arg("turbidity") = 1.0, pyb::arg("sun_azimuth_deg") = 315.0,
            pyb::arg("sun_elevation_deg") = 45.0, pyb::arg("sun_intensity") = 2.5, pyb::arg("env_map") = none,
            pyb::arg("env_intensity") = 0.35, pyb::arg("mesh_vertices") = none, pyb::arg("mesh_indices") = none,
            pyb::arg("spp") = 1, pyb::arg("max_frames") = 512, pyb::arg("min_frames") = 32,
            pyb::arg("variance_threshold") = 1e-3, pyb::arg("seed") = 7, pyb::arg("certificate") = none,
            pyb::arg("sun_color") = none, pyb::arg("cache") = none, pyb::arg("camera_model") = none,
            pyb::arg("sensor_rect") = none, pyb::arg("full_width") = none, pyb::arg("full_height") = none,
            pyb::arg("pixel_offset") = none, pyb::arg("albedo_sampling") = none,
            pyb::arg("observer_latitude_deg") = 0.0, pyb::arg("observer_longitude_deg") = 0.0,
            pyb::arg("earth_model") = "ellipsoid", pyb::arg("sphere_radius_m") = 6371008.8,
            pyb::arg("refraction_model") = "bennett", pyb::arg("refraction_k") = 0.13,
            pyb::arg("pressure_mbar") = 1013.25, pyb::arg("temperature_c") = 15.0, pyb::arg("atmosphere") = none,
            pyb::arg("sdf_scene") = none,
            pyb::doc(signature_doc("hybrid_render_terrain_reference", kTerrainReferenceParams, kTerrainReferenceProse)
                         .c_str()));
    });
}

}  // namespace qv::py::path_tracing
