// The 64-byte PBR material record: a terrain material layer, and the
// material uniform of the PBR mesh pipeline, whose WGSL struct matches it.
#pragma once

#include <array>
#include <cstdint>

namespace qv::render::material {

struct PbrMaterial {
    std::array<float, 4> base_color = {1.0f, 1.0f, 1.0f, 1.0f};  // linear RGBA
    float metallic = 0.0f;
    float roughness = 1.0f;  // perceptual
    float normal_scale = 1.0f;
    float occlusion_strength = 1.0f;
    std::array<float, 3> emissive = {0.0f, 0.0f, 0.0f};
    float alpha_cutoff = 0.5f;
    std::uint32_t texture_flags = 0;
    std::array<std::uint32_t, 3> padding = {0, 0, 0};
};
static_assert(sizeof(PbrMaterial) == 64);

// The record as stored: sixteen little-endian 32-bit words, floats as their
// raw IEEE-754 bits.
std::array<std::uint8_t, 64> to_bytes(const PbrMaterial& material);

}  // namespace qv::render::material
