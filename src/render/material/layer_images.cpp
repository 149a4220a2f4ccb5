/*
 * Plans the albedo array of a material set and makes the mip levels to upload. plan_material_array
 * resolves each layer to a decoded image or a flat colour; the first image that loads sets the
 * size of the whole array, and later ones are resampled to it. for_each_material_level then
 * consumes one planned layer and passes its levels to a visitor, largest first. A failed image
 * load is logged and leaves the layer flat, so planning returns no error.
 */
#include "render/material/layer_images.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "formats/image/image_file.hpp"
#include "formats/image/lanczos.hpp"
#include "foundation/memory/budget.hpp"
#include "foundation/util/log.hpp"

namespace qv::render::material {

namespace {

std::string size_text(std::uint32_t width, std::uint32_t height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

// NaN needs its own test because std::clamp passes it through, and converting NaN to an integer is
// undefined.
std::uint8_t unit_to_byte(float c) {
    // NaN clamps to 0, as a saturating float-to-byte cast would.
    const float clamped = std::isnan(c) ? 0.0f : std::clamp(c, 0.0f, 1.0f);
    // Rounds to nearest with halves going up: 0.5 gives 127.5 and so 128.
    return static_cast<std::uint8_t>(std::round(255.0f * clamped));
}

struct LayerImage {
    std::uint32_t source_width = 0;
    std::uint32_t source_height = 0;
    formats::image::RgbaImage pixels;  // at the array's size
};

// Decodes the layer's file straight into the array's size: `size` when the
// array is already sized, else the file's own size clamped to the largest
// side. Rows are resampled as they are decoded, so a large source never
// exists whole, nor does any copy of it.
Result<LayerImage> load_layer_image(const std::string& path,
                                    std::optional<std::pair<std::uint32_t, std::uint32_t>> size) {
    auto rows = formats::image::open_image_rows(path);
    QV_TRY(rows);
    LayerImage out;
    out.source_width = (*rows)->width();
    out.source_height = (*rows)->height();
    // Each side is clamped on its own, so a file with one side over the limit changes its aspect
    // ratio. The lower bound of 1 avoids asking for an empty image.
    const auto [width, height] =
        size.value_or(std::pair(std::max(std::min(out.source_width, kMaxMaterialDimension), 1u),
                                std::max(std::min(out.source_height, kMaxMaterialDimension), 1u)));
    auto pixels = formats::image::resize_lanczos3_rows(**rows, width, height);
    QV_TRY(pixels);
    out.pixels = std::move(*pixels);
    return out;
}

}  // namespace

// Counts levels down to 1x1, halving and rounding down with a floor of 1: 5x3, 2x1, 1x1 makes 3.
// The byte estimate and for_each_material_level halve the same way and must stay in step.
std::uint32_t material_mip_count(std::uint32_t width, std::uint32_t height) {
    std::uint32_t count = 1;
    while (width >= 2 || height >= 2) {
        width = std::max(width / 2, 1u);
        height = std::max(height / 2, 1u);
        ++count;
    }
    return count;
}

// Spreads the layers evenly over 0 to 1: three layers give 0, 0.5, 1 and an unused 0. A single
// layer returns early, which also avoids dividing by zero.
std::array<float, 4> material_layer_centers(std::uint32_t count) {
    std::array<float, 4> centers{0, 0, 0, 0};
    if (count <= 1) return centers;
    for (std::uint32_t j = 0; j < std::min(count, kMaxMaterialLayers); ++j)
        centers[j] = static_cast<float>(j) / static_cast<float>(count - 1);
    return centers;
}

std::array<std::uint8_t, 4> flat_texel(const PbrMaterial& material) {
    return {unit_to_byte(material.base_color[0]), unit_to_byte(material.base_color[1]),
            unit_to_byte(material.base_color[2]), 255};
}

MaterialArrayPlan plan_material_array(const MaterialSet& set) {
    MaterialArrayPlan plan;
    // Materials past the limit are left out, together with their texture paths.
    plan.layer_count = static_cast<std::uint32_t>(std::min<std::size_t>(set.material_count(), kMaxMaterialLayers));
    plan.layer_centers = material_layer_centers(plan.layer_count);
    bool sized = false;
    for (std::uint32_t i = 0; i < plan.layer_count; ++i) {
        MaterialLayerSource layer;
        // Set even when the layer has a path, because it is the fallback if the image fails to
        // load.
        layer.flat = flat_texel(set.materials()[i]);
        // The two arms differ in type, so the result is a temporary that the const reference keeps
        // alive. A layer past the end of the path list counts as having no image.
        const auto& path = i < set.texture_paths().size() ? set.texture_paths()[i] : std::nullopt;
        if (path) {
            // If the first image to load is 1024x512 and within the limit, a later 2048x2048 file
            // is decoded to 1024x512. A file that fails leaves the size open for the next one.
            auto image = load_layer_image(*path, sized ? std::optional(std::pair(plan.width, plan.height)) : std::nullopt);
            if (!image) {
                foundation::util::log::record(foundation::util::log::Level::Warn, kMaterialLogTarget, [&] {
                    return "Failed to load terrain material texture '" + *path + "': " + image.error().message();
                });
            } else {
                if (!sized) {
                    sized = true;
                    plan.source_width = image->source_width;
                    plan.source_height = image->source_height;
                    plan.width = image->pixels.width;
                    plan.height = image->pixels.height;
                }
                layer.image = std::move(image->pixels);
            }
        }
        plan.layers.push_back(std::move(layer));
    }

    // The source size is that of the image that sized the array; later images are not considered
    // here.
    if (plan.source_width > kMaxMaterialDimension || plan.source_height > kMaxMaterialDimension) {
        foundation::util::log::record(foundation::util::log::Level::Warn, kMaterialLogTarget, [&] {
            return "Material textures exceed memory budget: " + size_text(plan.source_width, plan.source_height) +
                   " -> " + size_text(plan.width, plan.height) + " (max dim: " +
                   std::to_string(kMaxMaterialDimension) + ", tier " + std::string(kMaterialTierName) + ")";
        });
    }
    plan.mip_count = material_mip_count(plan.width, plan.height);
    std::uint32_t w = plan.width;
    std::uint32_t h = plan.height;
    for (std::uint32_t level = 0; level < plan.mip_count; ++level) {
        // The cast comes first so the product is computed in 64 bits: 16384x16384 with four layers
        // is 2^32 bytes, one more than 32 bits can hold.
        plan.byte_estimate += std::uint64_t{w} * h * 4 * plan.layer_count;
        w = std::max(w / 2, 1u);
        h = std::max(h / 2, 1u);
    }
    foundation::memory::MemoryUsageReport report;
    report.material_textures = plan.byte_estimate;
    report.log_summary("Materials::" + std::string(kMaterialTierName));
    if (plan.width != plan.source_width || plan.height != plan.source_height) {
        foundation::util::log::record(foundation::util::log::Level::Info, kMaterialLogTarget, [&] {
            return "Material textures resolved to " + size_text(plan.width, plan.height) + " (tier " +
                   std::string(kMaterialTierName) + ") from " + size_text(plan.source_width, plan.source_height);
        });
    }
    return plan;
}

// Compares whole texels only; an image with no pixels counts as one colour.
bool holds_one_colour(const formats::image::RgbaImage& pixels, std::array<std::uint8_t, 4> colour) {
    for (std::size_t p = 0; p + 4 <= pixels.pixels.size(); p += 4)
        if (!std::equal(colour.begin(), colour.end(), pixels.pixels.begin() + static_cast<std::ptrdiff_t>(p))) return false;
    return true;
}

void for_each_material_level(MaterialLayerSource layer, std::uint32_t width, std::uint32_t height,
                             std::uint32_t mip_count,
                             const std::function<void(std::uint32_t level, const formats::image::RgbaImage& pixels)>& visit) {
    // Read once up front, because the image is reset after level 0 and a later test would take the
    // layer for a flat one.
    const bool flat = !layer.image;
    formats::image::RgbaImage current;
    for (std::uint32_t level = 0; level < mip_count; ++level) {
        if (flat) {
            current.width = width;
            current.height = height;
            current.pixels.resize(current.byte_size());
            for (std::size_t p = 0; p < current.pixels.size(); p += 4)
                std::copy(layer.flat.begin(), layer.flat.end(), current.pixels.begin() + static_cast<std::ptrdiff_t>(p));
        } else if (level == 0) {
            // An image already at the array's size is moved, not resampled. Otherwise the reset
            // below frees the source before the smaller levels are made.
            current = layer.image->width == width && layer.image->height == height
                          ? std::move(*layer.image)
                          : formats::image::resize_lanczos3(*layer.image, width, height);
            layer.image.reset();
        } else {
            // Each level is filtered from the one before it, so the levels have to be made in
            // order.
            current = formats::image::resize_lanczos3(current, width, height);
        }
        // The visitor sees a buffer that the next level overwrites, so it must copy whatever it
        // wants to keep.
        visit(level, current);
        width = std::max(width / 2, 1u);
        height = std::max(height / 2, 1u);
    }
}

}  // namespace qv::render::material
