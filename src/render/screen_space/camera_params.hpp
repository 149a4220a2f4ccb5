// The camera block every screen-space chain reads, a byte image of the
// WGSL struct: matrices column by column, view space looking down -z.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "foundation/math/matrix.hpp"

namespace qv::render::screen_space {

using foundation::math::Mat4;  // column-major: [column * 4 + row]

inline constexpr Mat4 kIdentity4 = Mat4::identity();

struct CameraParams {
    Mat4 view_matrix = kIdentity4;
    Mat4 inv_view_matrix = kIdentity4;
    Mat4 proj_matrix = kIdentity4;
    Mat4 inv_proj_matrix = kIdentity4;
    Mat4 prev_view_proj_matrix = kIdentity4;
    std::array<float, 3> camera_pos = {0, 0, 0};
    std::uint32_t frame_index = 0;
    // Sub-pixel jitter in pixels, within [-0.5, 0.5].
    std::array<float, 2> jitter_offset = {0, 0};
    std::array<float, 2> pad_jitter = {0, 0};

    bool operator==(const CameraParams&) const = default;
};
static_assert(sizeof(CameraParams) == 352);
static_assert(offsetof(CameraParams, prev_view_proj_matrix) == 256 && offsetof(CameraParams, camera_pos) == 320);

}  // namespace qv::render::screen_space
