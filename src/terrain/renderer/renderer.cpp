#include "terrain/renderer/renderer.hpp"

#include <cctype>
#include <utility>

#include "gpu/context/gpu_context.hpp"
#include "foundation/core/capabilities.hpp"
#include "gpu/webgpu/device.hpp"
#include "gpu/webgpu/optional_features.hpp"
#include "gpu/webgpu/sync.hpp"
#include "terrain/renderer/frame/frame.hpp"
#include "terrain/renderer/globe_capture.hpp"
#include "terrain/renderer/ridev_globe_background/globe_background_pass.hpp"
#include "terrain/renderer/scene/scene.hpp"
#include "terrain/renderer/scene/material_vt_frame.hpp"

namespace qv::terrain::renderer {

std::string features_debug_text(const gpu::Device& device) {
    const FeatureSet features = gpu::optional_features_in(gpu::device_features(device));
    std::string names;
    for (const auto& row : optional_feature_table()) {
        if (!features.contains(row.feature)) continue;
        if (!names.empty()) names += " | ";
        for (char c : row.key) names += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return "Features(" + (names.empty() ? std::string("empty") : names) + ")";
}

Result<TerrainRenderer> TerrainRenderer::create() {
    auto fail = [](const Error& error) {
        const std::string message = "Failed to create TerrainRenderer: " + error.message();
        switch (error.kind()) {
            case ErrorKind::Unsupported: return unexpected(Error::unsupported(message));
            case ErrorKind::Budget: return unexpected(Error::budget(message));
            case ErrorKind::Device: return unexpected(Error::device(message));
            default: return unexpected(Error::render(message));
        }
    };
    auto ctx = gpu::context::try_ctx();
    if (!ctx) return fail(ctx.error());
    auto scene = TerrainScene::create((*ctx)->device(), (*ctx)->queue(), (*ctx)->adapter);
    if (!scene) return fail(scene.error());
    return TerrainRenderer(std::shared_ptr<TerrainScene>(std::move(*scene)));
}

Result<TerrainFrameResult> TerrainRenderer::render_frame(const render::material::MaterialSet& material_set,
                                                         const gpu::BindGroup& ibl,
                                                         const terrain::params::TerrainParams& params,
                                                         const FloatGrid& heightmap,
                                                         const std::optional<FloatGrid>& water_mask,
                                                         float time_seconds) {
    TerrainFrameInputs inputs{&material_set, &ibl, &params, heightmap, water_mask, time_seconds};
    return render_internal(*scene_, inputs);
}

std::string TerrainRenderer::info() const {
    return std::string("TerrainRenderer(backend=") + gpu::context::kLayerShortName +
           ", device=" + features_debug_text(scene_->device()) + ")";
}

std::string TerrainRenderer::repr() const {
    return "TerrainRenderer(features=" + features_debug_text(scene_->device()) + ")";
}

std::optional<HeightPagingBinding> TerrainRenderer::streamed_height_pages() const {
    if (!height_streaming_) return std::nullopt;
    const terrain::height_streaming::HeightMosaic& mosaic = height_streaming_->mosaic();
    HeightPagingBinding binding{&height_streaming_->page_table().buffer().buffer(), &mosaic.height_view(),
                                &mosaic.coverage_view()};
    if (height_streaming_->is_globe()) binding.overview = height_streaming_->overview_view();
    return binding;
}

std::optional<HeightPagingBinding> TerrainRenderer::streamed_height_pages() {
    auto binding = std::as_const(*this).streamed_height_pages();
    if (binding) binding->runtime = height_streaming_.get();
    return binding;
}

Result<void> TerrainRenderer::set_ridev_earth_texture(std::uint32_t width, std::uint32_t height,
                                                      std::span<const std::uint8_t> rgba) {
    return terrain::renderer::set_ridev_earth_texture(*scene_, width, height, rgba);
}

Result<void> TerrainRenderer::drain_material_vt_feedback() { return drain_staged_material_vt_feedback(*scene_); }

Result<void> TerrainRenderer::wait_height_streaming() {
    if (height_streaming_) return height_streaming_->wait_for_progress();
    gpu::poll(scene_->device(), gpu::PollMode::UntilIdle);
    return {};
}

void TerrainRenderer::abort_ridev_physical_capture() { abort_ridev_capture(*scene_); }

}  // namespace qv::terrain::renderer
