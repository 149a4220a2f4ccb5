#include "scene/raster/gpu/host_postfx.hpp"

#include "scene/raster/gpu/family_access.hpp"
#include "scene/raster/gpu/scene.hpp"
#include "scene/settings/postfx_cpu.hpp"

namespace qv::scene {

HostPostfxFamily& HostPostfxFamily::of(Scene& scene) {
    return installed_family<HostPostfxFamily>(scene);
}

const HostPostfxFamily& HostPostfxFamily::of(const Scene& scene) {
    return family_or_default<HostPostfxFamily>(scene);
}

Result<void> HostPostfxFamily::after_readback(const Scene& scene, std::vector<std::uint8_t>& rgba) {
    // The effects take every working buffer before the first one runs, so a
    // refusal (the frame's size, or memory) leaves the frame as rendered;
    // the frame is still good to hand out, so the refusal ends here.
    (void)scene::settings::apply_runtime_postfx_cpu({ssgi, ssr, bloom}, scene.width(), scene.height(), rgba);
    return {};
}

}  // namespace qv::scene
