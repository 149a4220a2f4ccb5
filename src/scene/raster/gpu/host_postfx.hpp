// The scene's host post effects: the screen-space reflection and global
// illumination families and bloom. They own no GPU objects; after the
// readback their settings drive the ambient fill, the mirror blend and the
// glow over the frame's bytes, before the bytes reach Python or the PNG
// encoder. Installed on first use and kept for the life of the scene.
#pragma once

#include "scene/raster/gpu/scene_family.hpp"
#include "scene/settings/bloom_family.hpp"
#include "scene/settings/screen_space_families.hpp"

namespace qv::scene {

class HostPostfxFamily : public SceneFamily {
public:
    // The scene's family, installed the first time it is asked for.
    static HostPostfxFamily& of(Scene& scene);
    // The family, or the construction state when it was never installed.
    static const HostPostfxFamily& of(const Scene& scene);

    int draw_order() const override { return family_order::kHostPostfx; }
    Result<void> after_readback(const Scene& scene, std::vector<std::uint8_t>& rgba) override;

    scene::settings::SsrFamily ssr;
    scene::settings::SsgiFamily ssgi;
    scene::settings::BloomFamily bloom;
};

}  // namespace qv::scene
