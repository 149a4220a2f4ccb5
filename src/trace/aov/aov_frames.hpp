// The textures a path-traced render writes its arbitrary output variables
// into: one storage texture per kind, all of the render's size.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string_view>

#include "foundation/core/error.hpp"
#include "gpu/resources/tracked.hpp"
#include "gpu/webgpu/handles.hpp"

namespace qv::trace::aov {

enum class AovKind : std::uint8_t {
    Albedo = 0,
    Normal = 1,
    Depth = 2,
    Direct = 3,
    Indirect = 4,
    Emission = 5,
    Visibility = 6,
};

inline constexpr AovKind kAllAovKinds[] = {AovKind::Albedo,   AovKind::Normal,   AovKind::Depth,
                                           AovKind::Direct,   AovKind::Indirect, AovKind::Emission,
                                           AovKind::Visibility};

// "albedo", "normal", "depth", "direct", "indirect", "emission", "visibility".
std::string_view aov_name(AovKind kind) noexcept;
// R32Float for depth, Rgba8Unorm for visibility, Rgba16Float otherwise; the
// kernels declare the same storage formats.
WGPUTextureFormat aov_format(AovKind kind) noexcept;

class AovFrames {
public:
    // One texture per listed kind, in list order, labelled "AOV_" and the
    // kind's name, usable as a storage binding and a copy source; a kind
    // listed again replaces (and releases) its earlier texture. A value
    // outside the seven kinds is an InvalidArgument error. The first
    // creation that fails is returned, with the textures made so far released.
    static Result<AovFrames> create(const gpu::Device& device, std::uint32_t width, std::uint32_t height,
                                    std::span<const AovKind> kinds);

    // The texture of the kind, or none when the set has none.
    const gpu::resources::TrackedTexture* get_texture(AovKind kind) const;

    // Bit k set for every kind of value k with a texture.
    std::uint32_t mask() const noexcept { return mask_; }
    std::uint32_t width() const noexcept { return width_; }
    std::uint32_t height() const noexcept { return height_; }

private:
    AovFrames(std::uint32_t width, std::uint32_t height) : width_(width), height_(height) {}

    std::map<AovKind, gpu::resources::TrackedTexture> textures_;
    std::uint32_t mask_ = 0;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
};

}  // namespace qv::trace::aov
