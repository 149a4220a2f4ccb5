// The CPU half of a material set's texture array: which layer images load,
// the array's size and mip count, and each layer's pixels level by level.
// The GPU upload (src/render/material/gpu) turns this into the texture itself.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "formats/image/rgba_image.hpp"
#include "render/material/material_set.hpp"

namespace qv::render::material {

inline constexpr std::uint32_t kMaxMaterialLayers = 4;
// Largest side of the array: the "Ultra" texture quality tier.
inline constexpr std::uint32_t kMaxMaterialDimension = 4096;
inline constexpr std::uint32_t kFallbackMaterialSize = 512;
inline constexpr std::string_view kMaterialTierName = "Ultra";
inline constexpr std::string_view kMaterialLogTarget = "quarvex::terrain::materials";

// One array layer's source: its image, already resampled to the array size,
// or (when the layer has none, or it failed to load) one flat texel.
struct MaterialLayerSource {
    std::optional<formats::image::RgbaImage> image;
    std::array<std::uint8_t, 4> flat{0, 0, 0, 255};
};

struct MaterialArrayPlan {
    std::uint32_t source_width = kFallbackMaterialSize;   // of the first layer that loaded
    std::uint32_t source_height = kFallbackMaterialSize;
    std::uint32_t width = kFallbackMaterialSize;
    std::uint32_t height = kFallbackMaterialSize;
    std::uint32_t mip_count = 1;
    std::uint32_t layer_count = 1;
    std::array<float, 4> layer_centers{0, 0, 0, 0};
    std::uint64_t byte_estimate = 0;  // every level of every layer
    std::vector<MaterialLayerSource> layers;
};

// Loads the layer images of the set's first four layers and settles the
// array's size, logging what the upload reports: each image that fails to
// load ("Failed to load terrain material texture '<path>': <reason>", a
// warning; the layer then gets its flat colour), a source larger than 4096
// on a side, the memory summary and a changed size. An image larger than
// 16384 on a side is refused from its header, like one that fails to
// decode, and so is anything but a regular file in its place. Each image is
// resampled to the array size row by row while it is decoded, so no source
// image is ever held whole.
MaterialArrayPlan plan_material_array(const MaterialSet& set);

// floor(log2(max(width, height))) + 1.
std::uint32_t material_mip_count(std::uint32_t width, std::uint32_t height);
// 0 for one layer, else j / (count - 1) for the first `count` entries.
std::array<float, 4> material_layer_centers(std::uint32_t count);
// The base colour as a texel: round(255 * clamp(c, 0, 1)) per channel,
// halves away from zero, alpha 255 (the base colour's alpha is not used).
std::array<std::uint8_t, 4> flat_texel(const PbrMaterial& material);

// Whether every texel of `pixels` is `colour` (all four bytes).
bool holds_one_colour(const formats::image::RgbaImage& pixels, std::array<std::uint8_t, 4> colour);

// Hands the layer's pixels to `visit` one mip level at a time, level 0
// first: each level halves the previous one (Lanczos-3), or repeats the flat
// texel. Only the current and the previous level are held.
void for_each_material_level(MaterialLayerSource layer, std::uint32_t width, std::uint32_t height,
                             std::uint32_t mip_count,
                             const std::function<void(std::uint32_t level, const formats::image::RgbaImage& pixels)>& visit);

}  // namespace qv::render::material
