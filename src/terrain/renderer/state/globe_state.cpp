#include "terrain/renderer/state/globe_state.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "gpu/resources/tracked.hpp"
#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/textures.hpp"
#include "terrain/renderer/base/try_assign.hpp"

namespace qv::terrain::renderer {

namespace {

std::array<float, 4> direction4(const foundation::math::DVec3& v) {
    return {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z), 0.0f};
}

}  // namespace

RidevGlobeUniforms ridev_globe_uniforms(const foundation::math::DVec3& a, const foundation::math::Mat4& inverse_view_projection,
                                        const foundation::math::Vec3& sun_direction, bool sky_behind, bool earth_texture_set) {
    RidevGlobeUniforms u;
    std::copy(inverse_view_projection.data(), inverse_view_projection.data() + 16, u.inverse_view_projection.begin());
    const double d = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
    u.sphere = {0.0f, 0.0f, static_cast<float>(-d), static_cast<float>(kGlobeBackgroundRadiusM)};
    u.sun_direction = {sun_direction.x, sun_direction.y, sun_direction.z, sky_behind ? 1.0f : 0.0f};
    const foundation::math::DVec3 up{a.x / d, a.y / d, a.z / d};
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
    QV_TRY_ASSIGN(texture, gpu::resources::tracked_create_texture(device, spec));
    gpu::write_texture(queue, {.texture = texture.texture()}, rgba,
                       {.bytes_per_row = width * 4, .rows_per_image = height}, spec.size);
    gpu::TextureView view = texture.create_view();
    return ViewedTexture{std::make_shared<const gpu::resources::TrackedTexture>(std::move(texture)), std::move(view)};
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

}  // namespace qv::terrain::renderer
