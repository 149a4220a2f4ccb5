#include "terrain/renderer/inputs/geometry.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <vector>

#include "foundation/math/matrix.hpp"
#include "foundation/util/parallel_chunks.hpp"
#include "geo/height_tiles/dem_slice_reader.hpp"
#include "terrain/height_streaming/gpu/height_runtime.hpp"

#include "terrain/frame_compiler/camera_mode.hpp"
#include "terrain/renderer/inputs/clipmap/base_mesh.hpp"
#include "terrain/renderer/inputs/clipmap/clipmap_morph.hpp"
#include "terrain/renderer/inputs/clipmap/clipmap_surface.hpp"
#include "terrain/renderer/inputs/clipmap/flat_clipmap_shape.hpp"
#include "terrain/renderer/inputs/clipmap/geometry_key.hpp"
#include "terrain/renderer/inputs/clipmap/gpu_lod_selector.hpp"
#include "terrain/renderer/inputs/clipmap/lod_variants.hpp"
#include "terrain/renderer/inputs/clipmap/seam_analysis.hpp"
#include "terrain/renderer/inputs/clipmap/selection_space.hpp"
#include "terrain/renderer/inputs/clipmap/two_phase_culler.hpp"
#include "terrain/renderer/scene/targets.hpp"
#include "terrain/renderer/inputs/height_inputs.hpp"
#include "terrain/renderer/inputs/mesh_grid_indices.hpp"
#include "terrain/params/terrain_uniforms.hpp"
#include "terrain/renderer/inputs/visibility_oracle/oracle_refresh.hpp"
#include "terrain/renderer/scene/scene_resources.hpp"
#include "terrain/renderer/base/try_assign.hpp"

