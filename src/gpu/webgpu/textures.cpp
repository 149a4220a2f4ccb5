/*
 * Builds texture and view descriptions, checks them on the CPU and turns them into WebGPU objects.
 * The shape helpers fill a TextureSpec, which create_texture validates before it fills the
 * device's descriptor. Views take the opposite direction: create_view asks the finished texture
 * for its real levels and layers, then resolves and checks a TextureViewSpec against them. The
 * functions keep no state of their own between calls, and a refused description comes back as an
 * error naming the object's label.
 */
#include "gpu/webgpu/textures.hpp"

#include <algorithm>
#include <bit>

#include "gpu/webgpu/checked.hpp"
#include "gpu/webgpu/wgpu_strings.hpp"

namespace qv::gpu {
namespace {

std::string refused(const std::string& label, const std::string& reason) {
    return object_name("texture", label) + " " + reason;
}

// Picks the view dimension when a spec leaves it undefined. The count is that of the layers
// viewed, not of the texture's layers: one layer of a six-layer texture gives a plain 2D view, all
// six give a 2D array. A cube is never inferred, so a cube view has to name its dimension.
WGPUTextureViewDimension natural_dimension(WGPUTextureDimension dimension, std::uint32_t layers) {
    switch (dimension) {
        case WGPUTextureDimension_1D: return WGPUTextureViewDimension_1D;
        case WGPUTextureDimension_3D: return WGPUTextureViewDimension_3D;
        default: return layers == 1 ? WGPUTextureViewDimension_2D : WGPUTextureViewDimension_2DArray;
    }
}

}  // namespace

// The initializers here and in the next three helpers are positional, so they depend on the field
// order of TextureSpec; the two trailing ones are mip_levels and samples.
TextureSpec texture_2d(std::string label, std::uint32_t width, std::uint32_t height, WGPUTextureFormat format,
                       WGPUTextureUsage usage) {
    return TextureSpec{std::move(label), {width, height, 1}, WGPUTextureDimension_2D, format, usage, 1, 1};
}

TextureSpec texture_2d_array(std::string label, std::uint32_t width, std::uint32_t height, std::uint32_t layers,
                             WGPUTextureFormat format, WGPUTextureUsage usage) {
    return TextureSpec{std::move(label), {width, height, layers}, WGPUTextureDimension_2D, format, usage, 1, 1};
}

// WebGPU has no cube texture dimension: a cube is a 2D texture with six layers, and only the view,
// as from view_cube, makes it a cube to a shader.
TextureSpec texture_cube(std::string label, std::uint32_t size, WGPUTextureFormat format, WGPUTextureUsage usage,
                         std::uint32_t mip_levels) {
    return TextureSpec{std::move(label), {size, size, 6}, WGPUTextureDimension_2D, format, usage, mip_levels, 1};
}

TextureSpec texture_3d(std::string label, std::uint32_t width, std::uint32_t height, std::uint32_t depth,
                       WGPUTextureFormat format, WGPUTextureUsage usage) {
    return TextureSpec{std::move(label), {width, height, depth}, WGPUTextureDimension_3D, format, usage, 1, 1};
}

// Each level halves the size, rounding down, until the largest side is 1, so the count is the bit
// width of that side: 256 gives 9 levels, and 300 also gives 9 (300, 150, 75, 37, 18, 9, 4, 2, 1).
// Layers of a 2D array do not shrink with the level and are left out; only a 3D depth counts. A
// zero size yields 1.
std::uint32_t full_mip_chain(const Extent3D& size, WGPUTextureDimension dimension) noexcept {
    std::uint32_t largest = size.width;
    if (dimension != WGPUTextureDimension_1D) largest = std::max(largest, size.height);
    if (dimension == WGPUTextureDimension_3D) largest = std::max(largest, size.depth_or_layers);
    return largest == 0 ? 1 : static_cast<std::uint32_t>(std::bit_width(largest));
}

// The checks run in order and the first failure is the one reported.
Result<void> validate_texture_spec(const TextureSpec& spec) {
    const Extent3D& size = spec.size;
    if (size.width == 0 || size.height == 0 || size.depth_or_layers == 0)
        return unexpected(Error::invalid_argument(
            refused(spec.label, "needs a non-zero size, got " + std::to_string(size.width) + "x" +
                                    std::to_string(size.height) + "x" + std::to_string(size.depth_or_layers))));
    if (spec.usage == WGPUTextureUsage_None)
        return unexpected(Error::invalid_argument(refused(spec.label, "needs at least one usage")));
    if (spec.format == WGPUTextureFormat_Undefined)
        return unexpected(Error::invalid_argument(refused(spec.label, "needs a format")));
    // A 64x16 2D texture has a chain of 7, so 1 to 7 levels pass while 0 and 8 are refused.
    const std::uint32_t chain = full_mip_chain(size, spec.dimension);
    if (spec.mip_levels == 0 || spec.mip_levels > chain)
        return unexpected(Error::invalid_argument(refused(
            spec.label, "may have 1 to " + std::to_string(chain) + " mip levels, not " + std::to_string(spec.mip_levels))));
    if (!is_valid_sample_count(spec.samples))
        return unexpected(Error::invalid_argument(
            refused(spec.label, "may have 1, 2, 4, 8 or 16 samples, not " + std::to_string(spec.samples))));
    // Beyond shape and level count, a multisampled texture must include render attachment usage
    // and must not include storage binding; other usages are left to the device.
    if (spec.samples > 1 &&
        (spec.dimension != WGPUTextureDimension_2D || spec.mip_levels != 1 || size.depth_or_layers != 1 ||
         (spec.usage & WGPUTextureUsage_RenderAttachment) == 0 || (spec.usage & WGPUTextureUsage_StorageBinding) != 0))
        return unexpected(Error::invalid_argument(refused(
            spec.label, "is multisampled, so it must be a single-level, single-layer 2D render target")));
    return {};
}

bool is_valid_sample_count(std::uint32_t samples) noexcept {
    return samples == 1 || samples == 2 || samples == 4 || samples == 8 || samples == 16;
}

bool draws_into_bindable_multisampled_textures(Backend backend) noexcept { return backend != Backend::Gl; }

Result<Texture> create_texture(const Device& device, const TextureSpec& spec) {
    QV_TRY(validate_texture_spec(spec));
    WGPUTextureDescriptor descriptor = WGPU_TEXTURE_DESCRIPTOR_INIT;
    // The label is a view into spec.label, not a copy, so spec has to stay alive until the device
    // call has returned.
    descriptor.label = to_wgpu_label(spec.label);
    descriptor.usage = spec.usage;
    descriptor.dimension = spec.dimension;
    descriptor.size = {spec.size.width, spec.size.height, spec.size.depth_or_layers};
    descriptor.format = spec.format;
    descriptor.mipLevelCount = spec.mip_levels;
    descriptor.sampleCount = spec.samples;
    // The lambda captures the descriptor by reference, so it may only run while this function is
    // still active.
    return create_checked(device, "texture", spec.label, [&] {
        return Texture(loaded_api().wgpuDeviceCreateTexture(device.get(), &descriptor));
    });
}

// Reads the properties back from the handle, which lets create_view work on a texture without the
// spec it was made from.
TextureFacts texture_facts(const Texture& texture) {
    const Api& a = loaded_api();
    const WGPUTexture raw = texture.get();
    return TextureFacts{{a.wgpuTextureGetWidth(raw), a.wgpuTextureGetHeight(raw), a.wgpuTextureGetDepthOrArrayLayers(raw)},
                        a.wgpuTextureGetDimension(raw),
                        a.wgpuTextureGetFormat(raw),
                        a.wgpuTextureGetUsage(raw),
                        a.wgpuTextureGetMipLevelCount(raw),
                        a.wgpuTextureGetSampleCount(raw)};
}

// Exactly one level of one layer, the shape a render attachment needs; layer 2 with mip 3 selects
// that single image of a cube or array.
TextureViewSpec view_2d(std::string label, std::uint32_t layer, std::uint32_t mip) {
    TextureViewSpec spec;
    spec.label = std::move(label);
    spec.dimension = WGPUTextureViewDimension_2D;
    spec.base_mip = mip;
    spec.mip_count = 1;
    spec.base_layer = layer;
    spec.layer_count = 1;
    return spec;
}

// The mip range keeps its defaults, so the view covers the whole chain.
TextureViewSpec view_2d_array(std::string label, std::uint32_t base_layer, std::uint32_t layer_count) {
    TextureViewSpec spec;
    spec.label = std::move(label);
    spec.dimension = WGPUTextureViewDimension_2DArray;
    spec.base_layer = base_layer;
    spec.layer_count = layer_count;
    return spec;
}

// The base layer stays 0, so on a texture with more than six layers this selects the first cube.
TextureViewSpec view_cube(std::string label, std::uint32_t mip_count) {
    TextureViewSpec spec;
    spec.label = std::move(label);
    spec.dimension = WGPUTextureViewDimension_Cube;
    spec.mip_count = mip_count;
    spec.layer_count = 6;
    return spec;
}

TextureView whole_view(const Texture& texture) {
    // A null descriptor asks WebGPU for its default view, so none of the range checks in
    // create_view apply.
    return TextureView(loaded_api().wgpuTextureCreateView(texture.get(), nullptr));
}

Result<TextureView> create_view(const Texture& texture, const TextureViewSpec& spec) {
    const TextureFacts facts = texture_facts(texture);
    const auto refuse = [&](const std::string& reason) {
        return unexpected(Error::invalid_argument(object_name("view", spec.label) + " " + reason));
    };
    // This check must come before the subtraction below, which would wrap around for a base past
    // the last level.
    if (spec.base_mip >= facts.mip_levels)
        return refuse("starts at mip level " + std::to_string(spec.base_mip) + " of a texture with " +
                      std::to_string(facts.mip_levels));
    // With 5 levels and base 2, "all remaining" resolves to 3. An explicit count is compared with
    // that remainder rather than added to the base, because a large count could overflow the sum
    // and slip through.
    const std::uint32_t mips = spec.mip_count == kAllRemaining ? facts.mip_levels - spec.base_mip : spec.mip_count;
    if (mips == 0 || mips > facts.mip_levels - spec.base_mip)
        return refuse("covers mip levels beyond the texture's " + std::to_string(facts.mip_levels));

    // A 3D texture's depth is not a layer range: its views cover layer 0.
    const std::uint32_t texture_layers = facts.dimension == WGPUTextureDimension_3D ? 1 : facts.size.depth_or_layers;
    // The same order as for the mip levels: the base first, so that the remainder is at least 1.
    if (spec.base_layer >= texture_layers)
        return refuse("starts at layer " + std::to_string(spec.base_layer) + " of a texture with " +
                      std::to_string(texture_layers));
    const std::uint32_t layers = spec.layer_count == kAllRemaining ? texture_layers - spec.base_layer : spec.layer_count;
    if (layers == 0 || layers > texture_layers - spec.base_layer)
        return refuse("covers layers beyond the texture's " + std::to_string(texture_layers));

    // Chosen from the resolved layer count, so kAllRemaining has already been replaced by a real
    // number here.
    const WGPUTextureViewDimension dimension = spec.dimension == WGPUTextureViewDimension_Undefined
                                                   ? natural_dimension(facts.dimension, layers)
                                                   : spec.dimension;
    if ((dimension == WGPUTextureViewDimension_2D || dimension == WGPUTextureViewDimension_1D) && layers != 1)
        return refuse("is a single-layer view but covers " + std::to_string(layers) + " layers");
    if (dimension == WGPUTextureViewDimension_Cube || dimension == WGPUTextureViewDimension_CubeArray) {
        if (facts.size.width != facts.size.height) return refuse("is a cube view of a texture whose layers are not square");
        // A cube takes exactly 6 layers and a cube array a multiple: 12 passes, 8 is refused. Zero
        // would divide evenly too, but was refused above.
        if (dimension == WGPUTextureViewDimension_Cube ? layers != 6 : layers % 6 != 0)
            return refuse("is a cube view but covers " + std::to_string(layers) + " layers");
    }

    WGPUTextureViewDescriptor descriptor = WGPU_TEXTURE_VIEW_DESCRIPTOR_INIT;
    descriptor.label = to_wgpu_label(spec.label);
    // An undefined format is passed on as it is and means the texture's own format, whereas the
    // dimension and both counts are already resolved.
    descriptor.format = spec.format;
    descriptor.dimension = dimension;
    descriptor.baseMipLevel = spec.base_mip;
    descriptor.mipLevelCount = mips;
    descriptor.baseArrayLayer = spec.base_layer;
    descriptor.arrayLayerCount = layers;
    descriptor.aspect = spec.aspect;
    return TextureView(loaded_api().wgpuTextureCreateView(texture.get(), &descriptor));
}

}  // namespace qv::gpu
