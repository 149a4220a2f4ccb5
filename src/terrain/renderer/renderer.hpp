// The native terrain renderer behind the Python class: the scene on the
// process GPU context, and the texts of info() and repr().
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "foundation/core/error.hpp"
#include "terrain/height_streaming/overview_bounds.hpp"
#include "terrain/height_streaming/gpu/height_runtime.hpp"
#include "terrain/cache/cache_report.hpp"
#include "terrain/frame_values/float_grid.hpp"
#include "terrain/frame_values/frame_result.hpp"
#include "terrain/frame_values/height_paging.hpp"
#include "gpu/webgpu/handles.hpp"
#include "geo/height_tiles/tile_id.hpp"
#include "render/material/material_set.hpp"
#include "terrain/params/terrain_params.hpp"

namespace qv::terrain::renderer {

// The renderer's long-lived GPU state: its own business. What the renderer's
// callers ask of it is declared in scene_interface.hpp.
class TerrainScene;

using frame_values::FloatGrid;
using frame_values::HeightPagingBinding;
using frame_values::TerrainFrameResult;

class TerrainRenderer {
public:
    // Builds the scene on the process context; any failure becomes an error
    // whose message begins "Failed to create TerrainRenderer: ".
    static Result<TerrainRenderer> create();

    TerrainScene& scene() noexcept { return *scene_; }

    // The cache report of the latest one-shot render: emptied when a render
    // begins, replaced when its frame completes.
    const terrain::cache::TerrainCacheReport& last_cache_report() const noexcept { return last_cache_report_; }
    void set_last_cache_report(terrain::cache::TerrainCacheReport report) { last_cache_report_ = std::move(report); }
    // Renders one frame from a material set, the group-2 bind group of the
    // image-based lighting (terrain_ibl_bind_group), decoded settings, a
    // heightmap, an optional water mask and the frame time. The result
    // holds the output texture; read_frame_rgba8 reads it back.
    Result<TerrainFrameResult> render_frame(const render::material::MaterialSet& material_set, const gpu::BindGroup& ibl,
                                            const terrain::params::TerrainParams& params, const FloatGrid& heightmap,
                                            const std::optional<FloatGrid>& water_mask, float time_seconds);

    // The height streaming runtime while streaming is enabled; renders use
    // the per-call heightmap while there is none.
    terrain::height_streaming::HeightVtFamilyRuntime* height_streaming() noexcept { return height_streaming_.get(); }
    const terrain::height_streaming::HeightVtFamilyRuntime* height_streaming() const noexcept { return height_streaming_.get(); }
    // Replaces (or, given nothing, drops) the runtime; the old one releases
    // its loader, GPU resources and budget bookings.
    void set_height_streaming(std::unique_ptr<terrain::height_streaming::HeightVtFamilyRuntime> runtime) noexcept {
        height_streaming_ = std::move(runtime);
    }
    // The runtime's page table and mosaic while streaming is enabled,
    // whatever a frame's camera mode; nothing otherwise.
    std::optional<HeightPagingBinding> streamed_height_pages() const;
    std::optional<HeightPagingBinding> streamed_height_pages();
    // What a frame with `params` samples of them (frame_height_pages).
    std::optional<HeightPagingBinding> height_paging_binding(const terrain::params::TerrainParams& params) {
        return frame_values::frame_height_pages(params, streamed_height_pages());
    }
    // Planetary streaming's regional overview switch: refuses invalid bounds
    // before anything else ("invalid regional overview: invalid overview
    // lon/lat bounds (…)"), then a renderer without streaming ("height
    // streaming is not enabled") or with flat streaming ("regional overview
    // switching requires globe streaming"); the rest is the runtime's
    // switch (HeightVtFamilyRuntime::begin_overview_activation). On
    // success the new overview is live and the returned record, with the
    // reserved staging flight, is what undoing the switch needs.
    Result<terrain::height_streaming::HeightOverviewActivation> begin_height_streaming_overview_activation(
        const terrain::height_streaming::LonLatBounds& bounds, std::uint32_t width, std::uint32_t height,
        std::span<const float> heights);
    // The same switch committed at once: the reservation is cleared and the
    // previous overview released (the first overview of a globe scene).
    Result<void> activate_height_streaming_overview(const terrain::height_streaming::LonLatBounds& bounds, std::uint32_t width,
                                                    std::uint32_t height, std::span<const float> heights);
    // The tiles every globe step keeps resident, each coarser than the
    // target level; "context tiles require globe height streaming" without
    // a globe runtime. A refused list leaves the old one.
    Result<void> set_height_streaming_context_tiles(std::vector<geo::height_tiles::TileId> tiles);

    // Replaces the flat colour of the Earth behind planetary terrain by an
    // equirectangular RGBA8 texture (width == 2 * height, rows from 90
    // degrees north); a refused texture changes nothing.
    Result<void> set_ridev_earth_texture(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba);

    // Set while a scripted globe descent runs: each waypoint render then
    // records streaming evidence.
    bool ridev_capture_active() const noexcept { return ridev_capture_active_; }
    void set_ridev_capture_active(bool active) noexcept { ridev_capture_active_ = active; }
    // After a failed physical probe: the capture request and the pending
    // capture go (once the device is idle), so that a later probe starts clean.
    void abort_ridev_physical_capture();

    // The material virtual texture's staged feedback read now, for readers
    // that cannot wait for the next frame.
    Result<void> drain_material_vt_feedback();

    // Test barrier: waits for the device's submitted work and, while
    // streaming, for one answer of the tile loader.
    Result<void> wait_height_streaming();

    // "TerrainRenderer(backend=wgpu, device=Features(...))".
    std::string info() const;
    // "TerrainRenderer(features=Features(...))".
    std::string repr() const;

private:
    explicit TerrainRenderer(std::shared_ptr<TerrainScene> scene) : scene_(std::move(scene)) {}
    std::shared_ptr<TerrainScene> scene_;
    terrain::cache::TerrainCacheReport last_cache_report_;
    std::unique_ptr<terrain::height_streaming::HeightVtFamilyRuntime> height_streaming_;
    bool ridev_capture_active_ = false;
};

// The device's enabled optional features in their debug form:
// "Features(TIMESTAMP_QUERY | TEXTURE_COMPRESSION_BC)", "Features(empty)".
std::string features_debug_text(const gpu::Device& device);

}  // namespace qv::terrain::renderer
