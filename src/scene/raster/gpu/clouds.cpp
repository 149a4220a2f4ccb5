/*
 * Draws the cloud layer over the finished colour target and gives other code access to its
 * renderer and settings. Each frame prepares the renderer, writes the camera, sky and sun into its
 * uniform record, uploads that record and then draws. The renderer lives inside the installed
 * family, so the free functions look it up in the scene on each call and treat its absence as
 * clouds being off.
 */
#include "scene/raster/gpu/clouds.hpp"

#include <algorithm>
#include <cmath>

#include "gpu/context/gpu_context.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/resources/shader_registry.hpp"
#include "scene/raster/gpu/camera_matrices.hpp"
#include "scene/raster/gpu/cloud_shadows.hpp"
#include "scene/raster/gpu/scene.hpp"
#include "scene/settings/realtime_cloud_settings.hpp"
#include "repro/timing/one_shot.hpp"

namespace qv::scene {

namespace {

constexpr const char* kCloudsScope = "scene.clouds";
constexpr const char* kCloudsPass = "scene-clouds-pass";
constexpr const char* kCloudShader = "cloud_shader";
constexpr std::array<float, 3> kSkyColour{0.58f, 0.72f, 0.92f};

Error cloud_rendering_failed(const Error& error) {
    return Error::render("Cloud rendering failed: " + error.message());
}

}  // namespace

void write_frame_cloud_uniforms(render::clouds::CloudUniforms& uniforms, const Mat4& view_proj,
                                const std::array<float, 3>& eye, const std::array<float, 4>& sun_exposure,
                                float density) noexcept {
    uniforms.view_proj = view_proj;
    // The fourth component is not part of the eye position, so the value already in the record is
    // carried over.
    uniforms.camera_pos = {eye[0], eye[1], eye[2], uniforms.camera_pos[3]};
    const float exposure = sun_exposure[3];
    // std::max(NaN, 0.1f) would return the NaN, so it is caught first.
    const float intensity = std::isnan(exposure) ? 0.1f : std::max(exposure, 0.1f);
    uniforms.sky_params = {kSkyColour[0], kSkyColour[1], kSkyColour[2], intensity};
    const float length = std::sqrt(sun_exposure[0] * sun_exposure[0] + sun_exposure[1] * sun_exposure[1] +
                                   sun_exposure[2] * sun_exposure[2]);
    std::array<float, 3> sun{0.0f, 0.0f, 0.0f};
    // Keeps a zero, infinite or NaN length out of the division, which would put NaNs or infinities
    // in the record. A direction of (0, 3, 4) has length 5 and becomes (0, 0.6, 0.8).
    if (length > 0.0f && std::isfinite(length)) {
        sun = {sun_exposure[0] / length, sun_exposure[1] / length, sun_exposure[2] / length};
    }
    uniforms.sun_direction = {sun[0], sun[1], sun[2], density};
}

Result<void> CloudsFamily::post_pass(FrameContext& frame) {
    auto scope = frame.timer.begin(frame.encoder, kCloudsScope);
    if (auto prepared = renderer_.prepare_frame(frame.device, frame.queue); !prepared) {
        return unexpected(cloud_rendering_failed(prepared.error()));
    }
    const SceneCamera& camera = frame.scene.camera();
    // Must run before the upload, or the draw would use the previous camera and sun. The density
    // is read from the settings here, so a change to it takes effect in the next frame.
    write_frame_cloud_uniforms(renderer_.uniforms(), view_projection(camera), eye_position(camera),
                               frame.scene.globals_params().sun_exposure, renderer_.params().density);
    renderer_.upload_uniforms(frame.queue);
    {
        gpu::RenderPassSpec spec;
        spec.label = kCloudsPass;
        gpu::ColorAttachment colour;
        colour.view = frame.scene.color_target().view;
        // Loading keeps the scene already drawn in the target; clearing would leave the clouds
        // alone on an empty image.
        colour.load = WGPULoadOp_Load;
        spec.colors = {colour};
        gpu::RenderPass pass = gpu::begin_render_pass(frame.encoder, spec);
        gpu::resources::shader_registry::record_shader_use(kCloudShader);
        (void)renderer_.draw(pass);  // without its texture groups the pass stays empty
        // The pass has to end before the timer scope closes, because a WebGPU encoder accepts no
        // other commands while a pass is open.
        pass.end();
    }
    frame.timer.end(frame.encoder, std::move(scope), 0);
    return {};
}

Result<void> enable_clouds(Scene& scene, std::optional<std::string_view> quality) {
    auto level = scene::settings::cloud_quality_from_name(quality.value_or("medium"));
    if (!level) return unexpected(level.error());
    // Stays active to the end of the function, so the renderer's allocations are booked to this
    // scene.
    const auto owner_guard = scene.allocation_owner().activate();
    auto ctx = gpu::context::try_ctx();
    if (!ctx) return unexpected(ctx.error());
    auto renderer = render::clouds::CloudRenderer::create((*ctx)->device(), (*ctx)->queue(), *level);
    if (!renderer) return unexpected(renderer.error());
    // Reached only when the new renderer is complete; until then the old one keeps drawing.
    scene.install_family(std::make_unique<CloudsFamily>(std::move(*renderer)));
    return {};
}

void disable_clouds(Scene& scene) { scene.remove_family(typeid(CloudsFamily)); }

// The pointer leads into the installed family, so do not keep it across enable_clouds or
// disable_clouds, which replace or remove that family.
render::clouds::CloudRenderer* cloud_renderer(Scene& scene) {
    auto* family = scene.find_family<CloudsFamily>();
    return family ? &family->renderer() : nullptr;
}

// A target is filled in only for a family that is installed, and a paused cloud-shadow family
// still counts. Both pointers lead into the families, so fetch them anew after either is replaced.
scene::settings::CloudTargets cloud_targets(Scene& scene) {
    scene::settings::CloudTargets targets;
    if (auto* shadows = scene.find_family<CloudShadowsFamily>()) targets.generator = &shadows->params();
    if (auto* renderer = cloud_renderer(scene)) targets.realtime = &renderer->params();
    return targets;
}

Result<void> upload_realtime_clouds(Scene& scene, bool refresh) {
    render::clouds::CloudRenderer* renderer = cloud_renderer(scene);
    // Clouds being off counts as success, and is settled before a GPU context is requested.
    if (renderer == nullptr) return {};
    // The refresh precedes the upload so that the new settings are in the record being sent;
    // without it the record goes out as it stands.
    if (refresh) renderer->update_uniforms();
    auto ctx = gpu::context::try_ctx();
    if (!ctx) return unexpected(ctx.error());
    renderer->upload_uniforms((*ctx)->queue());
    return {};
}

}  // namespace qv::scene
