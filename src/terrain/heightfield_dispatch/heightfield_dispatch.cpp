#include "terrain/heightfield_dispatch/heightfield_dispatch.hpp"

#include <algorithm>
#include <cmath>

namespace qv::terrain::heightfield_dispatch {

namespace {

// base x scale as an unsigned 32-bit count: negative and NaN give 0, values
// beyond the range saturate; then at least 1.
std::uint32_t scaled_side(std::uint32_t base, float scale) {
    const float value = static_cast<float>(base) * scale;
    std::uint32_t side = 0;
    if (!(value > 0.0f)) {
        side = 0;
    } else if (value >= 4294967040.0f) {
        side = 4294967295u;
    } else {
        side = static_cast<std::uint32_t>(value);
    }
    return side < 1 ? 1 : side;
}

}  // namespace

HeightfieldPassSize heightfield_pass_size(std::uint32_t base_width, std::uint32_t base_height, float resolution_scale) {
    HeightfieldPassSize out;
    if (std::isnan(resolution_scale)) {
        out.scale = resolution_scale;
        return out;  // 1 x 1
    }
    out.scale = std::clamp(resolution_scale, 0.1f, 1.0f);
    out.width = scaled_side(base_width, out.scale);
    out.height = scaled_side(base_height, out.scale);
    return out;
}

std::array<std::uint32_t, 3> heightfield_workgroups(std::uint32_t width, std::uint32_t height) noexcept {
    return {static_cast<std::uint32_t>((std::uint64_t{width} + 7) / 8),
            static_cast<std::uint32_t>((std::uint64_t{height} + 7) / 8), 1};
}

bool sun_visibility_hard_mode(std::string_view mode) noexcept {
    if (mode.size() != 4) return false;
    const char* word = "hard";
    for (std::size_t i = 0; i < 4; ++i) {
        char c = mode[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != word[i]) return false;
    }
    return true;
}

}  // namespace qv::terrain::heightfield_dispatch
