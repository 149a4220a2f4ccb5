/*
 * Creates one texture per requested kind and keeps them in a map, with a bit mask of the kinds
 * present. The name and format of each texture come from its kind alone.
 */
#include "trace/aov/aov_frames.hpp"

#include <string>

#include "gpu/webgpu/textures.hpp"

namespace qv::trace::aov {

std::string_view aov_name(AovKind kind) noexcept {
    switch (kind) {
        case AovKind::Albedo: return "albedo";
        case AovKind::Normal: return "normal";
        case AovKind::Depth: return "depth";
        case AovKind::Direct: return "direct";
        case AovKind::Indirect: return "indirect";
        case AovKind::Emission: return "emission";
        case AovKind::Visibility: return "visibility";
    }
    return "";
}

WGPUTextureFormat aov_format(AovKind kind) noexcept {
    switch (kind) {
        case AovKind::Depth: return WGPUTextureFormat_R32Float;
        case AovKind::Visibility: return WGPUTextureFormat_RGBA8Unorm;
        default: return WGPUTextureFormat_RGBA16Float;
    }
}

Result<AovFrames> AovFrames::create(const gpu::Device& device, std::uint32_t width, std::uint32_t height,
                                    std::span<const AovKind> kinds) {
    AovFrames frames(width, height);
    for (AovKind kind : kinds) {
        // Checked before the kind is used as a shift count below. The test relies on Visibility
        // staying the last enumerator and the values having no gaps.
        if (static_cast<std::uint32_t>(kind) > static_cast<std::uint32_t>(AovKind::Visibility))
            return unexpected(Error::invalid_argument("unknown AOV kind " +
                                                      std::to_string(static_cast<std::uint32_t>(kind))));
        auto texture = gpu::resources::tracked_create_texture(
            device, gpu::texture_2d("AOV_" + std::string(aov_name(kind)), width, height, aov_format(kind),
                                    WGPUTextureUsage_CopySrc | WGPUTextureUsage_StorageBinding));
        // Returning here destroys the local set, and with it the textures already stored.
        if (!texture.ok()) return unexpected(texture.error());
        frames.textures_.insert_or_assign(kind, std::move(*texture));
        // Albedo and Depth together give 1 | 4 = 5; a repeated kind leaves the mask as it was.
        frames.mask_ |= 1u << static_cast<std::uint32_t>(kind);
    }
    return frames;
}

const gpu::resources::TrackedTexture* AovFrames::get_texture(AovKind kind) const {
    const auto found = textures_.find(kind);
    // The pointer refers to the map's own entry, so it must not be used after that entry is gone.
    return found == textures_.end() ? nullptr : &found->second;
}

}  // namespace qv::trace::aov
