/*
 * Runs the cloud-shadow generator ahead of the main pass and keeps the terrain's bindings pointed
 * at its texture. Enabling builds the parameters and generator for a quality level and installs
 * them as a family. Each enabled frame then generates from the current parameters, and the first
 * one that can also publishes the terrain's group. That group is the state shared between the two
 * steps: enabling again checks it to decide whether the terrain must be detached first.
 */
#include "scene/raster/gpu/cloud_shadows.hpp"

#include <cstring>

#include "gpu/context/gpu_context.hpp"
#include "gpu/webgpu/bind_groups.hpp"
#include "scene/raster/gpu/placeholders.hpp"
#include "scene/raster/gpu/scene.hpp"
#include "repro/timing/one_shot.hpp"

namespace qv::scene {

namespace {

constexpr const char* kCloudShadowsScope = "scene.cloud_shadows";

}  // namespace

Result<void> CloudShadowsFamily::pre_pass(FrameContext& frame) {
    if (!enabled_) return {};
    auto scope = frame.timer.begin(frame.encoder, kCloudShadowsScope);
    std::array<std::uint8_t, render::clouds::CloudShadowGenerator::kUniformBytes> bytes{};
    // The generator takes raw bytes, so the parameter record's layout is what it receives; edits
    // made through params() are picked up by the next enabled frame.
    std::memcpy(bytes.data(), &params_.uniforms(), bytes.size());
    if (auto generated = generator_.generate(frame.device, frame.queue, frame.encoder, bytes); !generated) {
        return unexpected(Error::render("Cloud shadow generation failed: " + generated.error().message()));
    }
    const scene::terrain_pipeline::TerrainPipeline& terrain = frame.scene.terrain_pipeline();
    // One group serves the family's whole life, since it refers to the generator's own texture
    // view and sampler. Without the full terrain shader none is made, and the test is repeated in
    // the next frame.
    if (!terrain_group_ && terrain.full_shader()) {
        auto group = gpu::create_bind_group(frame.device, "zk.Terrain.bg.cloud_shadows", terrain.cloud_shadows_layout,
                                            {gpu::view_entry(0, generator_.sampled_view()),
                                             gpu::sampler_entry(1, generator_.sampler())});
        if (!group) return unexpected(Error::render("Cloud shadow generation failed: " + group.error().message()));
        terrain_group_ = *group;
        frame.scene.terrain_bindings().cloud_shadows = terrain_group_;
    }
    frame.timer.end(frame.encoder, std::move(scope), 0);
    return {};
}

Result<void> enable_cloud_shadows(Scene& scene, std::optional<std::string_view> quality) {
    auto level = scene::settings::cloud_shadow_quality_from_name(quality.value_or("medium"));
    if (!level) return unexpected(level.error());
    const auto owner_guard = scene.allocation_owner().activate();
    auto ctx = gpu::context::try_ctx();
    if (!ctx) return unexpected(ctx.error());
    scene::settings::CloudShadowParams params(*level);
    const auto& q = params.quality_values();
    auto generator = render::clouds::CloudShadowGenerator::create((*ctx)->device(), q.texture_size, q.workgroups_per_axis);
    if (!generator) return unexpected(generator.error());
    // The terrain lets go of the previous generator's texture: until the
    // next frame binds the new one it samples full sun, as on a new scene.
    const CloudShadowsFamily* previous = cloud_shadows_family(scene);
    // A previous family that never made its group did not touch the terrain's binding, so there is
    // nothing to reset.
    if (previous != nullptr && previous->terrain_group_made()) {
        auto full_sun =
            create_dummy_cloud_shadow_bind_group(scene.terrain_pipeline(), (*ctx)->device(), (*ctx)->queue());
        if (!full_sun) return unexpected(full_sun.error());
        scene.terrain_bindings().cloud_shadows = *full_sun;
    }
    // Installed last, after each step that can fail, so an error cannot replace the present
    // family.
    scene.install_family(std::make_unique<CloudShadowsFamily>(params, std::move(*generator)));
    return {};
}

CloudShadowsFamily* cloud_shadows_family(Scene& scene) { return scene.find_family<CloudShadowsFamily>(); }

}  // namespace qv::scene
