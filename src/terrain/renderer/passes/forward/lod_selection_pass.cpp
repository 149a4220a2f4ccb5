#include <array>
#include "terrain/renderer/passes/forward/lod_selection_pass.hpp"

#include <atomic>
#include <cmath>

#include "terrain/clipmap/lod_records.hpp"
#include "terrain/renderer/base/try_assign.hpp"
#include "terrain/renderer/inputs/clipmap/gpu_lod_selector.hpp"
#include "terrain/renderer/inputs/clipmap/selection_space.hpp"
#include "terrain/renderer/inputs/visibility_oracle/oracle_refresh.hpp"

namespace qv::terrain::renderer {

namespace {

const char* const kProviderMissing = "terrain geometry provider not prepared for this frame";

std::uint64_t next_lod_selection_provenance() noexcept {
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

IndirectDrawFeatures IndirectDrawFeatures::from(const FeatureSet& granted) noexcept {
    return {granted.contains(OptionalFeature::IndirectFirstInstance),
            granted.contains(OptionalFeature::MultiDrawIndirect),
            granted.contains(OptionalFeature::MultiDrawIndirectCount)};
}

std::vector<DrawPathFallback> indirect_draw_fallbacks(const IndirectDrawFeatures& features) {
    std::vector<DrawPathFallback> fallbacks;
    if (!features.first_instance)
        fallbacks.push_back({"terrain_indirect_first_instance",
                             "INDIRECT_FIRST_INSTANCE absent; the clipmap instance buffer is rebound once per "
                             "indirect draw instead of being indexed by first_instance"});
    if (!features.multi_draw()) {
        const std::string reason = features.multi_draw_indirect && features.multi_draw_indirect_count
                                       ? "MULTI_DRAW_INDIRECT(_COUNT) granted but INDIRECT_FIRST_INSTANCE absent"
                                       : "MULTI_DRAW_INDIRECT/MULTI_DRAW_INDIRECT_COUNT absent";
        fallbacks.push_back({"terrain_multi_draw_indirect",
                             reason + "; terrain clipmap draws are issued as a CPU draw_indexed_indirect loop of up "
                                      "to max_draw_count calls instead of one GPU multi-draw"});
    }
    return fallbacks;
}

Result<TerrainDrawSource> encode_frame_lod_selection(FrameRun& frame, const gpu::CommandEncoder& encoder,
                                                     const IndirectDrawFeatures& features) {
    TerrainScene& scene = frame.scene;
    if (!scene.geometry_provider) return unexpected(Error::render(kProviderMissing));
    const terrain::params::TerrainParams& params = frame.params();
    auto* clipmap = std::get_if<ClipmapGeometry>(&*scene.geometry_provider);
    if (params.culling == "none" || clipmap == nullptr || !clipmap->selector || !clipmap->lod_resources)
        return TerrainDrawSource{};
    GpuLodDrawResources& resources = *clipmap->lod_resources;

    const terrain::params::TerrainCamera& camera = frame.ctx.camera;
    const std::array<float, 2> bounds = selection_height_bounds(params, *clipmap);
    const float half = bounds[1];
    LodEncodeInputs inputs;
    inputs.min_height = bounds[0];
    inputs.max_height = bounds[1];
    inputs.view_proj = camera.proj * camera.view;
    inputs.camera_pos = {camera.eye[0], camera.eye[1], camera.eye[2]};
    inputs.first_instance_supported = features.first_instance;
    inputs.frustum_test = true;
    std::optional<std::span<const terrain::clipmap::TileInfo>> tiles;
    if (clipmap->globe_frame) {
        QV_TRY_ASSIGN(planet, planetary_lod_space(*clipmap->globe_frame, resources.tile_count, clipmap->tiles.size()));
        inputs.planet = planet;
        // The host's horizon pass rewrites the records every frame.
        tiles = std::span<const terrain::clipmap::TileInfo>(clipmap->tiles);
    }
    const std::uint64_t key =
        lod_selection_key(*clipmap, inputs.view_proj, inputs.camera_pos, inputs.min_height, half, true);
    // Only the CPU visibility oracle reads the selection back; a frame it
    // does not follow skips the copy and the mapping.
    const bool read_back = frame_wants_lod_selection_ticket(params, true);
    const std::optional<LodReadbackTicket> ticket =
        clipmap->selector->encode_indirect_in_space(scene.queue(), encoder, resources, tiles, inputs, key, read_back);
    frame.pending_lod_selection = FrameLodSelection{ticket, key, false, next_lod_selection_provenance()};

    record_draw_path_fallbacks({.fallbacks = indirect_draw_fallbacks(features)});
    const LodSelectionBuffers buffers = resources.buffers();
    return TerrainDrawSource{.indirect = IndirectTerrainDraws{.arguments = buffers.indirect_args,
                                                              .count = buffers.output_header,
                                                              .instances = buffers.draw_instances,
                                                              .max_draws = buffers.tile_capacity},
                             .multi_draw_allowed = features.multi_draw(),
                             .first_instance_allowed = features.first_instance};
}

Result<std::optional<FrameLodSelection>> settle_submitted_lod_selection(TerrainScene& scene,
                                                                        std::optional<FrameLodSelection> pending) {
    if (!pending) return std::optional<FrameLodSelection>();
    if (!scene.geometry_provider) return unexpected(Error::render(kProviderMissing));
    if (pending->ticket) {
        if (!mark_lod_selection_submitted(*scene.geometry_provider, scene.device(), *pending->ticket))
            return unexpected(Error::render("submitted terrain LOD command buffer lost its exact readback ticket"));
        pending->awaiting_readback = true;
    }
    return pending;
}

void abandon_pending_lod_selection(TerrainScene& scene, const std::optional<FrameLodSelection>& pending) {
    if (!pending || !pending->ticket || !scene.geometry_provider) return;
    cancel_lod_selection(*scene.geometry_provider, *pending->ticket);
}

}  // namespace qv::terrain::renderer
