#include "viewer/core/viewport_targets.hpp"

#include <algorithm>

#include "gpu/webgpu/sync.hpp"

namespace qv::viewer {

Result<Target> Target::create(const gpu::Device& device, const gpu::TextureSpec& spec) {
    auto texture = gpu::resources::tracked_create_texture(device, spec);
    if (!texture) return unexpected(std::move(texture).error());
    gpu::TextureView view = texture->create_view();
    return Target{std::move(*texture), std::move(view)};
}

const std::vector<TargetRow>& viewport_target_table() {
    constexpr WGPUTextureUsage kBind = WGPUTextureUsage_TextureBinding;
    constexpr WGPUTextureUsage kStore = WGPUTextureUsage_StorageBinding;
    constexpr WGPUTextureUsage kSrc = WGPUTextureUsage_CopySrc;
    constexpr WGPUTextureUsage kDst = WGPUTextureUsage_CopyDst;
    constexpr WGPUTextureUsage kAttach = WGPUTextureUsage_RenderAttachment;
    static const std::vector<TargetRow> table = {
        {"viewer.lit.output", WGPUTextureFormat_RGBA8Unorm, kBind | kStore, false, false},
        {"viewer.gi.baseline.hdr", WGPUTextureFormat_RGBA16Float, kSrc | kBind | kStore, false, false},
        {"viewer.gi.baseline.diffuse.hdr", WGPUTextureFormat_RGBA16Float, kSrc | kBind | kStore, false, false},
        {"viewer.gi.baseline.spec.hdr", WGPUTextureFormat_RGBA16Float, kSrc | kBind | kStore, false, false},
        {"viewer.gi.output.hdr", WGPUTextureFormat_RGBA16Float, kSrc | kBind | kStore, false, false},
        {"viewer.gi.debug", WGPUTextureFormat_RGBA16Float, kBind | kStore, false, false},
        {"viewer.sky.output", WGPUTextureFormat_RGBA16Float, kBind | kStore | kAttach, false, false},
        {"viewer.gbuf.z", WGPUTextureFormat_Depth32Float, kBind | kAttach, false, true},
        {"viewer.fog.output", WGPUTextureFormat_RGBA16Float, kSrc | kBind | kStore, false, false},
        {"viewer.fog.history", WGPUTextureFormat_RGBA16Float, kDst | kBind, false, false},
        {"viewer.fog.output.half", WGPUTextureFormat_RGBA16Float, kSrc | kBind | kStore, true, false},
        {"viewer.fog.history.half", WGPUTextureFormat_RGBA16Float, kDst | kBind, true, false},
    };
    return table;
}

std::uint32_t half_extent(std::uint32_t extent) noexcept { return std::max<std::uint32_t>(extent / 2, 1); }

const Target* ViewportTargets::find(std::string_view label) const {
    for (const Target& t : targets)
        if (t.texture.spec().label == label) return &t;
    return nullptr;
}

std::uint32_t ViewportTargets::width() const { return targets.empty() ? 0 : targets.front().width(); }
std::uint32_t ViewportTargets::height() const { return targets.empty() ? 0 : targets.front().height(); }

Result<ViewportTargets> prepare_viewport_targets(const gpu::Device& device, std::uint32_t max_dimension_2d,
                                                 std::uint32_t width, std::uint32_t height, bool with_depth,
                                                 const render::screen_space::ScreenSpaceEffectsManager* effects,
                                                 const TargetFactory& factory) {
    if (width > max_dimension_2d || height > max_dimension_2d)
        return unexpected(Error::render("Invalid viewport size " + std::to_string(width) + "x" +
                                        std::to_string(height) + "; device maximum is " +
                                        std::to_string(max_dimension_2d)));
    ViewportTargets prepared;
    std::optional<Error> failure;
    {
        gpu::ValidationScope scope(device);
        for (const TargetRow& row : viewport_target_table()) {
            if (row.depth && !with_depth) continue;
            const std::uint32_t w = row.half ? half_extent(width) : width;
            const std::uint32_t h = row.half ? half_extent(height) : height;
            auto target = factory(device, gpu::texture_2d(std::string(row.label), w, h, row.format, row.usage));
            if (!target) {
                failure = std::move(target).error();
                break;
            }
            prepared.targets.push_back(std::move(*target));
        }
        if (!failure && effects) {
            auto effect_targets = effects->prepare_resize(device, width, height);
            if (effect_targets)
                prepared.effects.emplace(std::move(*effect_targets));
            else
                failure = std::move(effect_targets).error();
        }
        auto verdict = scope.close();
        const std::string size = std::to_string(width) + "x" + std::to_string(height);
        if (!verdict)
            return unexpected(Error::device("Viewport allocation " + size + " failed: " + verdict.error().display()));
        if (*verdict) return unexpected(Error::device("Viewport allocation " + size + " failed: " + **verdict));
    }
    if (failure) return unexpected(std::move(*failure));
    return prepared;
}

}  // namespace qv::viewer
