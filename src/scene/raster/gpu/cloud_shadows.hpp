// The scene's cloud shadows: before the main pass the generator refills its
// shadow texture from the parameter record, and the terrain samples that
// texture through its cloud-shadow group (on devices whose terrain program
// has the group). Disabling pauses the generation: the parameters, the
// texture and the terrain's group stay, and the terrain keeps its last
// shadows.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "render/clouds/gpu/cloud_shadow_generator.hpp"
#include "foundation/core/error.hpp"
#include "scene/raster/gpu/scene_family.hpp"
#include "scene/settings/cloud_shadow_settings.hpp"

namespace qv::scene {

class CloudShadowsFamily : public SceneFamily {
public:
    CloudShadowsFamily(scene::settings::CloudShadowParams params, render::clouds::CloudShadowGenerator generator)
        : params_(params), generator_(std::move(generator)) {}

    std::string_view stats_name() const override { return "cloud_shadows"; }
    bool enabled() const override { return enabled_; }
    int draw_order() const override { return family_order::kCloudShadows; }
    Result<void> pre_pass(FrameContext& frame) override;

    void set_enabled(bool on) noexcept { enabled_ = on; }
    scene::settings::CloudShadowParams& params() noexcept { return params_; }
    const render::clouds::CloudShadowGenerator& generator() const noexcept { return generator_; }
    // The terrain's group over this generator's texture, once a frame made it.
    bool terrain_group_made() const noexcept { return static_cast<bool>(terrain_group_); }

private:
    bool enabled_ = true;
    scene::settings::CloudShadowParams params_;
    render::clouds::CloudShadowGenerator generator_;
    gpu::BindGroup terrain_group_;
};

// "low", "medium", "high", "ultra" or nothing for medium; builds a fresh
// generator with the initial parameters, booked to the scene, replacing any
// present one. A failure leaves the scene as it was.
Result<void> enable_cloud_shadows(Scene& scene, std::optional<std::string_view> quality);
// The family (enabled or paused), or nullptr before the first enable.
CloudShadowsFamily* cloud_shadows_family(Scene& scene);

}  // namespace qv::scene
