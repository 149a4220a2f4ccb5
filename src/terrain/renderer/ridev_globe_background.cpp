#include "terrain/renderer/ridev_globe_background.hpp"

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
#include "terrain/renderer/scene/scene_resources.hpp"
#include "terrain/renderer/scene/scene.hpp"
#include "terrain/renderer/scene/targets.hpp"

namespace qv::terrain_renderer {

namespace {

constexpr gpu::Color kGlobeSpaceClear{0.1, 0.1, 0.15, 1.0};

std::array<float, 4> direction4(const math::DVec3& v) {
    return {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z), 0.0f};
}

std::string debug_dvec3(const math::DVec3& v) {
    return "[" + util::debug_number(v.x) + ", " + util::debug_number(v.y) + ", " + util::debug_number(v.z) + "]";
}

std::string debug_vec3(const math::Vec3& v) {
    return "[" + util::debug_number(v.x) + ", " + util::debug_number(v.y) + ", " + util::debug_number(v.z) + "]";
}

// A clipmap camera mode over planetary streaming, unless switched off.
bool globe_background_wanted(const terrain_params::TerrainParams& params,
                             const height_streaming::HeightVtFamilyRuntime* streaming) {
    const std::string& mode = params.camera_mode;
    if (mode.size() < 8 || mode.compare(0, 8, "clipmap:") != 0) return false;
    if (std::getenv("RIDEV_DISABLE_GLOBE_BG") != nullptr) return false;
    return streaming != nullptr && streaming->is_globe() && streaming->globe_frame().has_value();
}

}  // namespace

RidevGlobeUniforms ridev_globe_uniforms(const math::DVec3& a, const math::Mat4& inverse_view_projection,
                                        const math::Vec3& sun_direction, bool sky_behind, bool earth_texture_set) {
    RidevGlobeUniforms u;
    std::copy(inverse_view_projection.data(), inverse_view_projection.data() + 16, u.inverse_view_projection.begin());
    const double d = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
    u.sphere = {0.0f, 0.0f, static_cast<float>(-d), static_cast<float>(kGlobeBackgroundRadiusM)};
    u.sun_direction = {sun_direction.x, sun_direction.y, sun_direction.z, sky_behind ? 1.0f : 0.0f};
    const math::DVec3 up{a.x / d, a.y / d, a.z / d};
    const double lambda = std::atan2(up.y, up.x);
    const double phi = std::asin(std::clamp(up.z, -1.0, 1.0));
    u.earth_east = direction4({-std::sin(lambda), std::cos(lambda), 0.0});
    u.earth_north = direction4({-std::cos(lambda) * std::sin(phi), -std::sin(lambda) * std::sin(phi), std::cos(phi)});
    u.earth_up = direction4(up);
    u.earth_flags = {earth_texture_set ? 1.0f : 0.0f, 0.0f, 0.0f, 0.0f};
    return u;
}

Result<ViewedTexture> create_ridev_earth_texture(const gpu::Device& device, const gpu::Queue& queue,
                                                 std::uint32_t width, std::uint32_t height,
                                                 std::span<const std::uint8_t> rgba) {
    const std::uint64_t expected = std::uint64_t{width} * 4 * height;
    if (width == 0 || rgba.size() != expected)
        return unexpected(Error::invalid_argument("RIDEV Earth texture must be " + std::to_string(width) + "x" +
                                                  std::to_string(height) + " RGBA8 (" + std::to_string(expected) +
                                                  " bytes), got " + std::to_string(rgba.size())));
    gpu::TextureSpec spec = gpu::texture_2d("ridev.globe.earth-texture", width, height, WGPUTextureFormat_RGBA8Unorm,
                                            WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst);
    QV_TRY_ASSIGN(texture, resources::tracked_create_texture(device, spec));
    gpu::write_texture(queue, {.texture = texture.texture()}, rgba,
                       {.bytes_per_row = width * 4, .rows_per_image = height}, spec.size);
    gpu::TextureView view = texture.create_view();
    return ViewedTexture{share(std::move(texture)), std::move(view)};
}

Result<gpu::BindGroup> create_ridev_globe_background_bind_group(const gpu::Device& device,
                                                                const gpu::BindGroupLayout& layout,
                                                                const gpu::Buffer& uniforms,
                                                                const gpu::TextureView& earth_view,
                                                                const gpu::Sampler& sampler) {
    return gpu::create_bind_group(device, "ridev.globe.background.bind_group", layout,
                                  {gpu::buffer_entry(0, uniforms), gpu::view_entry(1, earth_view),
                                   gpu::sampler_entry(2, sampler)});
}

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
                                           const RenderTargets& targets, const terrain_params::TerrainParams& params,
                                           const terrain_params::TerrainCamera& camera,
                                           const height_streaming::HeightVtFamilyRuntime* streaming, bool sky_behind) {
    if (!globe_background_wanted(params, streaming)) return false;
    const math::DVec3 anchor = streaming->globe_frame()->anchor;
    const bool finite_anchor = std::isfinite(anchor.x) && std::isfinite(anchor.y) && std::isfinite(anchor.z);
    if (!finite_anchor || (anchor.x == 0.0 && anchor.y == 0.0 && anchor.z == 0.0))
        return unexpected(Error::render("RIDEV globe background camera anchor must be finite and non-zero, got " +
                                        debug_dvec3(anchor)));
    const math::Mat4 inverse = math::inverse(camera.proj * camera.view);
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

    util::EngineLock lock(globe.pipeline_mutex);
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
    shader_registry::record_shader_use("ridev.globe.background.shader");
    pass.set_pipeline(*globe.pipeline);
    pass.set_bind_group(0, globe.bind_group);
    pass.draw(3, 1);
    pass.end();
    return true;
}

}  // namespace qv::terrain_renderer
