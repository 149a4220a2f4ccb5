#include "terrain/renderer/ridev_globe_background/globe_background_pass.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "foundation/math/inverse.hpp"
#include "foundation/util/engine_lock.hpp"
#include "foundation/util/number_text.hpp"
#include "gpu/resources/tracked.hpp"
#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/device.hpp"
#include "gpu/webgpu/limits.hpp"
#include "gpu/webgpu/textures.hpp"
#include "gpu/resources/shader_registry.hpp"
#include "shaders/library.hpp"
#include "shaders/terrain_sources.hpp"
#include "terrain/height_streaming/gpu/height_runtime.hpp"
#include "terrain/params/terrain_params.hpp"
#include "terrain/renderer/base/try_assign.hpp"
#include "terrain/renderer/scene/pipelines.hpp"
#include "terrain/renderer/state/globe_state.hpp"
#include "terrain/renderer/scene/scene.hpp"
#include "terrain/renderer/scene/targets.hpp"

namespace qv::terrain::renderer {

namespace {

constexpr gpu::Color kGlobeSpaceClear{0.1, 0.1, 0.15, 1.0};

std::string debug_dvec3(const foundation::math::DVec3& v) {
    return "[" + foundation::util::debug_number(v.x) + ", " + foundation::util::debug_number(v.y) + ", " + foundation::util::debug_number(v.z) + "]";
}

std::string debug_vec3(const foundation::math::Vec3& v) {
    return "[" + foundation::util::debug_number(v.x) + ", " + foundation::util::debug_number(v.y) + ", " + foundation::util::debug_number(v.z) + "]";
}

// A clipmap camera mode over planetary streaming, unless switched off.
bool globe_background_wanted(const terrain::params::TerrainParams& params,
                             const terrain::height_streaming::HeightVtFamilyRuntime* streaming) {
    const std::string& mode = params.camera_mode;
    if (mode.size() < 8 || mode.compare(0, 8, "clipmap:") != 0) return false;
    if (std::getenv("RIDEV_DISABLE_GLOBE_BG") != nullptr) return false;
    return streaming != nullptr && streaming->is_globe() && streaming->globe_frame().has_value();
}

}  // namespace

Result<void> set_ridev_earth_texture(TerrainScene& scene, std::uint32_t width, std::uint32_t height,
                                     std::span<const std::uint8_t> rgba) {
    if (height < 2 || width != 2 * std::uint64_t{height})
        return unexpected(Error::invalid_argument(
            "RIDEV Earth texture must be equirectangular (width == 2 * height, height >= 2), got " +
            std::to_string(width) + "x" + std::to_string(height)));
    QV_TRY_ASSIGN(limits, gpu::device_limits(scene.device()));
    const std::uint32_t maximum = std::min(limits.max_texture_dimension_2d, kMaxEarthTextureWidth);
    if (width > maximum)
        return unexpected(Error::invalid_argument("RIDEV Earth texture width " + std::to_string(width) +
                                                  " exceeds the supported maximum " + std::to_string(maximum)));
    GlobeResources& globe = scene.globe;
    QV_TRY_ASSIGN(earth, create_ridev_earth_texture(scene.device(), scene.queue(), width, height, rgba));
    QV_TRY_ASSIGN(group, create_ridev_globe_background_bind_group(scene.device(), globe.layout,
                                                                  globe.uniforms->buffer(), earth.view,
                                                                  globe.earth_sampler));
    globe.bind_group = std::move(group);
    globe.earth = std::move(earth);
    globe.earth_texture_set = true;
    return {};
}

Result<bool> render_ridev_globe_background(TerrainScene& scene, const gpu::CommandEncoder& encoder,
                                           const RenderTargets& targets, const terrain::params::TerrainParams& params,
                                           const terrain::params::TerrainCamera& camera,
                                           const terrain::height_streaming::HeightVtFamilyRuntime* streaming, bool sky_behind) {
    if (!globe_background_wanted(params, streaming)) return false;
    const foundation::math::DVec3 anchor = streaming->globe_frame()->anchor;
    const bool finite_anchor = std::isfinite(anchor.x) && std::isfinite(anchor.y) && std::isfinite(anchor.z);
    if (!finite_anchor || (anchor.x == 0.0 && anchor.y == 0.0 && anchor.z == 0.0))
        return unexpected(Error::render("RIDEV globe background camera anchor must be finite and non-zero, got " +
                                        debug_dvec3(anchor)));
    const foundation::math::Mat4 inverse = foundation::math::inverse(camera.proj * camera.view);
    const bool finite_matrix =
        std::all_of(inverse.data(), inverse.data() + 16, [](float v) { return std::isfinite(v); }) &&
        std::isfinite(camera.eye.x) && std::isfinite(camera.eye.y) && std::isfinite(camera.eye.z);
    if (!finite_matrix)
        return unexpected(Error::render("RIDEV globe background camera matrices must be finite (eye=" +
                                        debug_vec3(camera.eye) + ")"));
    GlobeResources& globe = scene.globe;
    const RidevGlobeUniforms uniforms =
        ridev_globe_uniforms(anchor, inverse, params.decoded.light.direction, sky_behind, globe.earth_texture_set);
    gpu::write_buffer(scene.queue(), globe.uniforms->buffer(), 0, gpu::bytes_of(uniforms));

    foundation::util::EngineLock lock(globe.pipeline_mutex);
    const WGPUTextureFormat format = scene.color_format();
    // A pipeline serves one colour format and one sample count: an MSAA
    // frame cannot draw with the single-sample pipeline.
    const GlobePipelineKey key{format, targets.sample_count};
    if (!globe.pipeline || globe.pipeline_key != key) {
        QV_TRY_ASSIGN(pipeline, create_fullscreen_blit_pipeline(
                                    scene.device(), globe.layout, format, targets.sample_count,
                                    "ridev.globe.background.pipeline", "ridev.globe.background.shader",
                                    std::string(shaders::required_text(shaders::kRidevGlobeBackgroundPath)),
                                    std::nullopt));
        globe.pipeline = std::move(pipeline);
        globe.pipeline_key = key;
    }
    if (!globe.pipeline) return unexpected(Error::render("RIDEV globe background pipeline is unavailable"));

    gpu::ColorAttachment colour;
    if (targets.msaa_color) {
        colour.view = targets.msaa_color->view;
        colour.resolve_target = targets.internal_color.view;
    } else {
        colour.view = targets.internal_color.view;
    }
    colour.load = sky_behind ? WGPULoadOp_Load : WGPULoadOp_Clear;
    colour.store = WGPUStoreOp_Store;
    colour.clear = kGlobeSpaceClear;
    gpu::RenderPass pass = gpu::begin_render_pass(encoder, {.label = "ridev.globe.background", .colors = {colour}});
    gpu::resources::shader_registry::record_shader_use("ridev.globe.background.shader");
    pass.set_pipeline(*globe.pipeline);
    pass.set_bind_group(0, globe.bind_group);
    pass.draw(3, 1);
    pass.end();
    return true;
}

}  // namespace qv::terrain::renderer
