/*
 * Serialises a material by gathering its fields into sixteen words in declaration order, then
 * writing each word lowest byte first, so the result does not depend on the host's byte order.
 */
#include "render/material/pbr_material.hpp"

#include <bit>

namespace qv::render::material {

namespace {

// 1.0f has the bits 0x3F800000 and is written as 00 00 80 3F.
void put_word(std::uint8_t* out, std::uint32_t word) {
    for (int b = 0; b < 4; ++b) out[b] = static_cast<std::uint8_t>(word >> (8 * b));
}

}  // namespace

std::array<std::uint8_t, 64> to_bytes(const PbrMaterial& material) {
    std::array<std::uint32_t, 16> words{};
    auto f = [](float v) { return std::bit_cast<std::uint32_t>(v); };
    for (int i = 0; i < 4; ++i) words[i] = f(material.base_color[i]);
    words[4] = f(material.metallic);
    words[5] = f(material.roughness);
    words[6] = f(material.normal_scale);
    words[7] = f(material.occlusion_strength);
    for (int i = 0; i < 3; ++i) words[8 + i] = f(material.emissive[i]);
    words[11] = f(material.alpha_cutoff);
    words[12] = material.texture_flags;
    // Padding is written too, so records that differ only there give different bytes.
    for (int i = 0; i < 3; ++i) words[13 + i] = material.padding[i];
    std::array<std::uint8_t, 64> bytes{};
    for (int i = 0; i < 16; ++i) put_word(bytes.data() + 4 * i, words[i]);
    return bytes;
}

}  // namespace qv::render::material
