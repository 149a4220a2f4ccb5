// The GlobeScene class: one terrain renderer streaming the heights of one COG
// around a descent target on the planet, set up once by the constructor, and
// the default descent altitudes. The scene's logic is the globe scene library
// (terrain/globe_scene); this file converts arguments, results and errors.
#include <pybind11/numpy.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "foundation/memory/ledger.hpp"
#include "foundation/util/debug_text.hpp"
#include "foundation/util/number_text.hpp"
#include "foundation/util/unicode_text.hpp"
#include "geo/height_tiles/planetary_tiles.hpp"
#include "gpu/context/gpu_context.hpp"
#include "gpu/webgpu/backend.hpp"
#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/call_borrow.hpp"
#include "py/cog/cog_dataset.hpp"
#include "py/exceptions.hpp"
#include "py/globe/globe_metrics_object.hpp"
#include "py/released_gil.hpp"
#include "render/lighting/gpu/ibl_wrapper.hpp"
#include "terrain/globe_scene/globe_metrics.hpp"
#include "terrain/globe_scene/overview_seed.hpp"
#include "terrain/globe_scene/physical_gpu_gate.hpp"
#include "terrain/globe_scene/probe_geometry.hpp"
#include "terrain/globe_scene/source_tiles.hpp"
#include "terrain/globe_scene/streaming_evidence.hpp"
#include "terrain/globe_scene/waypoint.hpp"
#include "terrain/globe/globe_frame.hpp"
#include "terrain/params/terrain_camera.hpp"
#include "terrain/renderer/globe_capture.hpp"
#include "terrain/surface_heights/surface_heights.hpp"
#include "terrain/renderer/renderer.hpp"
#include "terrain/renderer/scene_interface.hpp"
#include "terrain/height_streaming/gpu/globe_focus.hpp"
#include "py/terrain/height_streaming_methods.hpp"
#include "py/terrain/terrain_params_object.hpp"
#include "py/terrain/terrain_render_methods.hpp"

