// The arithmetic of the two compute passes that derive lighting terms from
// the height field alone (horizon-based ambient occlusion and sun
// visibility): their output size for a render, their workgroups and the sun
// visibility's mode word. The renderer's passes and the viewer's own run of
// the same kernels size their work by it.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace qv::terrain::heightfield_dispatch {

// The pass's output size: the base size times the resolution scale held to
// [0.1, 1] (NaN gives 1 x 1), each side truncated and at least 1.
struct HeightfieldPassSize {
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    float scale = 1.0f;
};
HeightfieldPassSize heightfield_pass_size(std::uint32_t base_width, std::uint32_t base_height, float resolution_scale);
// ceil(width / 8) x ceil(height / 8) x 1.
std::array<std::uint32_t, 3> heightfield_workgroups(std::uint32_t width, std::uint32_t height) noexcept;
// "hard" in any letter case.
bool sun_visibility_hard_mode(std::string_view mode) noexcept;

}  // namespace qv::terrain::heightfield_dispatch
