// The material side of the PBR mesh pipeline: one material's uniform
// buffer, up to five textures with their views, and its bind group (group 1
// of the PBR program), with 1 x 1 defaults standing in for missing
// textures; and sampled textures made from raw texel bytes.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/handles.hpp"
#include "render/material/pbr_material.hpp"
#include "gpu/resources/tracked.hpp"

namespace qv::render::mesh_render {

// A 2D texture of one level with the given texels (texture binding and copy
// destination): 1 byte per texel for R8Unorm, 2 for Rg8Unorm, 4 for every
// other format. Rows whose length is not a multiple of 256 bytes are
// uploaded through a zero-filled padded copy; texels missing at the end of
// `texels` stay zero.
Result<gpu::resources::TrackedTexture> create_texture_from_data(const gpu::Device& device, const gpu::Queue& queue,
                                                           std::string_view label,
                                                           std::span<const std::uint8_t> texels,
                                                           std::uint32_t width, std::uint32_t height,
                                                           WGPUTextureFormat format);

// The material's textures in binding order 1 to 5.
struct PbrTextures {
    std::optional<gpu::resources::TrackedTexture> base_color;
    std::optional<gpu::resources::TrackedTexture> metallic_roughness;
    std::optional<gpu::resources::TrackedTexture> normal;
    std::optional<gpu::resources::TrackedTexture> occlusion;
    std::optional<gpu::resources::TrackedTexture> emissive;
};

// The view names read for bindings 1 to 5, and the default each falls back to.
inline constexpr std::array<std::string_view, 5> kMaterialViewNames = {"base_color", "metallic_roughness",
                                                                         "normal", "occlusion", "emissive"};

// The side of the emissive (ground radiance) texture and its byte count.
inline constexpr std::uint32_t kEmissiveTextureSize = 512;
inline constexpr std::size_t kEmissiveTextureBytes = std::size_t{kEmissiveTextureSize} * kEmissiveTextureSize * 4;

class PbrMaterialGpu {
public:
    PbrMaterialGpu(render::material::PbrMaterial record, gpu::resources::TrackedBuffer uniform_buffer)
        : material(record), uniform_buffer(std::move(uniform_buffer)) {}

    // "pbr_emissive" (512 x 512 Rgba8UnormSrgb) from exactly
    // kEmissiveTextureBytes bytes, stored under "emissive", and the emissive
    // flag set in the CPU record. Neither the uniform buffer nor an existing
    // bind group changes: owners write the record and rebuild the group.
    Result<void> set_emissive_texture(const gpu::Device& device, const gpu::Queue& queue,
                                      std::span<const std::uint8_t> texels);
    // "pbr_occlusion" (R8Unorm, one byte per texel) from exactly width x
    // height bytes, stored under "occlusion", and the occlusion flag set in
    // the CPU record; like the emissive texture, owners write the record and
    // rebuild the group.
    Result<void> set_occlusion_texture(const gpu::Device& device, const gpu::Queue& queue,
                                       std::span<const std::uint8_t> texels, std::uint32_t width,
                                       std::uint32_t height);
    // Writes the CPU record to the uniform buffer.
    void update_uniforms(const gpu::Queue& queue) const;

    // Makes "pbr_material_bind_group" unless it exists: the uniform buffer,
    // the stored views or the defaults (white, default_mr, default_normal,
    // white, default_black), and the sampler.
    Result<void> ensure_bind_group(const gpu::Device& device, const gpu::Queue& queue,
                                   const gpu::BindGroupLayout& layout, const gpu::Sampler& sampler);

    // What a binding of the group holds (1 to 5): a stored view's name, or
    // the label of the default texture bound in its place.
    const std::array<std::string, 5>& bound_sources() const noexcept { return bound_sources_; }

    render::material::PbrMaterial material;
    gpu::resources::TrackedBuffer uniform_buffer;
    PbrTextures textures;
    std::map<std::string, gpu::TextureView, std::less<>> views;
    gpu::BindGroup bind_group;  // empty until made

private:
    std::array<std::string, 5> bound_sources_;
};

}  // namespace qv::render::mesh_render
