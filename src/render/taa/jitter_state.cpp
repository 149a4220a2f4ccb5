#include "render/taa/jitter_state.hpp"

namespace qv::render::taa {

float radical_inverse(std::uint32_t index, std::uint32_t base) noexcept {
    if (base < 2) return 0.0f;
    // In double: the digits of a 32-bit index stay exact to well below a
    // float's resolution.
    double result = 0.0;
    double digit_weight = 1.0 / base;
    while (index > 0) {
        result += static_cast<double>(index % base) * digit_weight;
        index /= base;
        digit_weight /= base;
    }
    return static_cast<float>(result);
}

std::array<float, 2> halton_jitter(std::uint32_t frame_index, std::uint32_t sequence_length, float scale) noexcept {
    const std::uint32_t length = sequence_length == 0 ? 1 : sequence_length;
    const std::uint32_t i = frame_index % length + 1;
    return {(radical_inverse(i, 2) - 0.5f) * scale, (radical_inverse(i, 3) - 0.5f) * scale};
}

std::array<float, 2> JitterState::set_enabled(bool on) noexcept {
    enabled = on;
    offset = on ? halton_jitter(frame_index, sequence_length, scale) : std::array<float, 2>{0.0f, 0.0f};
    return offset;
}

}  // namespace qv::render::taa
