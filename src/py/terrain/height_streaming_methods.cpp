#include "py/terrain/height_streaming_methods.hpp"

#include <algorithm>
#include <string>
#include <tuple>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include "terrain/height_streaming/overview_bounds.hpp"
#include "geo/height_tiles/dem_slice_reader.hpp"
#include "py/arguments.hpp"
#include "py/cog/cog_dataset.hpp"
#include "py/exceptions.hpp"
#include "py/released_gil.hpp"
#include "terrain/renderer/scene_interface.hpp"

namespace qv::py::terrain {
namespace {

namespace pyb = pybind11;
using qv::terrain::height_streaming::HeightStreamingConfig;
using qv::terrain::height_streaming::HeightStreamingStats;
using qv::terrain::height_streaming::HeightVtFamilyRuntime;
using qv::terrain::renderer::TerrainRenderer;

constexpr std::uint32_t kMinTileResolution = 8;
constexpr std::uint32_t kMaxTileResolution = 1024;

pyb::dict stats_dict(const HeightStreamingStats& stats) {
    pyb::dict out;
    out["center"] = pyb::make_tuple(stats.center[0], stats.center[1]);
    out["pending_ring_tiles"] = stats.pending_ring_tiles;
    out["loaded_ring_tiles"] = stats.loaded_ring_tiles;
    out["resident_fine_tiles"] = stats.resident_fine_tiles;
    out["resident_ancestor_tiles"] = stats.resident_ancestor_tiles;
    out["total_tiles"] = stats.total_tiles;
    out["tiles_requested"] = stats.tiles_requested;
    out["tiles_uploaded"] = stats.tiles_uploaded;
    out["coarse_prefilled"] = stats.coarse_prefilled;
    out["resident_height_bytes"] = stats.resident_height_bytes;
    out["gpu_visible_current_bytes"] = stats.gpu_visible_current_bytes;
    out["gpu_visible_high_water_bytes"] = stats.gpu_visible_high_water_bytes;
    out["ancestor_fallbacks"] = stats.ancestor_fallbacks;
    out["converged"] = stats.converged;
    out["loader_pending"] = stats.loader_pending;
    out["loader_completed"] = stats.loader_completed;
    out["bounded_steps"] = stats.bounded_steps;
    out["effective_target_lod"] = stats.effective_target_lod;
    out["coarse_prefill_enabled"] = stats.coarse_prefill_enabled;
    out["required_leaf_tiles"] = stats.required_leaf_tiles;
    out["page_table_updates"] = stats.page_table_updates;
    return out;
}

HeightVtFamilyRuntime& enabled_runtime(TerrainRenderer& renderer,
                                       const char* enable_method = "enable_height_streaming") {
    HeightVtFamilyRuntime* runtime = renderer.height_streaming();
    if (runtime == nullptr)
        raise_exception(PyExc_RuntimeError,
                        std::string("height streaming not enabled; call ") + enable_method + "() first");
    return *runtime;
}

HeightStreamingStats checked_stats(const Result<HeightStreamingStats>& stats) {
    if (!stats.ok()) raise_exception(PyExc_RuntimeError, "height streaming failed: " + stats.error().full_text());
    return *stats;
}

std::optional<std::uint64_t> optional_u64(const pyb::handle& value, const char* name) {
    if (value.is_none()) return std::nullopt;
    return u64_argument(value, name);
}

pyb::dict stream_height_tiles(TerrainRenderer& renderer, const pyb::object& camera_pos, const pyb::object& max_uploads) {
    const std::array<float, 3> camera = float3_tuple_argument(camera_pos, "camera_pos");
    const std::uint64_t uploads = u64_argument(max_uploads, "max_uploads");
    HeightVtFamilyRuntime& runtime = enabled_runtime(renderer);
    if (runtime.is_globe())
        raise_exception(PyExc_RuntimeError,
                        "COG globe height streaming requires stream_height_tiles_globe() with f64 ECEF coordinates");
    // The renderer keeps no height feedback of its own yet, so steps follow
    // the camera alone.
    const std::vector<qv::terrain::height_streaming::FeedbackSample> feedback;
    return stats_dict(checked_stats(runtime.stream_step(camera, feedback, static_cast<std::size_t>(uploads))));
}

pyb::dict stream_height_tiles_globe(TerrainRenderer& renderer, const pyb::object& camera_ecef,
                                    const pyb::object& max_uploads) {
    const foundation::math::DVec3 camera = foundation::math::from_array(double3_tuple_argument(camera_ecef, "camera_ecef"));
    const std::uint64_t uploads = u64_argument(max_uploads, "max_uploads");
    const std::optional<foundation::math::DVec3> focus = qv::terrain::height_streaming::focus_below_camera(camera);
    if (!focus) raise_exception(PyExc_RuntimeError, "globe streaming camera ECEF must be finite and non-zero");
    HeightVtFamilyRuntime& runtime = enabled_runtime(renderer, "enable_height_streaming_cog_globe");
    if (!runtime.is_globe()) raise_exception(PyExc_RuntimeError, "flat height streaming requires stream_height_tiles()");
    const std::vector<qv::terrain::height_streaming::FeedbackSample> feedback;
    return stats_dict(
        checked_stats(runtime.stream_step_globe(camera, *focus, feedback, static_cast<std::size_t>(uploads))));
}

pyb::dict height_streaming_stats(TerrainRenderer& renderer) {
    return stats_dict(checked_stats(enabled_runtime(renderer).stats()));
}

// The arguments every enable method shares, converted in their order; an
// explicit tile resolution is clamped to 8..=1024.
HeightStreamingConfig shape_arguments(const pyb::object& terrain_extent_m, const pyb::object& ring_count,
                                      const pyb::object& ring_resolution, const pyb::object& lod,
                                      const pyb::object& tile_resolution, const pyb::object& max_in_flight,
                                      const pyb::object& pool_size) {
    HeightStreamingConfig config;
    config.terrain_extent_m = static_cast<float>(double_argument(terrain_extent_m, "terrain_extent_m"));
    config.ring_count = u32_argument(ring_count, "ring_count");
    config.ring_resolution = u32_argument(ring_resolution, "ring_resolution");
    config.lod = u32_argument(lod, "lod");
    config.tile_resolution =
        std::clamp(u32_argument(tile_resolution, "tile_resolution"), kMinTileResolution, kMaxTileResolution);
    config.max_in_flight = u64_argument(max_in_flight, "max_in_flight");
    config.pool_size = u64_argument(pool_size, "pool_size");
    return config;
}

void check_extent(const HeightStreamingConfig& config) {
    if (!(std::isfinite(config.terrain_extent_m) && config.terrain_extent_m > 0.0f))
        raise_exception(PyExc_RuntimeError, "terrain_extent_m must be a positive finite value");
}

void enable_height_streaming(TerrainRenderer& renderer, const pyb::object& terrain_extent_m,
                             const pyb::object& ring_count, const pyb::object& ring_resolution, const pyb::object& lod,
                             const pyb::object& tile_resolution, const pyb::object& max_in_flight,
                             const pyb::object& pool_size, const pyb::object& dem, const pyb::object& coarse_prefill,
                             const pyb::object& max_resident_bytes, const pyb::object& max_gpu_visible_bytes) {
    // Every argument is converted before any check, so a wrong type is
    // reported first whatever else is wrong.
    HeightStreamingConfig config = shape_arguments(terrain_extent_m, ring_count, ring_resolution, lod, tile_resolution,
                                                   max_in_flight, pool_size);
    std::optional<pyb::array> dem_array;
    if (!dem.is_none()) {
        dem_array = float32_array_argument(dem, "dem");
        detail::check_dimensions(*dem_array, "dem", 2);
    }
    config.coarse_prefill = bool_argument(coarse_prefill, "coarse_prefill");
    config.max_resident_bytes = optional_u64(max_resident_bytes, "max_resident_bytes");
    config.max_gpu_visible_bytes = optional_u64(max_gpu_visible_bytes, "max_gpu_visible_bytes");

    check_extent(config);
    if (config.lod > qv::terrain::height_streaming::kFlatHeightStreamingMaxLod)
        raise_exception(PyExc_ValueError,
                        "flat height streaming lod must be in 0..=6; got " + std::to_string(config.lod));
    if (!dem_array) raise_exception(PyExc_RuntimeError, "dem is required; synthetic height streaming is test-only");
    const pyb::ssize_t rows = dem_array->shape(0);
    const pyb::ssize_t columns = dem_array->shape(1);
    if (rows < 2 || columns < 2)
        raise_exception(PyExc_RuntimeError, "dem must be at least 2x2 for bilinear tile slicing");
    if (rows > 0xFFFFFFFFll || columns > 0xFFFFFFFFll)
        raise_exception(PyExc_RuntimeError, "dem is too large for 32-bit sample addressing");

    const auto row_major = row_major_floats(*dem_array);
    std::vector<float> heights(row_major.data(), row_major.data() + row_major.size());
    auto reader = geo::height_tiles::DemSliceHeightReader::create(std::move(heights), static_cast<std::uint32_t>(columns),
                                                             static_cast<std::uint32_t>(rows));
    if (!reader.ok())
        raise_exception(PyExc_RuntimeError, "enable_height_streaming failed: " + reader.error().full_text());

    const qv::terrain::renderer::TerrainScene& scene = renderer.scene();
    auto runtime = HeightVtFamilyRuntime::create(
        qv::terrain::renderer::scene_device(scene), qv::terrain::renderer::scene_queue(scene),
        qv::terrain::renderer::scene_allocation_owner(scene), config,
        std::make_shared<geo::height_tiles::DemSliceHeightReader>(std::move(reader).value()));
    if (!runtime.ok())
        raise_exception(PyExc_RuntimeError, "enable_height_streaming failed: " + runtime.error().full_text());
    renderer.set_height_streaming(std::move(runtime).value());
}

const cog::CogDataset& cog_dataset_argument(const pyb::handle& value) {
    if (!pyb::isinstance<cog::CogDataset>(value))
        throw pyb::type_error("argument 'dataset' must be CogDataset, not " + python_type_name(value));
    return value.cast<const cog::CogDataset&>();
}

std::optional<qv::terrain::height_streaming::LonLatBounds> overview_argument(const pyb::object& value) {
    if (value.is_none()) return std::nullopt;
    const std::vector<double> numbers = number_tuple_argument(value, "overview_lonlat_bounds", 4);
    return qv::terrain::height_streaming::LonLatBounds{numbers[0], numbers[1], numbers[2], numbers[3]};
}

// The COG variants share everything but the lod check, the planetary
// switch and the name in their failure messages.
void enable_cog_streaming(TerrainRenderer& renderer, const pyb::object& dataset, const pyb::object& terrain_extent_m,
                          const pyb::object& ring_count, const pyb::object& ring_resolution, const pyb::object& lod,
                          const pyb::object& tile_resolution, const pyb::object& max_in_flight,
                          const pyb::object& pool_size, const pyb::object& coarse_prefill,
                          const pyb::object& max_resident_bytes, const pyb::object& overview_lonlat_bounds,
                          const pyb::object& max_gpu_visible_bytes, bool globe) {
    const cog::CogDataset& cog = cog_dataset_argument(dataset);
    HeightStreamingConfig config = shape_arguments(terrain_extent_m, ring_count, ring_resolution, lod, tile_resolution,
                                                   max_in_flight, pool_size);
    config.coarse_prefill = bool_argument(coarse_prefill, "coarse_prefill");
    config.max_resident_bytes = optional_u64(max_resident_bytes, "max_resident_bytes");
    const std::optional<qv::terrain::height_streaming::LonLatBounds> bounds = overview_argument(overview_lonlat_bounds);
    config.max_gpu_visible_bytes = optional_u64(max_gpu_visible_bytes, "max_gpu_visible_bytes");
    config.globe = globe;

    check_extent(config);
    // The globe's own limit (its tile address space) is the runtime's check.
    if (!globe && config.lod > qv::terrain::height_streaming::kFlatHeightStreamingMaxLod)
        raise_exception(PyExc_ValueError,
                        "flat height streaming lod must be in 0..=6; got " + std::to_string(config.lod));
    if (bounds) {
        config.overview = qv::terrain::height_streaming::overview_rectangle(*bounds);
        if (!config.overview)
            raise_exception(PyExc_ValueError, qv::terrain::height_streaming::invalid_overview_bounds_message(*bounds));
    }

    const std::string method = globe ? "enable_height_streaming_cog_globe" : "enable_height_streaming_cog";
    const qv::terrain::renderer::TerrainScene& scene = renderer.scene();
    auto runtime = HeightVtFamilyRuntime::create(qv::terrain::renderer::scene_device(scene),
                                                 qv::terrain::renderer::scene_queue(scene),
                                                 qv::terrain::renderer::scene_allocation_owner(scene), config, cog.reader);
    if (!runtime.ok()) raise_exception(PyExc_RuntimeError, method + " failed: " + runtime.error().full_text());
    renderer.set_height_streaming(std::move(runtime).value());
}

void wait_height_streaming(TerrainRenderer& renderer) {
    Result<void> waited;
    {
        ReleasedGil released;
        waited = renderer.wait_height_streaming();
    }
    if (!waited.ok()) raise_exception(PyExc_RuntimeError, waited.error().full_text());
}

#ifdef QUARVEX_TEST_HOOKS
// The Earth texture behind planetary terrain, set on a bare renderer so that
// the background can be tested without a globe scene.
void set_ridev_earth_texture_for_test(TerrainRenderer& renderer, std::uint32_t width, std::uint32_t height,
                                      const pyb::bytes& rgba) {
    const std::string_view data = rgba;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
    Result<void> set = renderer.set_ridev_earth_texture(width, height, std::span<const std::uint8_t>(bytes, data.size()));
    if (!set.ok()) raise_exception(PyExc_ValueError, set.error().full_text());
}
#endif

}  // namespace

pybind11::dict height_streaming_stats_dict(const qv::terrain::height_streaming::HeightStreamingStats& stats) {
    return stats_dict(stats);
}

void add_height_streaming_methods(pyb::class_<TerrainRenderer>& cls) {
    // Registered in their documented order.
    cls.def("enable_height_streaming", &enable_height_streaming, pyb::arg("terrain_extent_m"),
            pyb::arg("ring_count") = 4, pyb::arg("ring_resolution") = 64, pyb::arg("lod") = 2,
            pyb::arg("tile_resolution") = 128, pyb::arg("max_in_flight") = 16, pyb::arg("pool_size") = 2,
            pyb::arg("dem") = pyb::none(), pyb::arg("coarse_prefill") = true,
            pyb::arg("max_resident_bytes") = pyb::none(), pyb::arg("max_gpu_visible_bytes") = pyb::none(),
            "enable_height_streaming($self, terrain_extent_m, ring_count=4, ring_resolution=64, lod=2, "
            "tile_resolution=128, max_in_flight=16, pool_size=2, dem=None, coarse_prefill=True, "
            "max_resident_bytes=None, max_gpu_visible_bytes=None)\n--\n\n"
            "ZIZ-P2-02: enable runtime height-tile streaming for clipmap terrain.\n"
            "\n"
            "Builds a bounded sparse height atlas, GPU page table, asynchronous\n"
            "loader, and camera-driven clipmap demand. Until the asynchronously\n"
            "requested root tile is resident, all terrain passes keep using the\n"
            "overview supplied to the render call; afterwards page misses walk to\n"
            "the pinned root. `coarse_prefill=true` requests that root asynchronously\n"
            "at construction; false defers it until camera demand requests the local\n"
            "ancestor chain. The option never performs synchronous I/O. Flat\n"
            "streaming accepts `lod` in `0..=6`, bounding complete-root expansion\n"
            "to at most 64 x 64 live mosaic tiles.\n"
            "\n"
            "Two independent limits apply. `max_resident_bytes` bounds the\n"
            "height-tile working set: resident tile slots times per-tile texel\n"
            "bytes (R32 height + R8 coverage); it must hold at least one tile.\n"
            "`max_gpu_visible_bytes` is the hard ceiling on every tracked height\n"
            "allocation (atlas, page table, upload ring, overview double residency)\n"
            "and is always clamped to the RIDEV 512 MiB envelope; `None` selects\n"
            "that envelope. Construction fails if either limit cannot be met.");
    const auto cog_method = [](bool globe) {
        return [globe](TerrainRenderer& renderer, const pyb::object& dataset, const pyb::object& terrain_extent_m,
                       const pyb::object& ring_count, const pyb::object& ring_resolution, const pyb::object& lod,
                       const pyb::object& tile_resolution, const pyb::object& max_in_flight,
                       const pyb::object& pool_size, const pyb::object& coarse_prefill,
                       const pyb::object& max_resident_bytes, const pyb::object& overview_lonlat_bounds,
                       const pyb::object& max_gpu_visible_bytes) {
            enable_cog_streaming(renderer, dataset, terrain_extent_m, ring_count, ring_resolution, lod,
                                 tile_resolution, max_in_flight, pool_size, coarse_prefill, max_resident_bytes,
                                 overview_lonlat_bounds, max_gpu_visible_bytes, globe);
        };
    };
    const auto cog_arguments = [](auto&&... doc) {
        return std::make_tuple(pyb::arg("dataset"), pyb::arg("terrain_extent_m"), pyb::arg("ring_count") = 4,
                               pyb::arg("ring_resolution") = 64, pyb::arg("lod") = 2,
                               pyb::arg("tile_resolution") = 128, pyb::arg("max_in_flight") = 16,
                               pyb::arg("pool_size") = 2, pyb::arg("coarse_prefill") = true,
                               pyb::arg("max_resident_bytes") = pyb::none(),
                               pyb::arg("overview_lonlat_bounds") = pyb::none(),
                               pyb::arg("max_gpu_visible_bytes") = pyb::none(), doc...);
    };
    const char* const cog_signature =
        "($self, dataset, terrain_extent_m, ring_count=4, ring_resolution=64, lod=2, tile_resolution=128, "
        "max_in_flight=16, pool_size=2, coarse_prefill=True, max_resident_bytes=None, "
        "overview_lonlat_bounds=None, max_gpu_visible_bytes=None)\n--\n\n";
    static const std::string flat_doc = std::string("enable_height_streaming_cog") + cog_signature +
                                        "Enable legacy flat COG height streaming. Enabling globe support at\n"
                                        "compile time does not alter this method's coordinate or mesh semantics;\n"
                                        "planetary callers must use `enable_height_streaming_cog_globe`. Flat\n"
                                        "streaming accepts `lod` in `0..=6` so root expansion remains bounded.\n"
                                        "`max_resident_bytes` and `max_gpu_visible_bytes` follow\n"
                                        "`enable_height_streaming`.";
    static const std::string globe_doc = std::string("enable_height_streaming_cog_globe") + cog_signature +
                                         "Enable camera-relative planetary COG height streaming with f64 ECEF\n"
                                         "camera updates and bounded target-LOD footprints.\n"
                                         "`max_resident_bytes` and `max_gpu_visible_bytes` follow\n"
                                         "`enable_height_streaming`.";
    std::apply([&](auto&&... extra) { cls.def("enable_height_streaming_cog", cog_method(false), extra...); },
               cog_arguments(flat_doc.c_str()));
    std::apply([&](auto&&... extra) { cls.def("enable_height_streaming_cog_globe", cog_method(true), extra...); },
               cog_arguments(globe_doc.c_str()));
    cls.def("disable_height_streaming", [](TerrainRenderer& renderer) { renderer.set_height_streaming(nullptr); },
            "disable_height_streaming($self)\n--\n\n"
            "ZIZ-P2-02: drop the streaming state; renders fall back to the\n"
            "per-call overview heightmap.");
    cls.def("stream_height_tiles", &stream_height_tiles, pyb::arg("camera_pos"), pyb::arg("max_uploads") = 8,
            "stream_height_tiles($self, camera_pos, max_uploads=8)\n--\n\n"
            "ZIZ-P2-02: one streaming step \u2014 update the clipmap center from the\n"
            "camera position, request missing height tiles asynchronously, and\n"
            "drain completed tiles into the GPU mosaic. Returns a stats dict.");
    cls.def("stream_height_tiles_globe", &stream_height_tiles_globe, pyb::arg("camera_ecef"),
            pyb::arg("max_uploads") = 8,
            "stream_height_tiles_globe($self, camera_ecef, max_uploads=8)\n--\n\n"
            "Advance planetary COG streaming from a double-precision ECEF camera.\n"
            "The dedicated entry point avoids truncating Earth-scale positions to\n"
            "f32 before the clipmap establishes its camera-relative frame.");
    cls.def("_wait_height_streaming", &wait_height_streaming,
            "_wait_height_streaming($self)\n--\n\n"
            "Test-only completion barrier for submitted uploads and pending reads.\n"
            "Streaming and rendering retain their nonblocking production paths.");
#ifdef QUARVEX_TEST_HOOKS
    cls.def("_set_ridev_earth_texture_for_test", &set_ridev_earth_texture_for_test, pyb::arg("width"),
            pyb::arg("height"), pyb::arg("rgba"),
            "_set_ridev_earth_texture_for_test($self, width, height, rgba)\n--\n\n"
            "Test-only: the equirectangular RGBA8 Earth texture behind planetary terrain.");
#endif
    cls.def("height_streaming_stats", &height_streaming_stats,
            "height_streaming_stats($self)\n--\n\n"
            "ZIZ-P2-02: current streaming stats without advancing the stream.");
}

}  // namespace qv::py::terrain
