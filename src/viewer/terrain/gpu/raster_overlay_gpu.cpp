/*
 * Composites the visible raster layers on the CPU and keeps the result in one GPU texture,
 * replaced only when the size changes. Layer edits go through the inherited list, and dirty_ tells
 * build_composite whether the pixels must be made again; ensure_fallback_composite supplies
 * something to bind before the first build. stage_replacement assembles a separate stack from the
 * kept and new layers, which has no composite until build_composite is called on it.
 */
#include "viewer/terrain/gpu/raster_overlay_gpu.hpp"

#include <algorithm>

#include "foundation/util/console_lines.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/samplers.hpp"
#include "gpu/webgpu/textures.hpp"
#include "viewer/terrain/reusable_ids.hpp"

namespace qv::viewer::terrain {

Result<OverlayStack> OverlayStack::create(gpu::Device device, gpu::Queue queue) {
    gpu::SamplerSpec spec = gpu::clamped_sampler("overlay_stack.sampler", WGPUFilterMode_Linear);
    // WebGPU accepts anisotropy above 1 only with linear filtering, so this value and the filter
    // mode have to change together.
    spec.max_anisotropy = 16;
    auto sampler = gpu::create_sampler(device, spec);
    if (!sampler) return unexpected(std::move(sampler).error());
    return OverlayStack(std::move(device), std::move(queue), std::move(*sampler));
}

Result<std::pair<gpu::resources::TrackedTexture, gpu::TextureView>> OverlayStack::create_texture_and_view(
    std::uint32_t width, std::uint32_t height, std::string_view label) const {
    auto texture = gpu::resources::tracked_create_texture(
        device_, gpu::texture_2d(std::string(label), width, height, WGPUTextureFormat_RGBA8UnormSrgb,
                                 // Copy source too: the composite can be read back as uploaded.
                                 static_cast<WGPUTextureUsage>(WGPUTextureUsage_TextureBinding |
                                                               WGPUTextureUsage_CopyDst | WGPUTextureUsage_CopySrc)));
    if (!texture) return unexpected(std::move(texture).error());
    gpu::TextureView view = texture->create_view();
    return std::pair<gpu::resources::TrackedTexture, gpu::TextureView>(std::move(*texture), std::move(view));
}

void OverlayStack::upload(const std::vector<std::uint8_t>& rgba, std::uint32_t width, std::uint32_t height) const {
    // Rows are tightly packed at four bytes a pixel: 256 pixels give a stride of 1024. Callers
    // must have set composite_texture_ first, because it is dereferenced here.
    gpu::write_texture(queue_, {composite_texture_->texture()}, rgba, {0, 4 * width, height}, {width, height, 1});
}

Result<void> OverlayStack::build_composite(std::uint32_t width, std::uint32_t height) {
    // A new stack holds size 0 x 0, so its first build at a real size runs whatever dirty_ says.
    if (!dirty_ && width == composite_width_ && height == composite_height_) return {};
    const std::vector<const OverlayLayerGpu*> visible = visible_layers();
    std::vector<const OverlayLayer*> bottom_first(visible.begin(), visible.end());
    std::vector<std::uint8_t> rgba = composite_overlay_layers(bottom_first, width, height);
    // A rebuild at the same size overwrites the existing texture, so its view stays current; a new
    // size replaces both together. The members change only once creation has succeeded, and the
    // error return comes before dirty_ is cleared, so the next call tries again.
    if (!composite_texture_ || width != composite_width_ || height != composite_height_) {
        auto made = create_texture_and_view(width, height, "overlay_composite");
        if (!made) return unexpected(std::move(made).error());
        composite_texture_ = std::move(made->first);
        composite_view_ = std::move(made->second);
        composite_width_ = width;
        composite_height_ = height;
    }
    upload(rgba, width, height);
    std::size_t covered = 0;
    // Alpha is the fourth byte of each pixel: for a 2 x 1 image with alphas 0 and 255, i visits 3
    // and 7 and covered ends at 1.
    for (std::size_t i = 3; i < rgba.size(); i += 4) covered += rgba[i] != 0;
    foundation::util::print_line_out("[overlay] Composite non-zero alpha pixels: " + std::to_string(covered) + " / " +
                         std::to_string(std::uint64_t{width} * height));
    dirty_ = false;
    foundation::util::print_line_out("[overlay] Built composite texture " + std::to_string(width) + "x" + std::to_string(height) +
                         " from " + std::to_string(visible.size()) + " visible layers");
    OverlayCompositeSummary summary{width, height, {}};
    for (const OverlayLayerGpu* layer : visible) summary.layer_ids.push_back(layer->id);
    last_build_ = std::move(summary);
    ++builds_;
    return {};
}

Result<void> OverlayStack::ensure_fallback_composite() {
    if (composite_texture_) return {};
    auto made = create_texture_and_view(1, 1, "overlay_fallback");
    if (!made) return unexpected(std::move(made).error());
    composite_texture_ = std::move(made->first);
    composite_view_ = std::move(made->second);
    composite_width_ = 1;
    composite_height_ = 1;
    // Four zero bytes are one transparent pixel. last_build_ and builds_ stay as they were, so the
    // fallback does not count as a build.
    upload(std::vector<std::uint8_t>(4, 0), 1, 1);
    return {};
}

Result<std::pair<OverlayStack, std::vector<std::uint32_t>>> OverlayStack::stage_replacement(
    const std::vector<std::uint32_t>& removed_ids, std::vector<OverlayLayer> replacements) const {
    auto staged = OverlayStack::create(device_, queue_);
    if (!staged) return unexpected(std::move(staged).error());
    std::vector<ReusableId> reusable;
    for (const OverlayLayerGpu& layer : layers_) {
        if (std::find(removed_ids.begin(), removed_ids.end(), layer.id) == removed_ids.end())
            staged->layers_.push_back(layer);
        else
            reusable.push_back({layer.id, layer.name});
    }
    // What this replacement removes first, then what earlier ones retired.
    reusable.insert(reusable.end(), retired_ids_.begin(), retired_ids_.end());
    // Set before any replacement is added, so that new ids continue the live numbering. With next
    // id 3 and layers 1 'a' and 2 'b' removed, replacements 'a' and 'c' get 1 and 3, and 2 is
    // retired.
    staged->next_id_ = next_id_;
    std::vector<std::uint32_t> ids;
    ids.reserve(replacements.size());
    for (OverlayLayer& layer : replacements) {
        const std::optional<std::uint32_t> id = take_reusable_id(reusable, layer.name);
        ids.push_back(staged->add_layer_config(std::move(layer), id));
    }
    staged->retired_ids_ = std::move(reusable);
    return std::pair<OverlayStack, std::vector<std::uint32_t>>{std::move(*staged), std::move(ids)};
}

std::uint32_t OverlayStack::add_layer_config(OverlayLayer layer, std::optional<std::uint32_t> reused) {
    const std::uint32_t id = RasterOverlayLayers::add_layer_config(std::move(layer), reused);
    const OverlayLayerGpu& added = layers_.back();
    foundation::util::print_line_out("[overlay] Added layer '" + added.name + "' (id=" + std::to_string(id) + ", " +
                         std::to_string(added.width) + "x" + std::to_string(added.height) + ")");
    return id;
}

bool OverlayStack::remove_layer(std::uint32_t id) {
    const OverlayLayerGpu* layer = find(id);
    if (!layer) return false;
    // The text is made before the removal, because layer points at the entry about to go.
    const std::string line = "[overlay] Removed layer '" + layer->name + "' (id=" + std::to_string(id) + ")";
    RasterOverlayLayers::remove_layer(id);
    foundation::util::print_line_out(line);
    return true;
}

}  // namespace qv::viewer::terrain
