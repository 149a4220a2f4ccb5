// Sub-pixel camera jitter for temporal anti-aliasing: offsets in pixels from
// the Halton (2, 3) sequence, one per frame, repeating after the sequence
// length.
#pragma once

#include <array>
#include <cstdint>

namespace qv::render::taa {

// The digits of `index` in `base` mirrored behind the point:
// radical_inverse(1, 2) = 0.5, radical_inverse(2, 3) = 2/3. Bases below 2
// give 0.
float radical_inverse(std::uint32_t index, std::uint32_t base) noexcept;

// The offset of `frame_index` (pixels, each axis in [-scale/2, scale/2)):
// Halton point i = frame_index mod length + 1, centred on the pixel. A
// length of 0 counts as 1.
std::array<float, 2> halton_jitter(std::uint32_t frame_index, std::uint32_t sequence_length, float scale) noexcept;

struct JitterState {
    std::uint32_t frame_index = 0;
    std::uint32_t sequence_length = 8;
    float scale = 1.0f;
    std::array<float, 2> offset{0.0f, 0.0f};
    bool enabled = false;

    // Sets the flag and recomputes the offset: the Halton offset of the
    // current frame when enabled, none when disabled. Returns the offset.
    std::array<float, 2> set_enabled(bool on) noexcept;
};

}  // namespace qv::render::taa
