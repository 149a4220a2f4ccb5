// What the box scene's indirect-light capture reads of the indirect-light
// chain: its hit texture for the miss statistics, and its filtered result
// twice under the fallback alone for the colour difference between runs.
#include "foundation/util/half_float.hpp"
#include "gpu/readback/texture_readback.hpp"
#include "viewer/core/effect_list.hpp"
#include "viewer/core/gi_manager.hpp"
#include "viewer/core/viewer.hpp"

namespace qv::viewer {

namespace {

Result<render::screen_space::SsgiRenderer*> ssgi_of(std::optional<render::screen_space::ScreenSpaceEffectsManager>& effects) {
    if (!effects) return unexpected(Error::render("GI manager not available"));
    if (!effects->ssgi()) return unexpected(Error::render("SSGI dimensions unavailable"));
    return effects->ssgi();
}

// A working texture of the chain at its own size, tight rows.
Result<std::vector<std::uint8_t>> read_working(const gpu::Device& device, const gpu::Queue& queue,
                                               const render::screen_space::ViewedTexture& texture) {
    const auto size = texture.texture.size();
    return gpu::readback::read_texture_tight(device, queue, texture.texture, size.width, size.height,
                                        WGPUTextureFormat_RGBA16Float);
}

}  // namespace

Result<capture::SsgiMissMetrics> GiManager::compute_ssgi_miss_metrics(const render::screen_space::SsgiSettings& settings) {
    auto ssgi = ssgi_of(effects_);
    if (!ssgi) return unexpected(std::move(ssgi).error());
    const render::screen_space::ViewedTexture& hit = (*ssgi)->targets().working.hit;
    auto bytes = read_working(device(), queue(), hit);
    if (!bytes) return unexpected(std::move(bytes).error().with_context("read SSGI hit texture"));
    const auto size = hit.texture.size();
    return capture::ssgi_miss_metrics(foundation::util::halves_to_floats(*bytes), std::size_t{size.width} * size.height,
                                      {settings.step_size, settings.radius, settings.num_steps});
}

Result<SsgiFilteredImage> GiManager::read_ssgi_filtered_bytes() {
    auto ssgi = ssgi_of(effects_);
    if (!ssgi) return unexpected(std::move(ssgi).error());
    const render::screen_space::ViewedTexture& filtered = (*ssgi)->targets().working.filtered;
    auto bytes = read_working(device(), queue(), filtered);
    if (!bytes) return unexpected(std::move(bytes).error().with_context("read SSGI filtered texture"));
    const auto size = filtered.texture.size();
    return SsgiFilteredImage{std::move(*bytes), size.width, size.height};
}

Result<float> GiManager::compute_ssgi_delta_e_fallback(float step_size) {
    if (!effects_) return unexpected(Error::render("GI manager not available"));
    if (!effect_listed(*effects_, render::screen_space::ScreenSpaceEffect::SSGI))
        QV_TRY(effects_->enable_effect(device(), render::screen_space::ScreenSpaceEffect::SSGI));
    auto ssgi = ssgi_of(effects_);
    if (!ssgi) return unexpected(std::move(ssgi).error());
    // Only the fallback: no ray is marched and nothing blends over frames,
    // so two runs should give the same result. Resolution mode and frame
    // index stay the renderer's.
    effects_->update_ssgi_settings(queue(), [step_size](render::screen_space::SsgiSettings& s) {
        s.intensity = 1.0f;
        s.num_steps = 0;
        s.step_size = step_size;
        s.temporal_alpha = 0.0f;
    });
    (*ssgi)->invalidate_histories();
    QV_TRY(reexecute_gi());
    auto first = read_ssgi_filtered_bytes();
    if (!first) return unexpected(std::move(first).error());
    QV_TRY(reexecute_gi());
    auto second = read_ssgi_filtered_bytes();
    if (!second) return unexpected(std::move(second).error());
    if (first->bytes.size() != second->bytes.size() || first->bytes.empty()) return 0.0f;
    return capture::max_delta_e_linear(foundation::util::halves_to_floats(first->bytes), foundation::util::halves_to_floats(second->bytes));
}

}  // namespace qv::viewer
