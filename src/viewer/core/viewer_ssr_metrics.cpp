// What the reflection captures measure of the rays that missed: the
// reflection renderer's hit mask and filtered radiance read back at the
// capture size, against the reflection and reference images.
#include <span>

#include "foundation/util/half_float.hpp"
#include "gpu/readback/texture_readback.hpp"
#include "viewer/capture/reflection_metrics.hpp"
#include "viewer/core/gi_manager.hpp"
#include "viewer/core/viewer.hpp"

namespace qv::viewer {

Result<capture::MissMetrics> GiManager::compute_ssr_miss_metrics(std::span<const std::uint8_t> reflection,
                                                              std::span<const std::uint8_t> reference,
                                                              std::uint32_t width, std::uint32_t height) {
    if (!effects_ || !effects_->ssr()) return capture::MissMetrics{};
    const render::screen_space::SsrTargets& t = effects_->ssr()->targets();
    auto hit = gpu::readback::read_texture_tight(device(), queue(), t.hit.texture, width, height,
                                            WGPUTextureFormat_RGBA16Float);
    if (!hit) return unexpected(std::move(hit).error().with_context("read SSR hit texture"));
    auto filtered = gpu::readback::read_texture_tight(device(), queue(), t.filtered.texture, width, height,
                                                 WGPUTextureFormat_RGBA16Float);
    if (!filtered) return unexpected(std::move(filtered).error().with_context("read SSR filtered texture"));
    return capture::miss_metrics(foundation::util::halves_to_floats(*hit), foundation::util::halves_to_floats(*filtered), reflection,
                                 reference, std::size_t{width} * height);
}

}  // namespace qv::viewer
