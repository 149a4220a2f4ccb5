/*
 * Uploads the albedo layers of a material set as one texture array and bundles it with its view,
 * sampler and layer data. The plan comes first and fixes the size, mip count and layer sources;
 * then the texture is created, each layer's levels are made on the CPU and written through the
 * queue, and the view and sampler follow. The shared form goes through the cell held by the set,
 * while own_gpu_material_set runs the same build and leaves that cell alone.
 */
#include "render/material/gpu/gpu_material_set.hpp"

#include <algorithm>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "gpu/context/environment.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/samplers.hpp"
#include "gpu/webgpu/textures.hpp"
#include "render/material/layer_images.hpp"
#include "gpu/readback/texture_readback.hpp"

namespace qv::render::material {

namespace {

constexpr std::string_view kArrayLabel = "terrain.materials.albedo";
constexpr std::string_view kViewLabel = "terrain.materials.albedo.view";
constexpr std::string_view kSamplerLabel = "terrain.materials.albedo.sampler";

// Writes one mip level of one layer, its rows padded to 256 bytes.
void write_level(const gpu::Queue& queue, const gpu::resources::TrackedTexture& texture, std::uint32_t layer,
                 std::uint32_t level, const formats::image::RgbaImage& pixels) {
    // Four bytes per texel: a row of 100 texels is 400 bytes and is padded to 512, while a row of
    // 64 is already 256 and is uploaded without a copy.
    const std::uint32_t row_bytes = pixels.width * 4;
    const std::uint32_t padded = gpu::readback::align_copy_bpr(row_bytes);
    // Declared outside the branch because bytes may view it until the write below.
    std::vector<std::uint8_t> padded_rows;
    std::span<const std::uint8_t> bytes = pixels.pixels;
    if (padded != row_bytes) {
        padded_rows.assign(std::size_t{padded} * pixels.height, 0);
        for (std::uint32_t y = 0; y < pixels.height; ++y)
            std::memcpy(padded_rows.data() + std::size_t{y} * padded, bytes.data() + std::size_t{y} * row_bytes,
                        row_bytes);
        bytes = padded_rows;
    }
    // The z origin selects the array layer, and the depth of 1 keeps the write to that layer.
    gpu::write_texture(queue, {.texture = texture.texture(), .mip_level = level, .z = layer}, bytes,
                       {.bytes_per_row = padded, .rows_per_image = pixels.height}, {pixels.width, pixels.height, 1});
}

Result<std::shared_ptr<const GpuMaterialSet>> build_gpu_material_set(const MaterialSet& set,
                                                                           const gpu::Device& device,
                                                                           const gpu::Queue& queue) {
    // Image files are read here, before any GPU object exists. The plan is not const because its
    // layers are moved out one by one below.
    MaterialArrayPlan plan = plan_material_array(set);

    gpu::TextureSpec spec = gpu::texture_2d_array(std::string(kArrayLabel), plan.width, plan.height,
                                                  plan.layer_count, WGPUTextureFormat_RGBA8UnormSrgb,
                                                  WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst);
    // The same count drives for_each_material_level, so each level declared here is also written.
    spec.mip_levels = plan.mip_count;
    // The creator's error is the build's error as it comes: its kind (a
    // refused booking or a device refusal) is what callers tell apart.
    auto texture = gpu::resources::tracked_create_texture(device, spec);
    QV_TRY(texture);
    bool every_layer_flat = true;
    for (std::uint32_t layer = 0; layer < plan.layer_count; ++layer) {
        // Takes the first texel of level 0, which is visited first, and is what the layer's levels
        // are compared with. Layers may differ from each other and still count as flat.
        std::array<std::uint8_t, 4> colour{};
        // The layer is moved in, so its pixels are freed before the next layer is processed;
        // plan.layers[layer] must not be read afterwards.
        for_each_material_level(std::move(plan.layers[layer]), plan.width, plan.height, plan.mip_count,
                                [&](std::uint32_t level, const formats::image::RgbaImage& pixels) {
                                    write_level(queue, *texture, layer, level, pixels);
                                    if (level == 0 && pixels.pixels.size() >= 4)
                                        std::copy_n(pixels.pixels.begin(), 4, colour.begin());
                                    // Smaller levels are checked too, since the flag promises one
                                    // colour at every level. After the first mismatch the && skips
                                    // the scan for all that remains.
                                    every_layer_flat = every_layer_flat && holds_one_colour(pixels, colour);
                                });
    }

    gpu::TextureViewSpec view_spec = gpu::view_2d_array(std::string(kViewLabel), 0, plan.layer_count);
    view_spec.format = WGPUTextureFormat_RGBA8UnormSrgb;
    auto view = texture->create_view(view_spec);
    QV_TRY(view);
    auto sampler = gpu::create_sampler(device, material_sampler_spec(gpu::context::deterministic_mode()));
    QV_TRY(sampler);

    // Reached only once the texture, view and sampler all exist, so a half-built set is never
    // handed out.
    return std::make_shared<const GpuMaterialSet>(GpuMaterialSet{std::move(*texture), std::move(*view),
                                                                 std::move(*sampler), plan.layer_centers,
                                                                 plan.layer_count, every_layer_flat});
}

}  // namespace

gpu::SamplerSpec material_sampler_spec(bool deterministic) {
    gpu::SamplerSpec spec = gpu::sampler_with(std::string(kSamplerLabel),
                                              deterministic ? WGPUFilterMode_Nearest : WGPUFilterMode_Linear,
                                              WGPUAddressMode_Repeat);
    // WebGPU accepts anisotropy above 1 only with linear filters, so this value and the filter
    // choice must change together.
    spec.max_anisotropy = deterministic ? 1 : 16;
    return spec;
}

Result<std::shared_ptr<const GpuMaterialSet>> gpu_material_set(const MaterialSet& set,
                                                                     const gpu::Device& device,
                                                                     const gpu::Queue& queue) {
    return set.gpu_cell().get_or_build([&] { return build_gpu_material_set(set, device, queue); });
}

Result<std::shared_ptr<const GpuMaterialSet>> own_gpu_material_set(const MaterialSet& set,
                                                                   const gpu::Device& device,
                                                                   const gpu::Queue& queue) {
    return build_gpu_material_set(set, device, queue);
}

}  // namespace qv::render::material