namespace qv::py::globe {

namespace {

namespace gs = qv::terrain::globe_scene;
using geo::height_tiles::TileId;

// The constants of the scene's streaming: fixed, not the caller's.
constexpr std::uint32_t kGlobeRingCount = 7;
constexpr std::uint32_t kGlobeRingResolution = 32;
constexpr std::uint32_t kGlobeTileResolution = 64;
constexpr std::uint32_t kGlobeMaxInFlight = 64;
constexpr std::uint32_t kGlobePoolSize = 8;
// The shift gives 67,108,864 bytes, or 64 MiB, handed to the streaming setup as its
// max_gpu_visible_bytes.
constexpr std::uint64_t kGlobeGpuVisibleBytes = 64ull << 20;
// A floor, not a fixed level: the constructor streams at this level or at the level of the
// overview it found, whichever is larger.
constexpr std::uint32_t kGlobeMinStreamLod = 13;
// Passed to CogDataset twice, as its second and its fourth argument.
constexpr std::uint32_t kGlobeCogCacheMb = 64;

// What the latest waypoint render handed the renderer, for the tests.
struct GlobeRenderRecord {
    // The clip, gate and time are written just before the render call, so they also describe a
    // render that then failed.
    std::array<float, 2> clip{};
    std::optional<float> ring_gate;
    float time_seconds = 0.0f;
    // Counts activations that were begun, including those a failed render later rolled back.
    std::uint64_t overview_switches = 0;
};

// The whole state behind one Python GlobeScene. The constructor fills it; fly_to and
// scripted_descent then move the waypoint, the seed caches, the active overview and the last
// frame. The active overview tile is expected to have an entry in both seed caches, and the
// lookups raise RuntimeError when it has none.
struct GlobeScene {
    pyb::object renderer;  // the Python TerrainRenderer the scene owns
    pyb::object dataset;   // the Python CogDataset, shared with the streaming
    // Set only after a waypoint has rendered, so it always matches last_frame. The physical probe
    // takes its position from here or from the target.
    std::optional<gs::GlobeWaypoint> current_waypoint;
    // Filled only while the renderer's capture flag is on, which scripted_descent sets; it is
    // reset when a descent starts, not when it ends.
    gs::StreamingEvidence streaming_evidence;
    // Seeds by tile, at the resolution the overview search settled on. These are the heights put
    // on the GPU for waypoints above the ground.
    gs::OverviewSeedCache overview_seeds;
    // The same tiles read at gs::kSeedResolution. They supply the ground height under the camera
    // and the heightmap of a waypoint render, and they are the GPU overview when the altitude is
    // exactly 0.
    gs::OverviewSeedCache ground_overview_seeds;
    std::array<double, 4> source_bounds{};
    std::string source;
    std::string target_name;
    // This and the next two are never None once the constructor is done, since it replaces None
    // with defaults.
    pyb::object material_set;
    pyb::object env_maps;
    pyb::object params;
    // Only the longitude and latitude carry meaning here; altitude, heading and pitch are stored
    // as 0.
    gs::GlobeWaypoint target;
    std::array<std::uint32_t, 2> source_dimensions{};
    pyb::object last_frame;  // None until a waypoint was rendered
    // Doubles as the scene's clock: its value before a render is the time in seconds given to that
    // render, so the first waypoint is drawn at time 0.
    std::uint64_t rendered_waypoint_count = 0;
    // Together with ground_overview_active this names the seed that is on the GPU: the tile picks
    // the entry, the flag picks the cache. The two must change as a pair.
    TileId active_overview_tile;
    std::uint32_t stream_lod = kGlobeMinStreamLod;
    // The target tile's ground span divided by 63, the number of gaps between 64 samples; a span
    // of 6,300 m would give 100 m.
    float source_sample_spacing_m = 0.0f;
    // The ground span of the constructor's overview tile. It does not follow later waypoints, even
    // when they activate another tile.
    float terrain_extent_m = 0.0f;
    bool ground_overview_active = false;
    std::optional<gs::GlobeMetrics> metrics;  // the last completed descent's record
    GlobeRenderRecord last_render{};
};

// "TypeName: message", as Python prints an exception on one line.
std::string globe_python_error_text(const pyb::error_already_set& error) {
    const std::string type = pyb::str(pyb::handle(error.type()).attr("__name__"));
    return type + ": " + std::string(pyb::str(error.value()));
}

// The constructor's target as the error texts need it, passed around before there is a scene to
// take it from.
struct GlobeTargetArgs {
    std::string source;
    std::string name;  // as given, untrimmed
    double lon = 0.0;
    double lat = 0.0;
};

// Gives failures to open, read or set up the source one RuntimeError text that names the source
// and the target.
[[noreturn]] void raise_globe_source_error(const GlobeTargetArgs& t, std::string_view detail) {
    raise_exception(PyExc_RuntimeError, gs::source_error_text(t.source, t.name, t.lon, t.lat, detail));
}

// The RGBA8 copy of a (height, width, 3 or 4) uint8 array; alpha 255.
struct GlobeEarthTexture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

// Checks and copies the texture before any GPU object exists. A wrong kind of object, rank or
// dtype is a TypeError; wrong channels, proportions or size are ValueErrors. The copy lets the
// texture outlive the caller's array and gives the renderer four bytes per texel for both RGB and
// RGBA input.
GlobeEarthTexture globe_earth_texture(const pyb::handle& value) {
    const char* type_message = "earth_texture must be a uint8 numpy array shaped (height, width, 3 or 4)";
    if (!pyb::isinstance<pyb::array>(value)) raise_exception(PyExc_TypeError, type_message);
    const auto array = pyb::reinterpret_borrow<pyb::array>(value);
    // The rank is tested first because the shape reads below need three axes.
    if (array.ndim() != 3 || !array.dtype().is(pyb::dtype::of<std::uint8_t>()))
        raise_exception(PyExc_TypeError, type_message);
    const pyb::ssize_t height = array.shape(0), width = array.shape(1), channels = array.shape(2);
    if (channels != 3 && channels != 4)
        raise_exception(PyExc_ValueError,
                        "earth_texture must have 3 (RGB) or 4 (RGBA) channels, got " + std::to_string(channels));
    // A height of 1 is refused even with a width of 2, so the smallest accepted texture is 4x2. A
    // 2048x1024 array passes this test, a 1024x1024 one does not.
    if (height < 2 || width != 2 * height)
        raise_exception(PyExc_ValueError, "earth_texture must be equirectangular with width == 2 * height, got " +
                                              std::to_string(width) + "x" + std::to_string(height));
    const std::uint32_t max_width = qv::terrain::renderer::max_earth_texture_width();
    // Compared as a signed size before the narrowing to 32 bits, so a huge width can't wrap to a
    // small one that would pass.
    if (width > static_cast<pyb::ssize_t>(max_width))
        raise_exception(PyExc_ValueError, "earth_texture width " + std::to_string(width) +
                                              " exceeds the supported maximum " + std::to_string(max_width));
    GlobeEarthTexture out{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), {}};
    // The factors are widened before they are multiplied, so the byte count is not computed in 32
    // bits. A 4096x2048 texture takes 33,554,432 bytes.
    out.rgba.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    // The accessor follows the array's strides, so sliced or transposed views are read correctly.
    // It skips index checks, which holds because the loops stay within the shape read above.
    const auto texels = array.unchecked<std::uint8_t, 3>();
    std::size_t at = 0;
    for (pyb::ssize_t y = 0; y < height; ++y) {
        for (pyb::ssize_t x = 0; x < width; ++x) {
            out.rgba[at++] = texels(y, x, 0);
            out.rgba[at++] = texels(y, x, 1);
            out.rgba[at++] = texels(y, x, 2);
            // A fourth input channel is ignored: RGBA input ends up opaque as well.
            out.rgba[at++] = 255;
        }
    }
    return out;
}

// Where the COG reader opens `trimmed`: URLs as they are, local paths made
// canonical behind "file://".
std::string globe_source_location(const GlobeTargetArgs& t, const std::string& trimmed) {
    for (const char* scheme : {"http://", "https://", "file://"})
        if (trimmed.rfind(scheme, 0) == 0) return trimmed;
    std::filesystem::path path(trimmed);
    std::error_code ec;
    // front() needs a non-empty string. The constructor refuses an empty source before it calls
    // this.
    if (trimmed.front() != '/') {
        const std::filesystem::path cwd = std::filesystem::current_path(ec);
        if (ec) raise_globe_source_error(t, "cannot resolve current directory: " + ec.message());
        path = cwd / path;
    }
    // canonical also requires the path to exist, so a missing file is reported here with the
    // system's message and not later by the dataset.
    const std::filesystem::path canonical = std::filesystem::canonical(path, ec);
    if (ec) raise_globe_source_error(t, "cannot resolve local COG: " + ec.message());
    std::string text = foundation::util::utf8_lossy(canonical.native());
    // Removes the four characters of the Windows extended-length prefix. They have to go before
    // the backslashes are turned, or the prefix would stay in the URL as "//?/".
    for (std::size_t at; (at = text.find("\\\\?\\")) != std::string::npos;) text.erase(at, 4);
    std::replace(text.begin(), text.end(), '\\', '/');
    return "file://" + text;
}

pyb::object globe_module() { return pyb::module_::import("quarvex"); }

// The scene's default settings, built by the package's settings builder.
pyb::object globe_default_render_params(float terrain_span) {
    const pyb::object builder = pyb::module_::import("quarvex.terrain_params").attr("make_terrain_params_config");
    pyb::dict kwargs;
    kwargs["size_px"] = pyb::make_tuple(256, 192);
    kwargs["render_scale"] = 1.0;
    kwargs["terrain_span"] = static_cast<double>(terrain_span);
    kwargs["msaa_samples"] = 1;
    kwargs["z_scale"] = 1.0;
    kwargs["exposure"] = 1.0;
    kwargs["domain"] = pyb::make_tuple(0.0, 5000.0);
    // The waypoint render and the physical probe set this same string on their copies of the
    // settings, so a change here alone would not reach those frames.
    kwargs["camera_mode"] = "clipmap:7:32:32:10:0.3:zup";
    kwargs["culling"] = "frustum";
    kwargs["shading"] = "forward";
    // The camera radius, angles, target and clip range are starting values only. Waypoint and
    // probe renders overwrite all of them in their own copy.
    kwargs["cam_radius"] = 408000.0;
    kwargs["cam_phi_deg"] = 0.0;
    kwargs["cam_theta_deg"] = 0.0;
    kwargs["cam_target"] = pyb::make_tuple(0.0, 0.0, -408000.0);
    // Four spans beyond the camera radius: a span of 10,000 m gives a far plane of 40,000 +
    // 408,000 = 448,000 m.
    const float far = terrain_span * 4.0f + 408000.0f;
    kwargs["clip"] = pyb::make_tuple(0.1, static_cast<double>(far));
    const pyb::object config = builder(**kwargs);
    return globe_module().attr("TerrainRenderParams")(config);
}

// Narrows the span to float, the type the renderer settings and the streaming setup take.
float globe_clamped_extent(const std::array<double, 4>& bounds, double lat) {
    return static_cast<float>(gs::clamped_ground_span_m(bounds, lat));
}

// Reorders the named edges into west, south, east, north, the order used by the arrays of bounds
// in this scene.
std::array<double, 4> globe_tile_bounds(const TileId& tile) {
    auto bounds = geo::height_tiles::global_tile_lonlat_bounds(tile);
    if (!bounds) raise_exception(PyExc_ValueError, bounds.error().message());
    return {bounds->west, bounds->south, bounds->east, bounds->north};
}

// None passes, because the constructor puts a default in its place later. The class is looked up
// on the package at call time, and a subclass instance is accepted.
void check_globe_instance(const pyb::handle& value, const char* name, const char* class_name) {
    if (value.is_none()) return;
    if (!pyb::isinstance(value, globe_module().attr(class_name)))
        throw pyb::type_error(std::string("argument '") + name + "' must be " + class_name + " or None, not " +
                              python_type_name(value));
}

// Builds a scene in order of cost: plain argument checks, then the source and its overview
// heights, then the GPU session, renderer and streaming. Bad arguments therefore fail before a
// file is opened, and an unreadable source fails before a GPU session is made. The scene object is
// put together last, so a failure on the way leaves no half-built scene behind.
GlobeScene make_globe_scene(const pyb::object& cog_source, const pyb::object& target_lon_arg,
                            const pyb::object& target_lat_arg, const pyb::object& target_name_arg,
                            const pyb::object& material_set, const pyb::object& env_maps, const pyb::object& params,
                            const pyb::object& earth_texture) {
    GlobeTargetArgs t;
    t.lon = double_argument(target_lon_arg, "target_lon");
    t.lat = double_argument(target_lat_arg, "target_lat");
    // Tested ahead of text_argument so that the message names the type that was passed.
    if (!pyb::isinstance<pyb::str>(target_name_arg))
        throw pyb::type_error("argument 'target_name' must be str, not " + python_type_name(target_name_arg));
    t.name = text_argument(target_name_arg, "target_name");
    check_globe_instance(material_set, "material_set", "MaterialSet");
    check_globe_instance(env_maps, "env_maps", "IBL");
    check_globe_instance(params, "params", "TerrainRenderParams");

    // Uses the name as given. Trimming happens only where the scene stores it.
    unwrap(gs::validate_target(t.name, t.lon, t.lat));
    std::optional<GlobeEarthTexture> earth;
    if (!earth_texture.is_none()) earth = globe_earth_texture(earth_texture);

    // fspath turns a path object into text and raises TypeError for anything that is not a path.
    // It lets bytes through, which is why the result is checked again.
    const pyb::object fspath = pyb::module_::import("os").attr("fspath")(cog_source);
    if (!pyb::isinstance<pyb::str>(fspath))
        raise_exception(PyExc_TypeError, "cog_source must be str or os.PathLike[str], not bytes");
    t.source = text_argument(fspath, "cog_source");
    // The trimmed text is used only to open the file. Error messages and the source property keep
    // the text as the caller wrote it.
    const std::string trimmed(foundation::util::trim_white_space(t.source));
    if (trimmed.empty()) raise_exception(PyExc_ValueError, "cog_source must not be empty");
    const std::string location = globe_source_location(t, trimmed);

    const pyb::object quarvex = globe_module();
    pyb::object dataset;
    try {
        dataset = quarvex.attr("CogDataset")(location, kGlobeCogCacheMb, pyb::none(), kGlobeCogCacheMb);
    } catch (pyb::error_already_set& e) {
        if (!e.matches(PyExc_Exception)) throw;  // a KeyboardInterrupt is the caller's, not a source error
        raise_globe_source_error(t, globe_python_error_text(e));
    }
    // A reference into the Python object, valid as long as the dataset is held, first by this
    // function and then by the scene.
    const cog::CogDataset& cog = dataset.cast<const cog::CogDataset&>();
    const std::array<double, 4> bounds = cog.reader->bounds();
    // The edges count as inside. Writing the test as a negated "inside" makes a NaN bound fail it,
    // where a direct "outside" test would let NaN through.
    if (!(bounds[0] <= t.lon && t.lon <= bounds[2] && bounds[1] <= t.lat && t.lat <= bounds[3]))
        raise_exception(PyExc_ValueError, gs::coverage_error_text(t.source, t.name, bounds, t.lon, t.lat));

    const gs::CoveredTileRead read = gs::covered_reader_of(*cog.reader);
    // Finds an overview tile around the target that the source covers in full, and returns its
    // heights with the level it was found at.
    auto loaded = gs::load_covered_overview(read, t.lon, t.lat);
    if (!loaded) raise_globe_source_error(t, loaded.error());
    gs::OverviewSeed seed = std::move(loaded->seed);
    // An overview found at level 9 would still stream at 13, while one found at level 14 would
    // stream at 14.
    const std::uint32_t stream_lod = std::max(kGlobeMinStreamLod, loaded->level);
    // The target's tile at the streaming level, not the overview tile. Only the sample spacing is
    // derived from it.
    const std::array<double, 4> target_bounds = globe_tile_bounds(gs::target_tile(stream_lod, t.lon, t.lat));

    // Level 0 is the full-resolution image; its size is what source_dimensions reports.
    const auto full = cog.reader->ifd_for_lod(0);
    if (!full) raise_globe_source_error(t, "COG contains no full-resolution image");
    const std::array<std::uint32_t, 2> dimensions{full.value()->width, full.value()->height};

    std::optional<gs::OverviewSeed> ground;
    // When the overview already has the ground resolution its heights are copied. Otherwise the
    // same tile is read a second time, so that both caches start with an entry for the same tile.
    if (seed.resolution == gs::kSeedResolution) {
        ground = seed;
    } else {
        auto reread = gs::read_covered_seed(read, seed.tile, gs::kSeedResolution);
        if (!reread) raise_globe_source_error(t, reread.error());
        // A successful read can still hold no seed, which means the tile is only partly covered.
        // That counts as an error here because the ground height has to exist everywhere in the
        // tile.
        if (auto* s = std::get_if<gs::OverviewSeed>(&reread.value())) ground = std::move(*s);
        else raise_globe_source_error(t, "legacy ground overview tile is not fully covered");
    }

    pyb::object session, renderer_object;
    try {
        session = quarvex.attr("Session")(false, pyb::none());
    } catch (pyb::error_already_set& e) {
        if (!e.matches(PyExc_Exception)) throw;  // a KeyboardInterrupt is the caller's, not a source error
        raise_globe_source_error(t, "GPU adapter/session unavailable: " + globe_python_error_text(e));
    }
    try {
        renderer_object = quarvex.attr("TerrainRenderer")(session);
    } catch (pyb::error_already_set& e) {
        if (!e.matches(PyExc_Exception)) throw;  // a KeyboardInterrupt is the caller's, not a source error
        raise_globe_source_error(t, "terrain renderer unavailable: " + globe_python_error_text(e));
    }
    // A reference to the native renderer inside the Python object. Moving the owning handle into
    // the scene later does not move the renderer.
    auto& renderer = renderer_object.cast<qv::terrain::renderer::TerrainRenderer&>();
    if (earth) {
        // The pixels were checked earlier, but they can be handed over only now that the renderer
        // exists.
        const Result<void> set = renderer.set_ridev_earth_texture(earth->width, earth->height, earth->rgba);
        if (!set.ok()) raise_exception(PyExc_ValueError, "earth_texture: " + set.error().full_text());
    }

    // The overview tile's span at the target latitude, used both for the streaming setup and as
    // the scene's terrain extent.
    const float extent = globe_clamped_extent(seed.lonlat_bounds, t.lat);
    try {
        using namespace pybind11::literals;
        const auto& b = seed.lonlat_bounds;
        // Goes through the Python method, so its argument checks and Python errors apply, hence
        // the catch below. The overview bounds passed here must be those of the seed that is
        // activated next.
        renderer_object.attr("enable_height_streaming_cog_globe")(
            dataset, extent, "ring_count"_a = kGlobeRingCount, "ring_resolution"_a = kGlobeRingResolution,
            "lod"_a = stream_lod, "tile_resolution"_a = kGlobeTileResolution, "max_in_flight"_a = kGlobeMaxInFlight,
            "pool_size"_a = kGlobePoolSize, "coarse_prefill"_a = true, "max_resident_bytes"_a = pyb::none(),
            "overview_lonlat_bounds"_a = pyb::make_tuple(b[0], b[1], b[2], b[3]),
            "max_gpu_visible_bytes"_a = kGlobeGpuVisibleBytes);
    } catch (pyb::error_already_set& e) {
        if (!e.matches(PyExc_Exception)) throw;  // a KeyboardInterrupt is the caller's, not a source error
        raise_globe_source_error(t, "globe streaming unavailable: " + globe_python_error_text(e));
    }
    // The first overview is activated directly, with no rollback token: there is no earlier
    // overview to return to, and a failure abandons the whole scene. It has to follow the
    // streaming setup above.
    const Result<void> activated = renderer.activate_height_streaming_overview(
        {seed.lonlat_bounds[0], seed.lonlat_bounds[1], seed.lonlat_bounds[2], seed.lonlat_bounds[3]}, seed.resolution,
        seed.resolution, seed.heights);
    if (!activated.ok())
        raise_globe_source_error(t, "initial overview activation failed: " + activated.error().full_text());
    // Chosen around the target at the streaming level and within the source bounds. They are set
    // once here and do not follow later waypoints.
    const Result<void> pinned =
        renderer.set_height_streaming_context_tiles(gs::context_tiles(bounds, stream_lod, t.lon, t.lat));
    if (!pinned.ok()) raise_globe_source_error(t, "context tile setup failed: " + pinned.error().full_text());

    pyb::object materials = material_set, environment = env_maps, settings = params;
    // Defaults are built only for arguments left as None, and after the steps that can fail on the
    // source or the GPU.
    if (materials.is_none()) materials = quarvex.attr("MaterialSet").attr("terrain_default")(6.0, 1.0, 4.0);
    if (environment.is_none()) environment = pyb::cast(render::lighting::IBL::neutral_ridev());
    if (settings.is_none()) settings = globe_default_render_params(extent);

    // Copied out first because the initializer moves the seed into its cache before it reaches
    // active_overview_tile; the fields are initialised in the order written.
    const TileId overview_tile = seed.tile;
    GlobeScene scene{.renderer = std::move(renderer_object),
                     .dataset = std::move(dataset),
                     .current_waypoint = std::nullopt,
                     .streaming_evidence = {},
                     .overview_seeds = gs::OverviewSeedCache(std::move(seed)),
                     .ground_overview_seeds = gs::OverviewSeedCache(std::move(*ground)),
                     .source_bounds = bounds,
                     .source = t.source,
                     .target_name = std::string(foundation::util::trim_white_space(t.name)),
                     .material_set = std::move(materials),
                     .env_maps = std::move(environment),
                     .params = std::move(settings),
                     .target = gs::GlobeWaypoint{t.lon, t.lat, 0.0, 0.0, 0.0},
                     .source_dimensions = dimensions,
                     .last_frame = pyb::none(),
                     .rendered_waypoint_count = 0,
                     .active_overview_tile = overview_tile,
                     .stream_lod = stream_lod,
                     .source_sample_spacing_m = globe_clamped_extent(target_bounds, t.lat) / 63.0f,
                     .terrain_extent_m = extent,
                     .ground_overview_active = false,
                     .metrics = std::nullopt,
                     .last_render = {}};
    return scene;
}

std::string globe_scene_repr(const GlobeScene& scene) {
    return "GlobeScene(target=" + foundation::util::debug_quote(scene.target_name) +
           ", lon=" + foundation::util::fixed_number(scene.target.lon_deg, 6) +
           ", lat=" + foundation::util::fixed_number(scene.target.lat_deg, 6) +
           ", rendered_waypoints=" + std::to_string(scene.rendered_waypoint_count) + ")";
}

// Returns a second reference to the same dict, not a copy, so writing to the result changes the
// object that was passed in.
pyb::dict globe_stats_dict(const pyb::object& stats) {
    if (!PyDict_Check(stats.ptr())) raise_exception(PyExc_RuntimeError, "RIDEV streaming stats were not a native dict");
    return pyb::reinterpret_borrow<pyb::dict>(stats);
}

std::uint64_t globe_stat(const pyb::dict& stats, std::string_view key) {
    const pyb::str name{std::string(key)};
    // This lookup returns a borrowed reference, and null both for a missing key and for a failed
    // lookup. The error flag tells the two apart, so a real Python error is not reported as a
    // missing statistic.
    PyObject* value = PyDict_GetItemWithError(stats.ptr(), name.ptr());
    if (value == nullptr) {
        if (PyErr_Occurred()) throw pyb::error_already_set();
        raise_exception(PyExc_RuntimeError, "RIDEV streaming stat " + foundation::util::debug_quote(key) + " missing");
    }
    // A value that does not fit an unsigned 64-bit integer, such as a negative one, fails the cast
    // instead of wrapping.
    return pyb::handle(value).cast<std::uint64_t>();
}

// Fills the counters by position in kKeys, and all of those keys must be present. The same routine
// produces the baseline and the per-frame values, which is what makes them comparable.
gs::StreamingSnapshot globe_streaming_snapshot(const pyb::object& stats) {
    const pyb::dict dict = globe_stats_dict(stats);
    gs::StreamingSnapshot snapshot;
    for (std::size_t i = 0; i < gs::StreamingSnapshot::kKeys.size(); ++i)
        snapshot.counters[i] = globe_stat(dict, gs::StreamingSnapshot::kKeys[i]);
    return snapshot;
}

// One rendered frame's statistics into the evidence.
void record_globe_streaming_evidence(gs::StreamingEvidence& evidence, std::uint32_t stream_lod,
                                     const pyb::object& stats) {
    // Takes the dict of one streaming step. It is also used on hand-made dicts by the test hook,
    // so it relies on nothing but the keys it reads.
    const pyb::dict dict = globe_stats_dict(stats);
    gs::FrameStreamingFacts facts;
    facts.snapshot = globe_streaming_snapshot(stats);
    // Handed over beside the snapshot because the evidence rules also receive the scene's stream
    // level with it.
    facts.effective_target_lod = globe_stat(dict, "effective_target_lod");
    // Read again here: the fallback is judged on this frame's own keys.
    if (globe_stat(dict, "coarse_prefilled") != 0) facts.coarse_fallback = globe_stat(dict, "ancestor_fallbacks") != 0;
    // The rules may reject a frame. That raises RuntimeError here and so ends the descent the
    // frame belongs to.
    auto recorded = gs::record_frame_evidence(evidence, stream_lod, facts);
    if (!recorded) raise_exception(PyExc_RuntimeError, recorded.error());
}

pyb::dict globe_evidence_counters(const gs::StreamingEvidence& e) {
    pyb::dict out;
    out["rendered_frames"] = e.rendered_frames;
    out["bounded_poll_frames"] = e.bounded_poll_frames;
    out["streaming_progress_frames"] = e.streaming_progress_frames;
    out["pending_streaming_frames"] = e.pending_streaming_frames;
    out["coarse_fallback_frames"] = e.coarse_fallback_frames;
    out["max_stream_uploads_per_frame"] = e.max_stream_uploads_per_frame;
    return out;
}

// Asks the renderer's Python method for its counters and adds the scene's own figure to the very
// dict it returned.
pyb::dict globe_scene_streaming_stats(const GlobeScene& scene) {
    const pyb::object stats = scene.renderer.attr("height_streaming_stats")();
    const pyb::dict dict = globe_stats_dict(stats);
    dict["source_sample_spacing_m"] = static_cast<double>(scene.source_sample_spacing_m);
    return dict;
}


// ---- waypoints ----------------------------------------------------------

constexpr std::size_t kGlobeStepUploads = 64;

// The shared error form of the waypoint steps: the text names the stage, the source, the target
// and the waypoint. The caller picks the exception type, ValueError for unusable input and
// RuntimeError for failed work.
[[noreturn]] void raise_globe_waypoint_error(PyObject* type, const GlobeScene& scene, const gs::GlobeWaypoint& w,
                                             std::string_view stage, std::string_view detail) {
    raise_exception(type, gs::waypoint_context(stage, scene.source, scene.target_name, w, detail));
}

// Looks in the first cache even while the ground version is active, so the result can differ in
// resolution from the heights on the GPU.
const gs::OverviewSeed& globe_active_overview(const GlobeScene& scene) {
    const gs::OverviewSeed* seed = scene.overview_seeds.find(scene.active_overview_tile);
    if (seed == nullptr) raise_exception(PyExc_RuntimeError, "active RIDEV overview seed is missing");
    return *seed;
}

// Goes from the active tile to its ground-resolution twin whatever the altitude. The waypoint
// render samples its ground height and fills its heightmap from this one seed, so the two agree.
const gs::OverviewSeed& globe_waypoint_height_source(const GlobeScene& scene) {
    const gs::OverviewSeed& active = globe_active_overview(scene);
    const gs::OverviewSeed* ground = scene.ground_overview_seeds.find(active.tile);
    if (ground == nullptr) raise_exception(PyExc_RuntimeError, "legacy ground overview seed is missing from the cache");
    return *ground;
}

// The tile whose seeds are in both caches for the waypoint, reading what
// is missing from the source.
TileId prepare_globe_overview_seed(GlobeScene& scene, const gs::GlobeWaypoint& w) {
    // Each failure in this function is reported as a ValueError of the same stage. Nothing is
    // activated here, so a failure leaves the GPU overview as it was.
    auto fail = [&](std::string_view detail) {
        raise_globe_waypoint_error(PyExc_ValueError, scene, w, "overview seed preparation", detail);
    };
    std::optional<TileId> chosen;
    // Tries the waypoint's tile level by level and stops at the first one cached. A hit at a lower
    // level number wins over later ones, and no overview is read from the source for it.
    for (std::uint32_t level = gs::kFirstOverviewLevel; level <= gs::kLastOverviewLevel && !chosen; ++level) {
        const TileId tile = gs::target_tile(level, w.lon_deg, w.lat_deg);
        if (scene.overview_seeds.contains(tile)) chosen = tile;
    }
    const cog::CogDataset& cog = scene.dataset.cast<const cog::CogDataset&>();
    const gs::CoveredTileRead read = gs::covered_reader_of(*cog.reader);
    if (!chosen) {
        // Never finer than the overview the streaming reserved room for.
        const auto* runtime = scene.renderer.cast<qv::terrain::renderer::TerrainRenderer&>().height_streaming();
        // The streaming's overview buffer has a fixed size, so the new seed's resolution is capped
        // by it. Without streaming the largest 32-bit value stands for no cap.
        const std::uint32_t room = runtime != nullptr ? runtime->overview_resolution() : UINT32_MAX;
        auto loaded = gs::load_covered_overview(read, w.lon_deg, w.lat_deg, room);
        if (!loaded) fail(loaded.error());
        // The tile is copied out before the seed is moved into the cache.
        const TileId tile = loaded->seed.tile;
        if (!scene.overview_seeds.contains(tile)) {
            auto inserted = scene.overview_seeds.insert(tile, std::move(loaded->seed));
            if (!inserted) fail(inserted.error());
        }
        chosen = tile;
    }
    // Tested separately from the first cache: an earlier call may have stored the overview and
    // then failed on the ground read, leaving the tile in one cache only.
    if (!scene.ground_overview_seeds.contains(*chosen)) {
        auto ground = gs::read_covered_seed(read, *chosen, gs::kSeedResolution);
        if (!ground) fail(ground.error());
        auto* seed = std::get_if<gs::OverviewSeed>(&ground.value());
        if (seed == nullptr) fail("legacy ground overview tile is not fully covered");
        auto inserted = scene.ground_overview_seeds.insert(*chosen, std::move(*seed));
        if (!inserted) fail(inserted.error());
    }
    return *chosen;
}

// One NaN or infinity among the sixteen entries is enough to refuse the matrix.
bool globe_finite(const foundation::math::Mat4& m) {
    return std::all_of(m.data(), m.data() + 16, [](float v) { return std::isfinite(v); });
}

std::string globe_debug_vec3(const foundation::math::Vec3& v) {
    return "[" + foundation::util::debug_number(v.x) + ", " + foundation::util::debug_number(v.y) + ", " + foundation::util::debug_number(v.z) + "]";
}

// Clears the renderer's ring gate whatever the render's outcome.
struct GlobeRingGate {
    qv::terrain::renderer::TerrainScene& scene;
    GlobeRingGate(qv::terrain::renderer::TerrainScene& s, float gate) : scene(s) {
        // The gate lives in the renderer's scene, so it would carry over into later renders if the
        // destructor did not clear it.
        qv::terrain::renderer::set_ridev_ring_gate(scene, gate);
    }
    ~GlobeRingGate() { qv::terrain::renderer::set_ridev_ring_gate(scene, std::nullopt); }
};

// Renders one waypoint against the overview that is already active. It works out the ground
// height, places the camera above it on the globe, advances the streaming by one step for that
// view and then draws. The scene's waypoint, count and last frame change only at the end, so after
// a failure the scene still shows its previous frame. The caller must have made the right overview
// active, because the heights are looked up through it.
pyb::object render_globe_waypoint(GlobeScene& scene, const gs::GlobeWaypoint& w) {
    auto& renderer = scene.renderer.cast<qv::terrain::renderer::TerrainRenderer&>();
    // Works on a clone, so the camera and clip values set below never reach the settings object
    // the caller passed in.
    terrain::TerrainRenderParams settings = scene.params.cast<const terrain::TerrainRenderParams&>().clone();
    qv::terrain::params::TerrainParams& p = settings.native;
    // Replaces whatever camera mode the caller's settings had, as the next line does with the
    // span, so that both match the streaming setup.
    p.camera_mode = "clipmap:7:32:32:10:0.3:zup";
    p.terrain_span = scene.terrain_extent_m;

    const auto sampled = gs::sample_seed_height(globe_waypoint_height_source(scene), w.lon_deg, w.lat_deg);
    if (!sampled) raise_globe_waypoint_error(PyExc_ValueError, scene, w, "ground reference sampling", sampled.error());
    const float ground = *sampled;

    // The drawn surface is the source height after the settings' clamp and curve, so the camera
    // has to stand on that height and not on the raw sample.
    const float lo = p.decoded.clamp.height_range[0], hi = p.decoded.clamp.height_range[1];
    const float curved = qv::terrain::surface_heights::apply_height_curve(p, ground, lo, hi);
    // The negated comparisons also catch NaN, which fails every ordering test. The range must be
    // ordered and z_scale positive.
    if (!(std::isfinite(p.z_scale) && p.z_scale > 0.0f) || !(lo <= hi) || !std::isfinite(lo) || !std::isfinite(hi) ||
        !std::isfinite(curved) || !std::isfinite(w.altitude_m))
        raise_globe_waypoint_error(PyExc_ValueError, scene, w, "ground reference validation",
                                   "ground-relative camera inputs must be finite and ordered");
    // A curved height of 1,200 m with z_scale 1.5 gives ground at 1,800 m; with an altitude of 500
    // m the camera height is 2,300 m.
    const double camera_height = static_cast<double>(curved * p.z_scale) + w.altitude_m;
    if (!std::isfinite(camera_height))
        raise_globe_waypoint_error(PyExc_ValueError, scene, w, "ground reference validation",
                                   "ground-relative camera altitude is not finite");

    auto ecef_fail = [&](std::string_view detail) {
        raise_globe_waypoint_error(PyExc_ValueError, scene, w, "ECEF validation", detail);
    };
    // Takes the altitude off again to get the ground point below the camera: 2,300 - 500 = 1,800 m
    // in the same example. The camera looks at that point.
    const double g = camera_height - w.altitude_m;
    if (!std::isfinite(g)) ecef_fail("altitude must be finite");
    // Keeps the radius computed next above zero; otherwise the point would lie at the centre of
    // the globe or beyond it.
    if (!(g > -gs::kEarthRadiusM)) ecef_fail("altitude must be greater than negative globe radius");
    const double r = g + gs::kEarthRadiusM;
    // The usual conversion from longitude and latitude on a sphere: (0, 0) gives (r, 0, 0), and
    // latitude 90 gives the z axis.
    const double lambda = w.lon_deg * gs::kDegToRad, phi = w.lat_deg * gs::kDegToRad;
    const foundation::math::DVec3 target{r * std::cos(phi) * std::cos(lambda), r * std::cos(phi) * std::sin(lambda),
                             r * std::sin(phi)};
    if (!std::isfinite(target.x) || !std::isfinite(target.y) || !std::isfinite(target.z))
        ecef_fail("ECEF position magnitude is out of range");
    // Places the camera away from the ground point according to the waypoint's altitude, heading
    // and pitch.
    auto camera = gs::oriented_camera_ecef(target, w);
    if (!camera) ecef_fail(camera.error());
    auto frame = qv::terrain::globe::GlobeFrame::globe(*camera, gs::kEarthRadiusM);
    if (!frame) ecef_fail(frame.error().message());

    // Expresses the view in the frame built from the camera's position, as the target, radius and
    // two angles that the renderer's settings take.
    auto pose = gs::camera_pose(*frame, target, w.altitude_m);
    if (!pose)
        raise_globe_waypoint_error(PyExc_ValueError, scene, w, "camera validation", pose.error());
    p.cam_target = pose->target;
    p.cam_radius = pose->radius;
    p.cam_phi_deg = pose->phi_deg;
    p.cam_theta_deg = pose->theta_deg;
    // The near plane grows with altitude to keep depth precision: 408,000 m gives 102 m. Up to 200
    // m the floor of 0.05 m applies.
    float near = std::max(0.00025f * static_cast<float>(w.altitude_m), 0.05f);
    // Reaches four terrain spans past the camera radius, but at least 10,000 m. A span of 20,000 m
    // and a radius of 1,000 m give 81,000 m.
    float far = std::max(scene.terrain_extent_m * 4.0f + p.cam_radius, 10000.0f);
    // std::max returns its first argument when the comparison fails, so a NaN comes through the
    // lines above and has to be replaced here.
    if (std::isnan(near)) near = 0.05f;
    if (std::isnan(far)) far = 10000.0f;
    p.clip = {near, far};
    // Built here only to test the pose. The render call gets the settings, not these matrices.
    const qv::terrain::params::TerrainCamera matrices = qv::terrain::params::build_camera_matrices(p);
    if (!globe_finite(matrices.view) || !globe_finite(matrices.proj) || !std::isfinite(matrices.eye.x) ||
        !std::isfinite(matrices.eye.y) || !std::isfinite(matrices.eye.z))
        raise_globe_waypoint_error(PyExc_ValueError, scene, w, "camera validation",
                                   "camera eye/matrices must be finite; eye=" + globe_debug_vec3(matrices.eye));

    qv::terrain::height_streaming::HeightVtFamilyRuntime* runtime = renderer.height_streaming();
    if (runtime == nullptr)
        raise_globe_waypoint_error(PyExc_RuntimeError, scene, w, "streaming", "RuntimeError: height streaming is not enabled");
    // The lock is given up only inside this lambda. It is held again when the result is turned
    // into a Python dict below.
    Result<qv::terrain::height_streaming::HeightStreamingStats> stepped = [&] {
        ReleasedGil released;
        return runtime->stream_step_globe(*camera, target, {}, kGlobeStepUploads);
    }();
    if (!stepped)
        raise_globe_waypoint_error(PyExc_RuntimeError, scene, w, "streaming",
                                   "RuntimeError: " + stepped.error().full_text());
    // These are the statistics of the step just made. They are kept until after the render,
    // because a frame counts as evidence only once it has been drawn.
    const pyb::dict stats = terrain::height_streaming_stats_dict(*stepped);

    const gs::OverviewSeed& seed = globe_waypoint_height_source(scene);
    // The heightmap is square, and the copy fills it row by row, so the seed must hold exactly n *
    // n heights.
    const auto n = static_cast<pyb::ssize_t>(seed.resolution);
    pyb::array_t<float> heightmap({n, n});
    std::copy(seed.heights.begin(), seed.heights.end(), heightmap.mutable_data());

    pyb::object frame_object;
    {
        // Only an altitude of exactly 0 closes the gate to 0; 0.5 m already gives 1. The enclosing
        // block ends the gate right after the render, also when the render raises.
        GlobeRingGate gate(renderer.scene(), w.altitude_m == 0.0 ? 0.0f : 1.0f);
        scene.last_render.clip = p.clip;
        // Read back from the renderer instead of copied from the argument, so the test record
        // shows the value really in force.
        scene.last_render.ring_gate = qv::terrain::renderer::ridev_ring_gate(renderer.scene());
        scene.last_render.time_seconds = static_cast<float>(scene.rendered_waypoint_count);
        try {
            frame_object = terrain::render_terrain_pbr_pom(
                renderer, scene.material_set, scene.env_maps, pyb::cast(std::move(settings)), heightmap, pyb::none(),
                pyb::none(), pyb::float_(static_cast<float>(scene.rendered_waypoint_count)), pyb::none(), pyb::none());
        } catch (pyb::error_already_set& e) {
            if (!e.matches(PyExc_Exception)) throw;  // a KeyboardInterrupt is the caller's, not a source error
            // The text is taken while the Python error is at hand, since the new exception carries
            // the message only.
            const std::string detail = globe_python_error_text(e);
            raise_globe_waypoint_error(PyExc_RuntimeError, scene, w, "render", detail);
        }
    }
    // The flag is on only during a scripted descent, so fly_to frames stay out of the evidence.
    // Recording comes before the scene updates below: if the rules reject the frame, the scene
    // keeps its previous waypoint.
    if (renderer.ridev_capture_active()) record_globe_streaming_evidence(scene.streaming_evidence, scene.stream_lod, stats);
    scene.current_waypoint = w;
    scene.rendered_waypoint_count += 1;
    scene.last_frame = frame_object;
    return frame_object;
}

// Renders with the overview of `tile` active: a switch that the render
// does not survive is undone on the GPU and in the scene.
pyb::object render_globe_waypoint_with_overview(GlobeScene& scene, const gs::GlobeWaypoint& w, const TileId& tile) {
    // Exact zero, as validated, is the only altitude that uses the ground version of the tile.
    const bool ground = w.altitude_m == 0.0;
    // Both the tile and the version must match to skip the upload. The same tile at altitude 0
    // after a higher waypoint still needs a switch.
    if (tile == scene.active_overview_tile && scene.ground_overview_active == ground)
        return render_globe_waypoint(scene, w);
    const gs::OverviewSeed* seed = ground ? scene.ground_overview_seeds.find(tile) : scene.overview_seeds.find(tile);
    if (seed == nullptr)
        raise_globe_waypoint_error(PyExc_RuntimeError, scene, w, "overview activation",
                                   ground ? "legacy ground overview seed is missing from the cache"
                                          : "prepared overview seed is missing from the cache");
    auto& renderer = scene.renderer.cast<qv::terrain::renderer::TerrainRenderer&>();
    const auto& b = seed->lonlat_bounds;
    // Starts a switch that stays open: the returned activation has to go to commit after a good
    // render, or to rollback to bring the previous heights back.
    auto activation = renderer.begin_height_streaming_overview_activation({b[0], b[1], b[2], b[3]}, seed->resolution,
                                                                          seed->resolution, seed->heights);
    // Nothing in the scene has changed yet at this point, so there is nothing to undo.
    if (!activation)
        raise_globe_waypoint_error(PyExc_RuntimeError, scene, w, "overview activation", activation.error().full_text());
    scene.last_render.overview_switches += 1;
    const TileId previous_tile = scene.active_overview_tile;
    const bool previous_ground = scene.ground_overview_active;
    // Set before the render, because the render finds its ground height and heightmap through the
    // active tile. With the old tile it would sample the wrong area.
    scene.active_overview_tile = tile;
    scene.ground_overview_active = ground;
    qv::terrain::height_streaming::HeightVtFamilyRuntime* runtime = renderer.height_streaming();
    try {
        pyb::object frame = render_globe_waypoint(scene, w);
        runtime->commit_overview_activation(std::move(activation).value());
        return frame;
    } catch (...) {
        // Undoes the switch on the GPU first and then in the scene, so the two describe the same
        // overview again.
        const Result<void> undone = runtime->rollback_overview_activation(std::move(activation).value());
        scene.active_overview_tile = previous_tile;
        scene.ground_overview_active = previous_ground;
        // If the rollback itself fails, its error replaces that of the render. Otherwise the
        // original exception goes on unchanged.
        if (!undone) raise_globe_waypoint_error(PyExc_RuntimeError, scene, w, "overview rollback", undone.error().full_text());
        throw;
    }
}

// Runs in the order validate, check coverage, prepare seeds, then render. The first three leave
// the frame and the active overview alone, so a refused waypoint costs nothing but a possible read
// into the seed caches.
pyb::object globe_fly_to(GlobeScene& scene, const pyb::object& lon_arg, const pyb::object& lat_arg,
                         const pyb::object& altitude_arg, const pyb::object& heading_arg, const pyb::object& pitch_arg) {
    // Kept as given so that a validation error can quote the caller's numbers. After that only the
    // validated waypoint is used.
    const gs::GlobeWaypoint raw{double_argument(lon_arg, "lon"), double_argument(lat_arg, "lat"),
                                double_argument(altitude_arg, "altitude"), double_argument(heading_arg, "heading"),
                                double_argument(pitch_arg, "pitch")};
    auto validated = gs::validate_waypoint(raw.lon_deg, raw.lat_deg, raw.altitude_m, raw.heading_deg, raw.pitch_deg);
    if (!validated)
        raise_globe_waypoint_error(PyExc_ValueError, scene, raw, "validation", "ValueError: " + validated.error().message());
    const gs::GlobeWaypoint w = *validated;
    const auto& b = scene.source_bounds;
    // The same inclusive test the constructor applies to the target, against the bounds it stored.
    if (!(b[0] <= w.lon_deg && w.lon_deg <= b[2] && b[1] <= w.lat_deg && w.lat_deg <= b[3]))
        raise_globe_waypoint_error(PyExc_ValueError, scene, w, "coverage validation",
                                   "ValueError: " + gs::coverage_error_text(scene.source, scene.target_name, b,
                                                                            w.lon_deg, w.lat_deg));
    const TileId tile = prepare_globe_overview_seed(scene, w);
    return render_globe_waypoint_with_overview(scene, w, tile);
}

// ---- scripted descent -------------------------------------------------

// A checked waypoint of a descent with the tile of its overview seed.
struct GlobePreparedWaypoint {
    gs::GlobeWaypoint waypoint;
    // Only the key is kept, not the heights; the render looks the seed up in its cache.
    TileId seed_tile;
};

// The item as a tuple (or tuple subclass) of exactly `count` numbers, ints
// taken as floats; nothing for a list, another length or a non-number.
std::optional<std::array<double, 5>> globe_waypoint_tuple(const pyb::handle& item, std::size_t count) {
    // The length is compared exactly, so the caller tries 5 and then 3. A tuple of four matches
    // neither.
    if (!PyTuple_Check(item.ptr()) || static_cast<std::size_t>(PyTuple_GET_SIZE(item.ptr())) != count)
        return std::nullopt;
    // Starts as zeros, so a three-number tuple comes back with heading and pitch 0.
    std::array<double, 5> values{};
    for (std::size_t i = 0; i < count; ++i) {
        const double v = PyFloat_AsDouble(PyTuple_GET_ITEM(item.ptr(), static_cast<pyb::ssize_t>(i)));
        // -1.0 is both a valid number and Python's error signal. Only together with a pending
        // exception does it mean a failed conversion, so a longitude of -1 is accepted.
        if (v == -1.0 && PyErr_Occurred()) {
            clear_conversion_error();
            return std::nullopt;
        }
        values[i] = v;
    }
    return values;
}

[[noreturn]] void raise_globe_parsing_error(const GlobeScene& scene, std::string_view detail) {
    // Used while there is no waypoint yet that an error text could quote, unlike the waypoint
    // errors.
    raise_exception(PyExc_ValueError, "RIDEV waypoint parsing failed for COG source " +
                                          foundation::util::debug_quote(scene.source) + ", target " +
                                          foundation::util::debug_quote(scene.target_name) + ": " + std::string(detail));
}

// The caller's waypoints (None: the default descent over the target), each
// checked, then their coverage, then their seeds. Nothing renders here.
std::vector<GlobePreparedWaypoint> prepare_globe_descent(GlobeScene& scene, const pyb::object& waypoints) {
    // Works in three passes: parse and validate the items, check coverage, prepare seeds. A
    // malformed item late in the list is therefore reported before an uncovered one early in it,
    // and the source is read only when the whole list is acceptable.
    std::vector<gs::GlobeWaypoint> list;
    if (waypoints.is_none()) {
        // These waypoints skip validate_waypoint: the target was checked by the constructor, and
        // heading and pitch are 0.
        for (const double altitude : gs::kDefaultDescentAltitudes)
            list.push_back({scene.target.lon_deg, scene.target.lat_deg, altitude, 0.0, 0.0});
    } else {
        pyb::object iterator;
        try {
            // The call returns a new reference, hence steal. Null means the object can't be
            // iterated, and the pending TypeError becomes the parsing error.
            iterator = pyb::reinterpret_steal<pyb::object>(PyObject_GetIter(waypoints.ptr()));
            if (!iterator) throw pyb::error_already_set();
        } catch (pyb::error_already_set& e) {
            if (!e.matches(PyExc_Exception)) throw;  // a KeyboardInterrupt is the caller's, not a source error
            raise_globe_parsing_error(scene, globe_python_error_text(e));
        }
        while (true) {
            pyb::object item;
            try {
                item = pyb::reinterpret_steal<pyb::object>(PyIter_Next(iterator.ptr()));
                // PyIter_Next returns null both at the end and on an error. Without this test an
                // exception inside a generator would look like a short but complete list.
                if (!item && PyErr_Occurred()) throw pyb::error_already_set();
            } catch (pyb::error_already_set& e) {
                if (!e.matches(PyExc_Exception)) throw;  // a KeyboardInterrupt is the caller's, not a source error
                raise_globe_parsing_error(scene, globe_python_error_text(e));
            }
            if (!item) break;
            std::optional<std::array<double, 5>> v = globe_waypoint_tuple(item, 5);
            if (!v) v = globe_waypoint_tuple(item, 3);
            if (!v)
                raise_globe_parsing_error(scene,
                                          "ValueError: waypoints must contain (lon, lat, altitude) or (lon, lat, "
                                          "altitude, heading, pitch) tuples");
            // (7.5, 46.0, 1000) becomes longitude 7.5, latitude 46, altitude 1,000 m and a view
            // straight down.
            const gs::GlobeWaypoint raw{(*v)[0], (*v)[1], (*v)[2], (*v)[3], (*v)[4]};
            auto validated = gs::validate_waypoint(raw.lon_deg, raw.lat_deg, raw.altitude_m, raw.heading_deg,
                                                   raw.pitch_deg);
            if (!validated)
                raise_globe_waypoint_error(PyExc_ValueError, scene, raw, "validation",
                                           "ValueError: " + validated.error().message());
            list.push_back(*validated);
        }
        // Reached only for the caller's own waypoints. An empty list would otherwise leave a
        // descent with the probe frames alone.
        if (list.empty()) raise_exception(PyExc_ValueError, "waypoints must not be empty");
    }
    const auto& b = scene.source_bounds;
    for (const gs::GlobeWaypoint& w : list)
        if (!(b[0] <= w.lon_deg && w.lon_deg <= b[2] && b[1] <= w.lat_deg && w.lat_deg <= b[3]))
            raise_globe_waypoint_error(PyExc_ValueError, scene, w, "coverage validation",
                                       "ValueError: " + gs::coverage_error_text(scene.source, scene.target_name, b,
                                                                                w.lon_deg, w.lat_deg));
    std::vector<GlobePreparedWaypoint> prepared;
    prepared.reserve(list.size());
    // Seeds are read before the first render, so a failed read can't stop a descent halfway.
    // Waypoints that fall on the same tile find it cached after the first.
    for (const gs::GlobeWaypoint& w : list) prepared.push_back({w, prepare_globe_overview_seed(scene, w)});
    return prepared;
}

// ---- physical probe ---------------------------------------------------

constexpr float kProbeNearPlane = 0.1f;

// The capture request of one probe frame at the streamer's current anchor,
// or the reason there can be none.
Result<qv::terrain::renderer::RidevCaptureRequest, std::string> globe_probe_request(
    const qv::terrain::renderer::TerrainScene& tscene, const qv::terrain::height_streaming::HeightVtFamilyRuntime* runtime,
    const gs::Vec3d& camera) {
    if (!std::isfinite(camera[0]) || !std::isfinite(camera[1]) || !std::isfinite(camera[2]))
        return unexpected(std::string("RIDEV capture camera must be finite"));
    // One request is served by one render, so a second may not be queued while the first is
    // waiting.
    if (qv::terrain::renderer::ridev_capture_requested(tscene))
        return unexpected(std::string("an RIDEV physical capture request is already pending"));
    // The measurement compares exactly two frames. A third request is refused until the pending
    // pair has been finished or dropped.
    if (const auto& pending = qv::terrain::renderer::ridev_pending_capture(tscene); pending && pending->frames.size() >= 2)
        return unexpected(std::string("RIDEV physical capture already has two frames"));
    // The anchor comes from the streamer, so a streaming step must have been made before this call
    // for there to be one.
    const auto state = runtime != nullptr ? runtime->globe_reanchor_state() : std::nullopt;
    if (!state) return unexpected(std::string("RIDEV capture requires globe streaming reanchor state"));
    const gs::Vec3d anchor{state->anchor[0], state->anchor[1], state->anchor[2]};
    auto basis = gs::probe_capture_basis(anchor);
    if (!basis) return unexpected(basis.error());
    return qv::terrain::renderer::RidevCaptureRequest{*basis, anchor, camera};
}

// The two-frame probe after the waypoints: cameras across the streamer's
// reanchor distance over the last waypoint, both frames captured, then
// finished and measured.
gs::ProbeEvidence run_ridev_physical_probe(GlobeScene& scene) {
    // Measures the renderer by drawing the same place from two nearby cameras with capture on. The
    // cameras come from the streamer's own anchor and threshold, which is why streaming has to run
    // once before they can be chosen. Each frame then streams, requests its capture and renders,
    // in that order. The scene's last frame, count and current waypoint stay as they were.
    auto& renderer = scene.renderer.cast<qv::terrain::renderer::TerrainRenderer&>();
    qv::terrain::renderer::TerrainScene& tscene = renderer.scene();
    qv::terrain::height_streaming::HeightVtFamilyRuntime* runtime = renderer.height_streaming();
    const gs::GlobeWaypoint position = gs::probe_position(scene.current_waypoint, scene.target);
    // Returns its error as text instead of raising, because the camera setup below calls it too
    // and passes failures on as values.
    auto step = [&](const gs::Vec3d& camera, std::string_view stage) -> Result<void, std::string> {
        if (runtime == nullptr)
            return unexpected(gs::waypoint_context(stage, scene.source, scene.target_name, position,
                                                   "RuntimeError: height streaming is not enabled"));
        const foundation::math::DVec3 c{camera[0], camera[1], camera[2]};
        // Streams around the ground point under the camera, or around the camera itself when no
        // such point can be computed.
        const foundation::math::DVec3 focus = qv::terrain::height_streaming::focus_below_camera(c).value_or(c);
        Result<qv::terrain::height_streaming::HeightStreamingStats> stepped = [&] {
            ReleasedGil released;
            return runtime->stream_step_globe(c, focus, {}, kGlobeStepUploads);
        }();
        if (!stepped)
            return unexpected(gs::waypoint_context(stage, scene.source, scene.target_name, position,
                                                   "RuntimeError: " + stepped.error().full_text()));
        return {};
    };
    // The two callbacks let the camera setup make its base step and then read the anchor and
    // threshold that resulted. They refer to this function's locals and are used only during the
    // setup call.
    const gs::ProbeStreamer streamer{
        [&](const gs::Vec3d& camera) { return step(camera, "physical probe base streaming"); },
        [&]() -> std::optional<gs::ProbeReanchorState> {
            const auto state = runtime != nullptr ? runtime->globe_reanchor_state() : std::nullopt;
            if (!state) return std::nullopt;
            return gs::ProbeReanchorState{{state->anchor[0], state->anchor[1], state->anchor[2]}, state->threshold_m};
        }};
    auto setup = gs::setup_probe_cameras(position, streamer);
    if (!setup) raise_exception(PyExc_RuntimeError, setup.error());

    for (int i = 0; i < 2; ++i) {
        const gs::Vec3d& camera = setup->cameras[static_cast<std::size_t>(i)];
        if (auto stepped = step(camera, "physical probe streaming"); !stepped)
            raise_exception(PyExc_RuntimeError, stepped.error());
        // The camera's distance from the globe's centre less the surface radius: a vector 1,000 m
        // longer than the radius gives 1,000 m.
        const double camera_altitude =
            std::sqrt(camera[0] * camera[0] + camera[1] * camera[1] + camera[2] * camera[2]) - gs::kProbeSurfaceRadius;
        // The first frame aims by the anchor's altitude and the second by its own camera's.
        const double target_altitude = i == 0 ? setup->anchor_altitude_m : camera_altitude;
        // A fresh clone per frame, since the settings are moved into the render call below.
        terrain::TerrainRenderParams settings = scene.params.cast<const terrain::TerrainRenderParams&>().clone();
        qv::terrain::params::TerrainParams& p = settings.native;
        p.camera_mode = "clipmap:7:32:32:10:0.3:zup";
        p.terrain_span = scene.terrain_extent_m;
        p.cam_phi_deg = 0.0f;
        p.cam_theta_deg = 0.0f;
        p.cam_radius = static_cast<float>(camera_altitude);
        p.cam_target = {0.0f, 0.0f, -static_cast<float>(target_altitude)};
        p.clip = {kProbeNearPlane,
                  std::max(4.0f * scene.terrain_extent_m + static_cast<float>(camera_altitude), 10000.0f)};

        // Made after this frame's step, because the step may have moved the anchor the request
        // records.
        auto request = globe_probe_request(tscene, runtime, camera);
        if (!request)
            raise_exception(PyExc_RuntimeError,
                            "RIDEV physical frame " + std::to_string(i) + " setup failed: " + request.error());
        // Has to be in place before the render, which is what fills it.
        qv::terrain::renderer::request_ridev_capture(tscene, *request);

        // Uses the active tile's entry in the first cache, not its ground-resolution twin as
        // waypoint renders do.
        const gs::OverviewSeed& seed = globe_active_overview(scene);
        const auto n = static_cast<pyb::ssize_t>(seed.resolution);
        pyb::array_t<float> heightmap({n, n});
        std::copy(seed.heights.begin(), seed.heights.end(), heightmap.mutable_data());
        try {
            // The returned frame is dropped; the capture is what counts. After 25 waypoints the
            // two frames are drawn at times 25 and 26.
            terrain::render_terrain_pbr_pom(
                renderer, scene.material_set, scene.env_maps, pyb::cast(std::move(settings)), heightmap, pyb::none(),
                pyb::none(), pyb::float_(static_cast<float>(scene.rendered_waypoint_count) + static_cast<float>(i)),
                pyb::none(), pyb::none());
        } catch (pyb::error_already_set& e) {
            if (!e.matches(PyExc_Exception)) throw;  // a KeyboardInterrupt is the caller's, not a source error
            const std::string detail = globe_python_error_text(e);
            raise_globe_waypoint_error(PyExc_RuntimeError, scene, position, "physical probe render", detail);
        }
    }
    // Reads the captured pair back after both renders. The measurement that follows works on the
    // result and not on the renderer's pending state.
    auto finished = qv::terrain::renderer::finish_ridev_capture(tscene);
    if (!finished)
        raise_exception(PyExc_RuntimeError, "RIDEV physical metric readback failed: " + finished.error().full_text());
    auto evidence = qv::terrain::renderer::measure_ridev_probe(qv::terrain::renderer::scene_device(tscene), *finished, ".");
    if (!evidence) raise_exception(PyExc_RuntimeError, evidence.error().message());
    return *evidence;
}

// ---- scripted descent: the measured run ---------------------------------

// The renderer adapter as the metrics record names it.
gs::MetricsAdapter globe_metrics_adapter(const gpu::AdapterInfo& info) {
    return {info.name, info.vendor, std::string(gpu::display_name(info.device_type)),
            std::string(gpu::display_name(info.backend))};
}

// The renderer's adapter, which must be the process context's, and the
// context's software flag.
std::pair<gs::MetricsAdapter, bool> globe_descent_adapter(const qv::terrain::renderer::TerrainScene& tscene) {
    const auto fail = [](std::string_view why) {
        raise_exception(PyExc_RuntimeError, "RIDEV adapter evidence failed: " + std::string(why));
    };
    auto ours = gpu::adapter_info(qv::terrain::renderer::scene_adapter(tscene));
    if (!ours) fail(ours.error().full_text());
    const gpu::context::GpuContext* ctx = gpu::context::existing_ctx();
    // No process context is reported with the same words as a mismatch, since in both cases the
    // adapter can't be confirmed.
    if (ctx == nullptr) fail("active adapter identity does not match terrain renderer");
    auto active = gpu::adapter_info(ctx->adapter);
    if (!active) fail(active.error().full_text());
    // Adapters are matched by name and backend, so the same card through another backend is
    // refused.
    if (active->name != ours->name || active->backend != ours->backend)
        fail("active adapter identity does not match terrain renderer");
    // Names, vendor and kind come from the renderer's own adapter; the software flag is taken from
    // the context.
    return {globe_metrics_adapter(*ours), ctx->software_fallback};
}

// The descent body: every prepared waypoint, then the two-frame probe.
gs::ProbeEvidence run_globe_descent_body(GlobeScene& scene, const std::vector<GlobePreparedWaypoint>& prepared) {
    // The returned frames are dropped here. The last one stays reachable as the scene's last
    // frame.
    for (const GlobePreparedWaypoint& p : prepared) render_globe_waypoint_with_overview(scene, p.waypoint, p.seed_tile);
    return run_ridev_physical_probe(scene);
}

// Checked waypoints, the adapter, fresh evidence and its baseline, then the
// body while the ledger watches the renderer's allocations; the record only
// when every measurement met its threshold.
pyb::object globe_scripted_descent(GlobeScene& scene, const pyb::object& waypoints) {
    // Waypoints come first, so a bad list raises before the previous metrics are discarded.
    const std::vector<GlobePreparedWaypoint> prepared = prepare_globe_descent(scene, waypoints);
    auto& renderer = scene.renderer.cast<qv::terrain::renderer::TerrainRenderer&>();
    qv::terrain::renderer::TerrainScene& tscene = renderer.scene();
    const auto [adapter, software] = globe_descent_adapter(tscene);
    // A software adapter is refused only when the physical GPU gate is requested; otherwise the
    // flag is just recorded in the metrics.
    if (gs::physical_gpu_gate_requested())
        if (auto gate = gs::check_physical_gpu_adapter(adapter, software); !gate)
            raise_exception(PyExc_RuntimeError, gate.error());

    scene.streaming_evidence = {};
    // Taken before the first frame, because the renderer's counters run on from earlier work. The
    // evidence needs this starting point to tell what the descent itself did.
    scene.streaming_evidence.baseline = globe_streaming_snapshot(scene.renderer.attr("height_streaming_stats")());
    // The old record goes before the run starts. If this descent fails, metrics() raises instead
    // of returning an earlier result.
    scene.metrics.reset();
    // Turns on evidence recording in the waypoint render. It must be turned off on both ways out,
    // or later fly_to frames would be recorded as well.
    renderer.set_ridev_capture_active(true);
    const std::uint64_t owner = qv::terrain::renderer::scene_allocation_owner(tscene).id();
    // Watches the allocations of this renderer's owner id only. The capture is ended on both paths
    // below.
    foundation::memory::begin_owner_ledger_capture(owner);
    gs::ProbeEvidence evidence;
    try {
        evidence = run_globe_descent_body(scene, prepared);
    } catch (...) {
        // Closes the ledger capture, clears the flag and drops captured frames, so the next
        // descent or probe does not meet a pending request. The original exception then goes on.
        foundation::memory::finish_owner_ledger_capture(owner);
        renderer.set_ridev_capture_active(false);
        renderer.abort_ridev_physical_capture();
        throw;
    }
    // Ended only after the probe, so the reported peak covers the waypoint frames and the probe
    // frames alike.
    const foundation::memory::LedgerReport report = foundation::memory::finish_owner_ledger_capture(owner);
    renderer.set_ridev_capture_active(false);
    // The capture state is already closed here, so incomplete measurements raise without leaving
    // anything switched on.
    auto metrics =
        gs::GlobeMetrics::measured(evidence, report.peak_total_bytes, scene.streaming_evidence, adapter, software);
    if (!metrics) raise_exception(PyExc_RuntimeError, "RIDEV metrics incomplete: " + metrics.error());
    // Stored only on success. The caller gets a separate Python copy, as metrics() gives on later
    // calls.
    scene.metrics = *metrics;
    return globe_metrics_object(*metrics);
}

const char* const kGlobeSceneDoc =
    "(cog_source, target_lon, target_lat, target_name, material_set=None, env_maps=None, params=None, "
    "earth_texture=None)\n--\n\n"
    "A native renderer, COG streamer, and camera-relative globe frame managed as\n"
    "one deterministic descent scene. Every rendered waypoint is constrained to\n"
    "the fully covered overview tile seeded by the constructor target.";

pyb::object globe_scene_type(pyb::module_& m) {
    // The class is registered on the first call and kept for the life of the process; pybind11
    // would refuse a second registration.
    static pyb::object type = [&] {
        pyb::class_<GlobeScene> cls(m, "GlobeScene", pyb::is_final(), kGlobeSceneDoc);
        cls.def(pyb::init(&make_globe_scene), pyb::arg("cog_source"), pyb::arg("target_lon"), pyb::arg("target_lat"),
                pyb::arg("target_name"), pyb::arg("material_set") = pyb::none(), pyb::arg("env_maps") = pyb::none(),
                pyb::arg("params") = pyb::none(), pyb::arg("earth_texture") = pyb::none());
        cls.def("fly_to", borrowed(&globe_fly_to), pyb::arg("lon"), pyb::arg("lat"), pyb::arg("altitude"),
                pyb::arg("heading") = 0.0, pyb::arg("pitch") = 0.0,
                "fly_to($self, lon, lat, altitude, heading=0.0, pitch=0.0)\n--\n\n"
                "Render one waypoint: the camera above (lon, lat), looking along heading and pitch.\n\n"
                "The heights stream from the source around the waypoint; the frame becomes the scene's snapshot "
                "and the waypoint its current position.\n\n"
                "Args:\n    lon, lat: degrees, inside the source's bounds.\n"
                "    altitude: metres above the ground point, 0 to 9,000,000.\n"
                "    heading: compass bearing of the view, degrees clockwise from north.\n"
                "    pitch: degrees from straight down, in [0, 90); the camera stays within 9,800 km of the "
                "ground point.\n\n"
                "Returns:\n    The rendered Frame.\n\n"
                "Raises:\n    TypeError: arguments that are not numbers.\n"
                "    ValueError: a waypoint out of range or outside the source's coverage.\n"
                "    RuntimeError: a failed render; the scene keeps its previous frame.");
        cls.def("scripted_descent", borrowed(&globe_scripted_descent), pyb::arg("waypoints") = pyb::none(),
                "scripted_descent($self, waypoints=None)\n--\n\n"
                "Fly a measured descent and return its physical measurements.\n\n"
                "Every waypoint is rendered in turn while the probes record vertex jitter, LOD cracks, GPU "
                "memory and streaming progress; the result is also kept for metrics().\n\n"
                "Args:\n    waypoints: None for the default straight-down descent over the target "
                "(default_descent_altitudes()), or an iterable of (lon, lat, altitude) or (lon, lat, altitude, "
                "heading, pitch) tuples.\n\n"
                "Returns:\n    A GlobeMetrics.\n\n"
                "Raises:\n    ValueError: no waypoints, an item of another form, or a waypoint out of range or "
                "outside the source's coverage.\n"
                "    RuntimeError: an adapter that is not the process's GPU adapter, a software adapter while "
                "QUARVEX_RUN_RIDEV_GPU=1 asks for a physical GPU, or measurements that did not complete.");
        cls.def_static(
            "default_descent_altitudes",
            [] {
                pyb::list out;
                // Builds a new list per call, so a caller may change the result without affecting
                // later descents.
                for (const double altitude : gs::kDefaultDescentAltitudes) out.append(altitude);
                return out;
            },
            "default_descent_altitudes()\n--\n\n"
            "The altitudes of the default descent, in metres.\n\n"
            "Returns:\n    A list of 25 floats, from 408,000 (orbit) down to 0 (the ground).");
        cls.def(
            "metrics",
            borrowed(+[](const GlobeScene& scene) -> pyb::object {
                if (!scene.metrics)
                    raise_exception(PyExc_RuntimeError, "metrics unavailable before scripted descent is complete");
                return globe_metrics_object(*scene.metrics);
            }),
            "metrics($self)\n--\n\n"
            "The measurements of the last completed scripted descent.\n\n"
            "Returns:\n    A new GlobeMetrics, a copy independent of later descents.\n\n"
            "Raises:\n    RuntimeError: no scripted descent has completed.");
        cls.def(
            "snapshot",
            borrowed(+[](const GlobeScene& scene) {
                // The constructor stores None here, so None means that no waypoint has rendered
                // yet.
                if (scene.last_frame.is_none())
                    raise_exception(PyExc_RuntimeError, "snapshot unavailable before a rendered frame");
                return scene.last_frame;
            }),
            "snapshot($self)\n--\n\n"
            "The last rendered frame.\n\n"
            "Returns:\n    The Frame the last fly_to or descent waypoint rendered (the same object).\n\n"
            "Raises:\n    RuntimeError: nothing has been rendered yet.");
        cls.def("streaming_stats", borrowed(&globe_scene_streaming_stats),
                "streaming_stats($self)\n--\n\n"
                "The height streaming statistics of the scene's renderer, without advancing the stream.\n\n"
                "Returns:\n    A dict of the renderer's streaming counters, with 'source_sample_spacing_m' (the "
                "target tile's sample spacing in metres).");
        cls.def_property_readonly("source", borrowed(+[](const GlobeScene& s) { return s.source; }),
                                  "The COG path or URL the heights stream from.");
        cls.def_property_readonly("target_name", borrowed(+[](const GlobeScene& s) { return s.target_name; }),
                                  "The target's name, trimmed.");
        cls.def_property_readonly("source_bounds", borrowed(+[](const GlobeScene& s) {
            return pyb::make_tuple(s.source_bounds[0], s.source_bounds[1], s.source_bounds[2], s.source_bounds[3]);
        }), "The source's coverage in degrees: (west, south, east, north).");
        cls.def_property_readonly("current_position", borrowed(+[](const GlobeScene& s) -> pyb::object {
            if (!s.current_waypoint) return pyb::none();
            return pyb::make_tuple(s.current_waypoint->lon_deg, s.current_waypoint->lat_deg,
                                   s.current_waypoint->altitude_m);
        }), "The last rendered waypoint as (lon, lat, altitude), or None before the first.");
        cls.def_property_readonly("source_dimensions", borrowed(+[](const GlobeScene& s) {
            return pyb::make_tuple(s.source_dimensions[0], s.source_dimensions[1]);
        }), "The source raster's size in pixels: (width, height).");
        cls.def_property_readonly("rendered_waypoint_count",
                                  borrowed(+[](const GlobeScene& s) { return s.rendered_waypoint_count; }),
                                  "The number of waypoints rendered so far.");
        cls.def("__repr__", borrowed(&globe_scene_repr));
#ifdef QUARVEX_TEST_HOOKS
        cls.def(
            "_last_render_for_test",
            [](const GlobeScene& s) {
                pyb::dict out;
                out["clip"] = pyb::make_tuple(s.last_render.clip[0], s.last_render.clip[1]);
                // An empty gate is shown as None, which is the state before the first waypoint
                // render.
                out["ring_gate"] = s.last_render.ring_gate ? pyb::object(pyb::float_(*s.last_render.ring_gate))
                                                           : pyb::object(pyb::none());
                out["time_seconds"] = s.last_render.time_seconds;
                out["overview_switches"] = s.last_render.overview_switches;
                const TileId& t = s.active_overview_tile;
                out["active_overview_tile"] = pyb::make_tuple(t.lod, t.x, t.y);
                out["ground_overview_active"] = s.ground_overview_active;
                auto& renderer = s.renderer.cast<qv::terrain::renderer::TerrainRenderer&>();
                const qv::terrain::renderer::TerrainScene& tscene = renderer.scene();
                out["ridev_capture_active"] = renderer.ridev_capture_active();
                out["capture_request_pending"] = qv::terrain::renderer::ridev_capture_requested(tscene);
                const auto& pending = qv::terrain::renderer::ridev_pending_capture(tscene);
                // No pending capture counts as zero frames.
                out["pending_capture_frames"] = pending ? pending->frames.size() : std::size_t{0};
                out["streaming_evidence"] = globe_evidence_counters(s.streaming_evidence);
                return out;
            },
            "_last_render_for_test($self)\n--\n\n"
            "Test-only: the clip, ring gate and time of the latest waypoint render, the overview switches, the\n"
            "active overview, the renderer's capture state and the streaming evidence counters.");
        cls.def(
            "_prepare_descent_for_test",
            [](GlobeScene& s, const pyb::object& waypoints) {
                pyb::list out;
                // Nothing is drawn, but the seeds read for the waypoints do stay in the scene's
                // caches.
                for (const GlobePreparedWaypoint& p : prepare_globe_descent(s, waypoints)) {
                    const gs::GlobeWaypoint& w = p.waypoint;
                    out.append(pyb::make_tuple(pyb::make_tuple(w.lon_deg, w.lat_deg, w.altitude_m, w.heading_deg,
                                                               w.pitch_deg),
                                               pyb::make_tuple(p.seed_tile.lod, p.seed_tile.x, p.seed_tile.y)));
                }
                return out;
            },
            pyb::arg("waypoints") = pyb::none(),
            "_prepare_descent_for_test($self, waypoints=None)\n--\n\n"
            "Test-only: the checked waypoints of a scripted descent with their seed tiles, (waypoint, tile) each,\n"
            "rendering nothing.");
        cls.def(
            "_physical_probe_for_test",
            [](GlobeScene& s) {
                // Runs without the capture flag or the ledger of a descent, so the evidence and
                // the stored metrics are left alone.
                const gs::ProbeEvidence e = run_ridev_physical_probe(s);
                pyb::dict out;
                out["max_vertex_jitter_px"] = e.max_vertex_jitter_px;
                out["naive_max_vertex_jitter_px"] = e.naive_max_vertex_jitter_px;
                out["jitter_sample_count"] = e.jitter_sample_count;
                out["lod_crack_pixels"] = e.lod_crack_pixels;
                out["crack_boundary_samples"] = e.crack_boundary_samples;
                out["crack_depth_variance"] = e.crack_depth_variance;
                return out;
            },
            "_physical_probe_for_test($self)\n--\n\n"
            "Test-only: the two-frame physical probe over the last waypoint (or the target), its evidence as a dict.");
#endif
        return pyb::object(cls);
    }();
    return type;
}

#ifdef QUARVEX_TEST_HOOKS
// The evidence rules over given statistics: `baseline` (a statistics dict or
// None) taken before the first frame, then each of `frames` recorded in
// turn; the six counters after the last.
pyb::dict globe_streaming_evidence_for_test(std::uint32_t stream_lod, const pyb::object& baseline,
                                            const pyb::list& frames) {
    gs::StreamingEvidence evidence;
    // Without a baseline the field stays empty, which lets a test see how the rules treat that
    // case.
    if (!baseline.is_none()) evidence.baseline = globe_streaming_snapshot(baseline);
    for (const pyb::handle frame : frames)
        record_globe_streaming_evidence(evidence, stream_lod, pyb::reinterpret_borrow<pyb::object>(frame));
    return globe_evidence_counters(evidence);
}
// The acceptance checks over evidence given by keyword: any of the probe's
// six values, "peak_gpu_visible_bytes", the six streaming counters, the
// adapter's "adapter_name", "adapter_vendor", "adapter_device_type" and
// "adapter_backend", and "software_adapter"; what is not given keeps a value
// that passes.
pyb::object globe_metrics_for_test(const pyb::kwargs& evidence) {
    // These defaults are given by position, so reordering the fields of the evidence types would
    // shift the values without a compile error.
    gs::ProbeEvidence probe{0.01, 0.2, 64, 0, 128, 1e-6};
    std::uint64_t peak = 1u << 20;
    gs::StreamingEvidence streaming{std::nullopt, 4, 4, 4, 0, 0, 8};
    gs::MetricsAdapter adapter{"Test GPU", 0x10DE, "DiscreteGpu", "Vulkan"};
    bool software = false;
    for (const auto& [key_handle, value] : evidence) {
        const std::string key = pyb::str(key_handle);
        // The keyword doubles as the argument name in conversion errors.
        const char* k = key.c_str();
        if (key == "max_vertex_jitter_px") probe.max_vertex_jitter_px = double_argument(value, k);
        else if (key == "naive_max_vertex_jitter_px") probe.naive_max_vertex_jitter_px = double_argument(value, k);
        else if (key == "jitter_sample_count") probe.jitter_sample_count = u64_argument(value, k);
        else if (key == "lod_crack_pixels") probe.lod_crack_pixels = u64_argument(value, k);
        else if (key == "crack_boundary_samples") probe.crack_boundary_samples = u64_argument(value, k);
        else if (key == "crack_depth_variance") probe.crack_depth_variance = double_argument(value, k);
        else if (key == "peak_gpu_visible_bytes") peak = u64_argument(value, k);
        else if (key == "rendered_frames") streaming.rendered_frames = u64_argument(value, k);
        else if (key == "bounded_poll_frames") streaming.bounded_poll_frames = u64_argument(value, k);
        else if (key == "streaming_progress_frames") streaming.streaming_progress_frames = u64_argument(value, k);
        else if (key == "pending_streaming_frames") streaming.pending_streaming_frames = u64_argument(value, k);
        else if (key == "coarse_fallback_frames") streaming.coarse_fallback_frames = u64_argument(value, k);
        else if (key == "max_stream_uploads_per_frame") streaming.max_stream_uploads_per_frame = u64_argument(value, k);
        else if (key == "adapter_name") adapter.name = pyb::cast<std::string>(value);
        else if (key == "adapter_vendor") adapter.vendor = static_cast<std::uint32_t>(u64_argument(value, k));
        else if (key == "adapter_device_type") adapter.device_type = pyb::cast<std::string>(value);
        else if (key == "adapter_backend") adapter.backend = pyb::cast<std::string>(value);
        else if (key == "software_adapter") software = bool_argument(value, k);
        else raise_exception(PyExc_TypeError, "unexpected evidence keyword " + key);
    }
    // Goes through the same check as a real descent, so a single changed keyword shows which value
    // makes it refuse.
    auto metrics = gs::GlobeMetrics::measured(probe, peak, streaming, adapter, software);
    if (!metrics) raise_exception(PyExc_RuntimeError, "RIDEV metrics incomplete: " + metrics.error());
    return globe_metrics_object(*metrics);
}
#endif

}  // namespace

void contribute_globe_scene(BindingCatalog& catalog) {
    // Both classes are needed together: scripted_descent and metrics() return GlobeMetrics
    // objects, and that cast works only once the class is registered.
    catalog.add_class("GlobeScene", &globe_scene_type);
    catalog.add_class("GlobeMetrics", &globe_metrics_type);
#ifdef QUARVEX_TEST_HOOKS
    add_function(catalog, "_globe_default_render_params_for_test", "terrain_span", &globe_default_render_params,
                 pyb::arg("terrain_span"));
    add_function(catalog, "_globe_streaming_evidence_for_test", "stream_lod, baseline, frames",
                 &globe_streaming_evidence_for_test, pyb::arg("stream_lod"), pyb::arg("baseline"), pyb::arg("frames"));
    add_function(catalog, "_globe_metrics_for_test", "**evidence", &globe_metrics_for_test);
#endif
}

}  // namespace qv::py::globe
