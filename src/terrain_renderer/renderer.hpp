// The native terrain renderer behind the Python class: the scene on the
// process GPU context, and the texts of info() and repr().
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/error.hpp"
#include "height_streaming_gpu/height_runtime.hpp"
#include "terrain_cache/cache_report.hpp"
#include "terrain_renderer/frame/frame.hpp"
#include "terrain_renderer/scene/scene.hpp"

namespace qv::terrain_renderer {

class TerrainRenderer {
public:
    // Builds the scene on the process context; any failure becomes an error
    // whose message begins "Failed to create TerrainRenderer: ".
    static Result<TerrainRenderer> create();

    TerrainScene& scene() noexcept { return *scene_; }

    // The cache report of the latest one-shot render: emptied when a render
    // begins, replaced when its frame completes.
    const terrain_cache::TerrainCacheReport& last_cache_report() const noexcept { return last_cache_report_; }
    void set_last_cache_report(terrain_cache::TerrainCacheReport report) { last_cache_report_ = std::move(report); }
    // Renders one frame from a material set, the group-2 bind group of the
    // image-based lighting (terrain_ibl_bind_group), decoded settings, a
    // heightmap, an optional water mask and the frame time. The result
    // holds the output texture; read_frame_rgba8 reads it back.
    Result<TerrainFrameResult> render_frame(const material::MaterialSet& material_set, const gpu::BindGroup& ibl,
                                            const terrain_params::TerrainParams& params, const FloatGrid& heightmap,
                                            const std::optional<FloatGrid>& water_mask, float time_seconds);

    // The height streaming runtime while streaming is enabled; renders use
    // the per-call heightmap while there is none.
    height_streaming::HeightVtFamilyRuntime* height_streaming() noexcept { return height_streaming_.get(); }
    const height_streaming::HeightVtFamilyRuntime* height_streaming() const noexcept { return height_streaming_.get(); }
    // Replaces (or, given nothing, drops) the runtime; the old one releases
    // its loader, GPU resources and budget bookings.
    void set_height_streaming(std::unique_ptr<height_streaming::HeightVtFamilyRuntime> runtime) noexcept {
        height_streaming_ = std::move(runtime);
    }
    // What a frame with `params` samples of the streamed heights: the
    // runtime's page table and mosaic while streaming is enabled and the
    // camera mode draws clipmap geometry (the geometry that follows the
    // streamed rings); nothing otherwise.
    std::optional<HeightPagingBinding> height_paging_binding(const terrain_params::TerrainParams& params) const;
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
    terrain_cache::TerrainCacheReport last_cache_report_;
    std::unique_ptr<height_streaming::HeightVtFamilyRuntime> height_streaming_;
};

// The device's enabled optional features in their debug form:
// "Features(TIMESTAMP_QUERY | TEXTURE_COMPRESSION_BC)", "Features(empty)".
std::string features_debug_text(const gpu::Device& device);

}  // namespace qv::terrain_renderer
