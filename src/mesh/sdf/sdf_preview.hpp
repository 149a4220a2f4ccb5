// A CPU preview of an SDF scene: one sphere-traced ray per pixel, each pixel
// coloured by the material of the surface its ray reaches, or by the sky.
// No lighting: the image shows silhouettes and material assignment.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "foundation/core/error.hpp"
#include "mesh/sdf/sdf_scene.hpp"

namespace qv::mesh::sdf {

struct PreviewCamera {
    Vec3 origin{0.0f, 0.0f, 5.0f};
    Vec3 target{0.0f, 0.0f, 0.0f};
    Vec3 up{0.0f, 1.0f, 0.0f};
    float fov_degrees = 45.0f;  // vertical
};

// The camera's unit axes. A degenerate camera still gets a usable frame:
// origin on the target looks down -z, an up along the view gives right +x.
struct PreviewBasis {
    Vec3 forward;
    Vec3 right;
    Vec3 up;
};
PreviewBasis preview_basis(const PreviewCamera& camera) noexcept;

inline constexpr std::string_view kPreviewSizeMessage = "image dimensions must be positive";
// The largest image a preview makes: 16384 x 16384 pixels, 1 GiB of RGBA.
inline constexpr std::uint64_t kMaxPreviewPixels = std::uint64_t{1} << 28;

// A zero width or height is refused with kPreviewSizeMessage, an image of
// more than kMaxPreviewPixels with a message naming its size (both
// InvalidArgument), before anything is reserved.
Result<void> check_preview_size(std::uint32_t width, std::uint32_t height);

// width x height RGBA bytes, top row first, alpha 255. A scene without nodes
// or without primitives is all sky.
Result<std::vector<std::uint8_t>> render_sdf_preview(const SdfScene& scene, const PreviewCamera& camera,
                                                     std::uint32_t width, std::uint32_t height);

}  // namespace qv::mesh::sdf
