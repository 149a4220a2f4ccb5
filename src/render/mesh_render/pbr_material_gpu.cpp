/*
 * Uploads raw texel bytes as textures and binds one material's uniform buffer, textures and
 * sampler for drawing. The two setters go through create_texture_from_data, then store the
 * texture, a view under a fixed name and a flag in the CPU record. ensure_bind_group finds the
 * views by those names and fills gaps with 1 x 1 defaults. It keeps a group that exists, so a
 * texture set later shows only after update_uniforms, a cleared bind_group and another
 * ensure_bind_group.
 */
#include "render/mesh_render/pbr_material_gpu.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/textures.hpp"

namespace qv::render::mesh_render {
namespace {

constexpr std::uint32_t kRowAlignment = 256;

// The default fits four-byte formats such as RGBA8Unorm; a format of another size needs its own
// case, because row length and pitch are computed from this.
std::uint32_t texel_bytes(WGPUTextureFormat format) noexcept {
    switch (format) {
        case WGPUTextureFormat_R8Unorm: return 1;
        case WGPUTextureFormat_RG8Unorm: return 2;
        default: return 4;
    }
}

struct DefaultTexture {
    std::string_view label;
    std::array<std::uint8_t, 4> texel;
};

constexpr DefaultTexture kDefaultWhite{"default_white", {255, 255, 255, 255}};
// 128 / 255 is about 0.502, which the usual 2c - 1 decoding takes to about 0.004, so this normal
// points almost exactly along +z.
constexpr DefaultTexture kDefaultNormal{"default_normal", {128, 128, 255, 255}};
// Metallic 0 in blue, roughness 1 in green.
constexpr DefaultTexture kDefaultMetallicRoughness{"default_mr", {0, 255, 0, 255}};
constexpr DefaultTexture kDefaultBlack{"default_black", {0, 0, 0, 0}};

}  // namespace

Result<gpu::resources::TrackedTexture> create_texture_from_data(const gpu::Device& device, const gpu::Queue& queue,
                                                           std::string_view label,
                                                           std::span<const std::uint8_t> texels,
                                                           std::uint32_t width, std::uint32_t height,
                                                           WGPUTextureFormat format) {
    auto texture = gpu::resources::tracked_create_texture(
        device, gpu::texture_2d(std::string(label), width, height, format,
                                WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst));
    QV_TRY(texture);
    const std::uint64_t row = std::uint64_t{width} * texel_bytes(format);
    const std::uint64_t needed = row * height;
    std::vector<std::uint8_t> padded;
    std::span<const std::uint8_t> upload = texels;
    std::uint64_t pitch = row;
    // A width of 100 in R8Unorm gives rows of 100 bytes and a pitch of 256, so three rows take 768
    // bytes. The 512-wide RGBA emissive texture has rows of 2048 bytes, already a multiple of 256,
    // and is uploaded without a copy.
    if (row % kRowAlignment != 0 || texels.size() < needed) {
        pitch = (row + kRowAlignment - 1) / kRowAlignment * kRowAlignment;
        padded.assign(pitch * height, 0);
        for (std::uint32_t y = 0; y < height; ++y) {
            const std::uint64_t from = row * y;
            // With 250 bytes for three rows of 100, rows 0 and 1 are copied; row 2 starts at 200
            // with only 50 bytes left and stays zero.
            if (from >= texels.size()) break;
            const std::uint64_t count = std::min<std::uint64_t>(row, texels.size() - from);
            // A row that would run past the data is left zero, as a whole.
            if (count < row) break;
            std::memcpy(padded.data() + pitch * y, texels.data() + from, count);
        }
        // The span now points into padded, which is declared outside this block so that it lives
        // until the write.
        upload = padded;
    }
    // Both paths guarantee pitch * height bytes here; surplus texels from the caller are cut off.
    gpu::write_texture(queue, gpu::TextureRegion{texture->texture()}, upload.first(pitch * height),
                       gpu::TexelLayout{0, static_cast<std::uint32_t>(pitch), height}, gpu::Extent3D{width, height, 1});
    return texture;
}

Result<void> PbrMaterialGpu::set_emissive_texture(const gpu::Device& device, const gpu::Queue& queue,
                                                  std::span<const std::uint8_t> texels) {
    // The exact size is checked here because create_texture_from_data would accept short data and
    // fill it with zeros.
    if (texels.size() != kEmissiveTextureBytes)
        return unexpected(Error::invalid_argument("the emissive texture needs " +
                                                  std::to_string(kEmissiveTextureBytes) + " bytes, got " +
                                                  std::to_string(texels.size())));
    auto texture = create_texture_from_data(device, queue, "pbr_emissive", texels, kEmissiveTextureSize,
                                            kEmissiveTextureSize, WGPUTextureFormat_RGBA8UnormSrgb);
    QV_TRY(texture);
    gpu::TextureView view = gpu::whole_view(texture->texture());
    // Members change only after the upload succeeded, so a failure leaves the previous texture,
    // view and flag in place.
    textures.emissive = std::move(*texture);
    views.insert_or_assign("emissive", std::move(view));
    material.texture_flags |= 16u;
    return {};
}

Result<void> PbrMaterialGpu::set_occlusion_texture(const gpu::Device& device, const gpu::Queue& queue,
                                                   std::span<const std::uint8_t> texels, std::uint32_t width,
                                                   std::uint32_t height) {
    const std::uint64_t needed = std::uint64_t{width} * height;
    // A zero side is tested on its own, since an empty span would otherwise match a needed size of
    // 0.
    if (width == 0 || height == 0 || texels.size() != needed)
        return unexpected(Error::invalid_argument("the occlusion texture needs " + std::to_string(needed) +
                                                  " bytes, got " + std::to_string(texels.size())));
    auto texture = create_texture_from_data(device, queue, "pbr_occlusion", texels, width, height,
                                            WGPUTextureFormat_R8Unorm);
    QV_TRY(texture);
    gpu::TextureView view = gpu::whole_view(texture->texture());
    textures.occlusion = std::move(*texture);
    views.insert_or_assign("occlusion", std::move(view));
    material.texture_flags |= 8u;
    return {};
}

void PbrMaterialGpu::update_uniforms(const gpu::Queue& queue) const {
    const auto bytes = render::material::to_bytes(material);
    gpu::write_buffer(queue, uniform_buffer.buffer(), 0, bytes);
}

Result<void> PbrMaterialGpu::ensure_bind_group(const gpu::Device& device, const gpu::Queue& queue,
                                               const gpu::BindGroupLayout& layout, const gpu::Sampler& sampler) {
    if (bind_group) return {};
    // The group alone keeps the defaults alive.
    std::array<gpu::TextureView, 4> defaults;
    const std::array<const DefaultTexture*, 4> kinds = {&kDefaultWhite, &kDefaultNormal, &kDefaultMetallicRoughness,
                                                        &kDefaultBlack};
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        // Unorm keeps the normal's 128 at 0.502; an sRGB format would decode it to about 0.216 and
        // tilt the normal.
        auto texture = create_texture_from_data(device, queue, kinds[i]->label, kinds[i]->texel, 1, 1,
                                                WGPUTextureFormat_RGBA8Unorm);
        QV_TRY(texture);
        defaults[i] = gpu::whole_view(texture->texture());
    }
    // Listed in binding order, which differs from kinds: metallic-roughness comes before normal,
    // and white serves both base colour and occlusion.
    const std::array<std::pair<const gpu::TextureView*, std::string_view>, 5> fallback = {{
        {&defaults[0], kDefaultWhite.label},
        {&defaults[2], kDefaultMetallicRoughness.label},
        {&defaults[1], kDefaultNormal.label},
        {&defaults[0], kDefaultWhite.label},
        {&defaults[3], kDefaultBlack.label},
    }};
    std::array<WGPUBindGroupEntry, 7> entries{};
    entries[0] = gpu::buffer_entry(0, uniform_buffer.buffer());
    std::array<std::string, 5> sources;
    for (std::size_t i = 0; i < kMaterialViewNames.size(); ++i) {
        const auto stored = views.find(kMaterialViewNames[i]);
        const bool has_view = stored != views.end();
        // View i goes to binding i + 1, between the uniform buffer at 0 and the sampler at 6.
        entries[i + 1] = gpu::view_entry(static_cast<std::uint32_t>(i + 1),
                                         has_view ? stored->second : *fallback[i].first);
        sources[i] = std::string(has_view ? kMaterialViewNames[i] : fallback[i].second);
    }
    entries[6] = gpu::sampler_entry(6, sampler);
    auto group = gpu::create_bind_group(device, "pbr_material_bind_group", layout, entries);
    QV_TRY(group);
    bind_group = std::move(*group);
    // Assigned together with the group, so a failed creation leaves the reported sources
    // unchanged.
    bound_sources_ = std::move(sources);
    return {};
}

}  // namespace qv::render::mesh_render