namespace qv::terrain::renderer {

namespace {

template <typename T>
std::span<const std::uint8_t> bytes_of(const std::vector<T>& values) {
    return {reinterpret_cast<const std::uint8_t*>(values.data()), values.size() * sizeof(T)};
}

// One clipmap draw instance for direct draws: an identity transform, the
// first tile record's identity and level 0.
std::array<std::uint8_t, 80> fallback_instance_bytes(std::uint32_t tile_id) {
    std::array<std::uint8_t, 80> bytes{};
    const foundation::math::Mat4 identity = foundation::math::Mat4::identity();
    std::memcpy(bytes.data(), identity.data(), sizeof identity);
    std::memcpy(bytes.data() + 64, &tile_id, sizeof tile_id);
    return bytes;
}

Result<void> upload_clipmap_buffers(const TerrainScene& scene, ClipmapGeometry& geometry) {
    const auto usage_copy = WGPUBufferUsage_CopySrc;
    QV_TRY_ASSIGN(vertices, buffer_with(scene.device(), "terrain.clipmap.vertex_buffer",
                                        bytes_of(geometry.mesh.vertices), WGPUBufferUsage_Vertex | usage_copy));
    // Also storage: the measurement capture's probe resolves the drawn
    // vertices with the morph targets the draw read.
    QV_TRY_ASSIGN(targets, buffer_with(scene.device(), "terrain.clipmap.morph_target_buffer",
                                       bytes_of(geometry.morph_targets),
                                       WGPUBufferUsage_Vertex | WGPUBufferUsage_Storage | usage_copy));
    QV_TRY_ASSIGN(indices, buffer_with(scene.device(), "terrain.clipmap.index_buffer",
                                       bytes_of(geometry.mesh.indices), WGPUBufferUsage_Index | usage_copy));
    const auto instance = fallback_instance_bytes(geometry.tiles.empty() ? 0u : geometry.tiles.front().tile_id);
    QV_TRY_ASSIGN(fallback, buffer_with(scene.device(), "terrain.clipmap.fallback_instance", instance,
                                        WGPUBufferUsage_Vertex));
    geometry.vertex_buffer = std::move(vertices);
    geometry.morph_target_buffer = std::move(targets);
    geometry.index_buffer = std::move(indices);
    geometry.fallback_instance = std::move(fallback);
    return {};
}

// The GPU level-of-detail selector for the geometry's settings and its
// buffers over the geometry's tile records and templates.
Result<void> create_lod_selection(const TerrainScene& scene, const terrain::params::TerrainParams& params,
                                  ClipmapGeometry& geometry) {
    QV_TRY_ASSIGN(selector, GpuLodSelector::create(scene.device(), geometry.selection));
    QV_TRY_ASSIGN(resources, selector->create_draw_resources(scene.device(), geometry.tiles, geometry.templates));
    if (two_phase_culling_requested(params)) {
        // The culler tests against the depth the frame draws, at its
        // internal (render-scaled) size.
        const auto size = internal_size(params.size_px, params.render_scale);
        QV_TRY_ASSIGN(culler, TwoPhaseTerrainCuller::create(scene.device(), size[0], size[1], resources->buffers()));
        geometry.culler = std::make_shared<TwoPhaseTerrainCuller>(std::move(culler));
    }
    geometry.selector = std::move(selector);
    geometry.lod_resources = std::move(resources);
    return {};
}

// Lattices up to this many samples a side are rebuilt on the CPU to measure
// the streamed surface (64 MiB of heights); past it the seams are measured
// on the heights handed in.
constexpr std::uint32_t kMaxMeasuredLattice = 4097;

// The surface a streamed frame draws: `heights` resampled onto the lattice
// of `samples` a side exactly as the height tiles are cut from the DEM
// (bilinearly, over the terrain rectangle centred on the origin; the
// tiles share their edge samples, so together they are one lattice). Empty
// when there is no such surface to rebuild.
std::vector<float> streamed_surface(std::span<const float> heights, std::uint32_t width, std::uint32_t height,
                                    float extent, std::uint32_t samples) {
    if (samples < 2 || samples > kMaxMeasuredLattice || width < 2 || height < 2 ||
        std::uint64_t{width} * height != heights.size())
        return {};
    auto reader = geo::height_tiles::DemSliceHeightReader::create(std::vector<float>(heights.begin(), heights.end()),
                                                             width, height);
    if (!reader) return {};
    const geo::height_tiles::WorldBounds bounds{-extent / 2.0f, -extent / 2.0f, extent / 2.0f, extent / 2.0f};
    auto lattice = reader->read_result(bounds, geo::height_tiles::TileId{0, 0, 0}, samples, samples, extent, extent);
    return lattice ? std::move(lattice).value() : std::vector<float>{};
}

// The records of one built set of clipmap levels: its mesh, tiles and morph
// targets, with the selection inputs of the frame that asked for it.
ClipmapGeometry clipmap_geometry_from(ClipmapLodGeometry lod, std::vector<terrain::clipmap::MorphTarget> targets,
                                      const terrain::params::TerrainParams& params,
                                      const terrain::clipmap::ClipmapConfig& config, float extent, ClipmapGeometryKey key) {
    ClipmapGeometry geometry;
    geometry.mesh = std::move(lod.mesh);
    geometry.morph_targets = std::move(targets);
    geometry.tiles = std::move(lod.tiles);
    geometry.templates = std::move(lod.templates);
    geometry.base_index_count = lod.base_index_count;
    geometry.variant_count = lod.variant_count;
    geometry.skirt_allowance = clipmap_skirt_allowance(geometry.mesh.vertices, config.ring_resolution);
    geometry.selection = {.pixel_error_budget = 2.0f,
                          .viewport_width = params.size_px[0],
                          .viewport_height = params.size_px[1],
                          .fov_y = key.fov_y,
                          .max_lod = lod.variant_count - 1,
                          .terrain_span = extent,
                          .tile_size = extent / static_cast<float>(std::max(config.ring_resolution, 1u))};
    geometry.key = std::move(key);
    return geometry;
}

}  // namespace

Result<ClipmapGeometry> build_clipmap_geometry_records(const terrain::params::TerrainParams& params,
                                                       const terrain::clipmap::ClipmapConfig& config, ClipmapGeometryKey key,
                                                       std::span<const float> heights, std::uint32_t width,
                                                       std::uint32_t height, std::uint32_t streamed_lattice) {
    const float extent = key.terrain_span;
    // What the frame draws, and so what the seams and the rim are measured
    // on: with streaming the tiles' lattice, else the heights handed in.
    const bool streamed = streamed_lattice != 0;
    const FlatClipmapShape shape(config, extent, key.render_center);
    // The streamed lattice and the base levels' mesh, side by side (neither
    // needs the other).
    std::vector<float> lattice;
    std::optional<Result<terrain::clipmap::ClipmapMesh>> base;
    foundation::util::parallel_chunks(2, 1, 2, [&](std::size_t begin, std::size_t end) {
        for (std::size_t job = begin; job < end; ++job) {
            if (job == 0)
                base.emplace(flat_base_mesh(config, key.render_center, extent));
            else if (streamed)
                lattice = streamed_surface(heights, width, height, extent, streamed_lattice);
        }
    });
    if (!*base) return unexpected(std::move(*base).error());
    terrain::clipmap::ClipmapMesh mesh = std::move(*base).value();
    const bool on_lattice = !lattice.empty();
    const std::span<const float> drawn = on_lattice ? std::span<const float>(lattice) : heights;
    const std::uint32_t drawn_width = on_lattice ? streamed_lattice : width;
    const std::uint32_t drawn_height = on_lattice ? streamed_lattice : height;
    // The centre block morphs towards ring 0 like every ring towards the
    // ring around it, before the frame's own adjustments scale the weights.
    set_center_morph_weights(std::span(mesh.vertices).subspan(mesh.center.first_vertex, mesh.center.vertex_count),
                             shape);
    std::vector<RingReadiness> readiness;
    readiness.reserve(key.ring_readiness.size());
    for (const std::uint8_t byte : key.ring_readiness) readiness.push_back({(byte & 1) != 0, (byte & 2) != 0});
    force_unready_ring_morph(mesh, readiness);
    apply_compiled_ring_weights(mesh, key.ring_morph_weights);

    std::vector<terrain::clipmap::RingRange> levels{mesh.center};
    levels.insert(levels.end(), mesh.rings.begin(), mesh.rings.end());
    const float seam_tolerance = std::max(extent * 0.000001f, 0.001f);
    terrain::clipmap::SeamAnalysis seams;
    // The base levels' targets, in vertex order when the levels tile the
    // vertex list: the whole geometry's targets begin with them.
    std::vector<terrain::clipmap::MorphTarget> base_targets;
    bool levels_in_order = true;
    {
        std::size_t next = 0;
        for (const terrain::clipmap::RingRange& run : levels) {
            levels_in_order = levels_in_order && run.first_vertex == next;
            next = std::size_t{run.first_vertex} + run.vertex_count;
        }
        levels_in_order = levels_in_order && next == mesh.vertices.size();
    }
    {
        // Level by level, side by side; joined in level order.
        std::vector<std::vector<terrain::clipmap::MorphTarget>> level_targets(levels.size());
        foundation::util::parallel_chunks(levels.size(), 1, foundation::util::usable_thread_count(), [&](std::size_t begin, std::size_t end) {
            for (std::size_t level = begin; level < end; ++level) {
                const terrain::clipmap::RingRange& run = levels[level];
                append_flat_morph_targets(std::span(mesh.vertices).subspan(run.first_vertex, run.vertex_count),
                                          shape, static_cast<std::uint32_t>(level), 0, level_targets[level]);
            }
        });
        for (const auto& targets : level_targets) base_targets.insert(base_targets.end(), targets.begin(), targets.end());
        seams = analyze_depth_discontinuities(mesh.vertices, base_targets, levels, drawn, drawn_width, drawn_height,
                                              params.z_scale, extent, seam_tolerance);
    }

    // The rim curtains follow the field's own rim; the seam statistics
    // measure the rim drawn against it.
    const terrain::clipmap::SeamHeightGrid grid{drawn_width, drawn_height, drawn, params.z_scale, extent};
    const bool gridded = width >= 2 && height >= 2 && std::uint64_t{width} * height == heights.size();
    const std::array<std::uint32_t, 2> rim_samples = streamed  ? std::array{streamed_lattice, streamed_lattice}
                                                     : gridded ? std::array{width, height}
                                                               : std::array{0u, 0u};
    auto built = build_clipmap_lod_geometry(std::move(mesh), {.config = config,
                                                                     .terrain_extent = extent,
                                                                     .placement_span = key.placement_span,
                                                                     .render_center = key.render_center,
                                                                     .culling_cells = key.two_phase,
                                                                     .rim_samples = rim_samples,
                                                                     .rim_heights = streamed ? nullptr : &grid});
    if (!built) {
        terrain::clipmap::publish_seam_analysis(seams);
        return unexpected(std::move(built).error());
    }
    ClipmapLodGeometry lod = std::move(built).value();
    // The base levels' targets are worked out once, above.
    const std::span<const terrain::clipmap::MorphTarget> known =
        levels_in_order ? std::span<const terrain::clipmap::MorphTarget>(base_targets) : std::span<const terrain::clipmap::MorphTarget>{};
    std::vector<terrain::clipmap::MorphTarget> targets = flat_morph_targets(lod, shape, known);
    // The rim as the base level draws it, curtain and all.
    add_rim_gaps(seams, measure_rim_gaps(lod.mesh.vertices, targets,
                                         std::span(lod.mesh.indices).first(lod.base_index_count), grid,
                                         key.placement_span, seam_tolerance));
    terrain::clipmap::publish_seam_analysis(seams);
    const ClipmapSurface surface(params, heights, width, height);
    set_flat_skirt_depths(lod, targets, shape, surface);

    return clipmap_geometry_from(std::move(lod), std::move(targets), params, config, extent, std::move(key));
}

Result<ClipmapGeometry> build_globe_clipmap_geometry_records(const terrain::params::TerrainParams& params,
                                                             terrain::clipmap::ClipmapLevel& level, ClipmapGeometryKey key,
                                                             std::span<const float> heights, std::uint32_t width,
                                                             std::uint32_t height) {
    if (level.mesh() == nullptr) {
        auto generated = level.generate();
        if (!generated)
            return unexpected(Error::render("globe clipmap mesh generation failed: " + generated.error().message()));
        if (level.mesh() == nullptr)
            return unexpected(Error::render(
                "globe clipmap mesh generation failed: clipmap mesh is unavailable after generation"));
    }
    const terrain::clipmap::ClipmapConfig config = level.config();
    const float extent = level.terrain_extent();
    terrain::clipmap::ClipmapMesh mesh = *level.mesh();
    std::vector<RingReadiness> readiness;
    readiness.reserve(key.ring_readiness.size());
    for (const std::uint8_t byte : key.ring_readiness) readiness.push_back({(byte & 1) != 0, (byte & 2) != 0});
    force_unready_ring_morph(mesh, readiness);
    apply_compiled_ring_weights(mesh, key.ring_morph_weights);

    // Planetary vertices sample the heights at their own place on the
    // globe: their morph targets leave them there.
    const auto unmoved = [](std::span<const terrain::clipmap::ClipmapVertex> vertices) {
        std::vector<terrain::clipmap::MorphTarget> targets;
        targets.reserve(vertices.size());
        for (const terrain::clipmap::ClipmapVertex& v : vertices) targets.push_back(terrain::clipmap::unmoved_morph_target(v));
        return targets;
    };
    {
        std::vector<terrain::clipmap::RingRange> levels{mesh.center};
        levels.insert(levels.end(), mesh.rings.begin(), mesh.rings.end());
        terrain::clipmap::publish_seam_analysis(analyze_depth_discontinuities(mesh.vertices, unmoved(mesh.vertices), levels,
                                                                     heights, width, height, params.z_scale, extent,
                                                                     std::max(extent * 0.000001f, 0.001f)));
    }
    QV_TRY_ASSIGN(lod, build_clipmap_lod_geometry(std::move(mesh), {.config = config,
                                                                     .terrain_extent = extent,
                                                                     .placement_span = extent,
                                                                     .render_center = {0.0f, 0.0f},
                                                                     .culling_cells = key.two_phase,
                                                                     .globe_level = &level,
                                                                     .height_range = params.decoded.clamp.height_range,
                                                                     .z_scale = params.z_scale}));
    std::vector<terrain::clipmap::MorphTarget> targets = unmoved(lod.mesh.vertices);
    ClipmapGeometry geometry =
        clipmap_geometry_from(std::move(lod), std::move(targets), params, config, extent, std::move(key));
    geometry.globe_frame = std::get<terrain::clipmap::GlobeLevelFrame>(level.frame()).globe_frame;
    return geometry;
}

namespace {

// The frame's geometry without a clipmap. A mesh mode's grid goes through
// its index list, made once and kept while the frames stay in that mode.
Result<FallbackGeometry> fallback_geometry(const TerrainScene& scene, std::string_view camera_mode) {
    FallbackGeometry geometry{terrain_vertex_count(camera_mode)};
    if (!terrain::frame_compiler::is_mesh_camera_mode(camera_mode)) return geometry;
    if (scene.geometry_provider) {
        if (const auto* kept = std::get_if<FallbackGeometry>(&*scene.geometry_provider);
            kept && kept->grid_indices && kept->vertex_count == geometry.vertex_count) {
            geometry.grid_indices = kept->grid_indices;
            return geometry;
        }
    }
    const std::uint32_t cells = static_cast<std::uint32_t>(terrain::params::kDefaultTerrainGridSize) - 1;
    const std::vector<std::uint32_t> indices = mesh_grid_indices(cells);
    QV_TRY_ASSIGN(buffer, buffer_with(scene.device(), "terrain.mesh.grid_indices", bytes_of(indices),
                                      WGPUBufferUsage_Index));
    geometry.grid_indices = std::move(buffer);
    return geometry;
}

}  // namespace

Result<void> prepare_geometry(TerrainScene& scene, const terrain::params::TerrainParams& params,
                              std::span<const float> heights, std::uint32_t width, std::uint32_t height,
                              std::uint64_t height_digest, terrain::height_streaming::HeightVtFamilyRuntime* streaming) {
    auto config = terrain::frame_compiler::clipmap_camera_config(params.camera_mode);
    if (!config) {
        QV_TRY_ASSIGN(fallback, fallback_geometry(scene, params.camera_mode));
        keep_scene_geometry_for_unbuilt_cpu_visibility_oracle(scene);
        scene.geometry_provider = std::move(fallback);
        return {};
    }
    // Without a height streaming runtime the clipmap is flat, centred on
    // the origin, and every ring's data is present. With one it is centred
    // where the runtime streams, and a ring is ready when its tiles are.
    const bool globe = streaming != nullptr && streaming->is_globe();
    std::array<float, 2> render_center{0.0f, 0.0f};
    std::optional<std::pair<foundation::math::DVec3, foundation::math::DVec3>> globe_anchor;
    if (globe) {
        // The mesh is the runtime's level's, so its configuration is too.
        config = streaming->clipmap_config();
        const terrain::globe::GlobeFrame frame = *streaming->globe_frame();
        const foundation::math::DVec3 focus = *streaming->globe_focus();
        auto centre = frame.camera_relative(focus);
        if (!centre)
            return unexpected(Error::render("clipmap center projection failed: globe clipmap render center is invalid: " +
                                            std::string(centre.error().message())));
        render_center = {centre->position[0], centre->position[1]};
        globe_anchor = std::pair{focus, frame.anchor};
    } else if (streaming != nullptr) {
        render_center = streaming->clipmap_center();
    }
    std::vector<RingReadiness> readiness = unstreamed_ring_readiness(config->ring_count, std::nullopt);
    if (streaming != nullptr) {
        const auto streamed = streaming->clipmap_ring_readiness(config->ring_count);
        for (std::size_t i = 0; i < readiness.size(); ++i) readiness[i] = {streamed[i].first, streamed[i].second};
    }
    if (scene.ridev_ring_gate && !(*scene.ridev_ring_gate > 0.0f))
        for (RingReadiness& ring : readiness) ring = {false, false};
    ClipmapGeometryKey key = flat_clipmap_geometry_key(params, *config, readiness, render_center, height_digest);
    key.globe_anchor = globe_anchor;
    if (scene.geometry_provider) {
        if (const auto* stored = std::get_if<ClipmapGeometry>(&*scene.geometry_provider);
            stored && same_geometry_key(stored->key, key))
            return refresh_scene_cpu_visibility_oracle(scene, params, {heights, width, height});
    }
    auto built = globe ? build_globe_clipmap_geometry_records(params, streaming->clipmap_level(), std::move(key),
                                                              heights, width, height)
                       : build_clipmap_geometry_records(params, *config, std::move(key), heights, width, height,
                                                        streaming != nullptr ? streaming->streamed_lattice_samples() : 0);
    if (!built) return unexpected(std::move(built).error());
    ClipmapGeometry geometry = std::move(built).value();
    QV_TRY(upload_clipmap_buffers(scene, geometry));
    QV_TRY(create_lod_selection(scene, params, geometry));
    keep_scene_geometry_for_unbuilt_cpu_visibility_oracle(scene);
    geometry.build_serial = next_clipmap_build_serial();
    scene.geometry_provider = std::move(geometry);
    // Every clipmap frame brings the CPU reconstruction of what it draws up
    // to date (it keeps one only for visibility shading).
    return refresh_scene_cpu_visibility_oracle(scene, params, {heights, width, height});
}

}  // namespace qv::terrain::renderer
