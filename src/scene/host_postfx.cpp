#include "scene/host_postfx.hpp"

#include <memory>

#include "scene/scene.hpp"
#include "scene_settings/postfx_cpu.hpp"

namespace qv::scene {

HostPostfxFamily& HostPostfxFamily::of(Scene& scene) {
    if (auto* found = scene.find_family<HostPostfxFamily>()) return *found;
    auto family = std::make_unique<HostPostfxFamily>();
    HostPostfxFamily& kept = *family;
    scene.install_family(std::move(family));
    return kept;
}

const HostPostfxFamily& HostPostfxFamily::of(const Scene& scene) {
    static const HostPostfxFamily construction_state;
    const auto* found = scene.find_family<HostPostfxFamily>();
    return found != nullptr ? *found : construction_state;
}

Result<void> HostPostfxFamily::after_readback(const Scene& scene, std::vector<std::uint8_t>& rgba) {
    // The effects take every working buffer before the first one runs, so a
    // refusal (the frame's size, or memory) leaves the frame as rendered;
    // the frame is still good to hand out, so the refusal ends here.
    (void)scene_settings::apply_runtime_postfx_cpu({ssgi, ssr, bloom}, scene.width(), scene.height(), rgba);
    return {};
}

}  // namespace qv::scene
