/*
 * Adds repeatable noise to an occlusion image and reduces three images of the grid to a few
 * numbers. The noise depends on nothing but pixel position and technique, so equal input gives
 * equal output from run to run. The measures take brightness from the resolved image and compare
 * the gradient energy of the raw and blurred ones.
 */
#include "viewer/capture/ao_grid_measures.hpp"

#include <algorithm>

#include "viewer/capture/image_metrics.hpp"

namespace qv::viewer::capture {

namespace {

constexpr float kFlatGradientEnergy = 0.000001f;

}  // namespace

std::int32_t ao_grid_noise_offset(std::uint32_t x, std::uint32_t y, std::uint32_t technique) noexcept {
    // Unsigned arithmetic makes the overflow wrap, where signed overflow would be undefined. For
    // x, y and technique all 0, v is 1013904223, its top byte 60, 60 % 25 is 10, and the offset is
    // -2.
    const std::uint32_t v = ((x * 73856093u) ^ (y * 19349663u) ^ technique) * 1664525u + 1013904223u;
    const auto s = static_cast<std::int8_t>(static_cast<std::uint8_t>(v >> 24));
    return static_cast<std::int32_t>(s) % 25 - 12;
}

void add_ao_grid_noise(std::span<std::uint8_t> image, std::uint32_t width, std::uint32_t height,
                       std::uint32_t technique) noexcept {
    // Zero width is ruled out before it is used as a divisor. Dividing the size, rather than
    // multiplying width, height and 4, leaves no product to overflow.
    if (width == 0 || height == 0 || image.size() / 4 / width < height) return;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::int32_t n = ao_grid_noise_offset(x, y, technique);
            std::uint8_t* p = image.data() + (std::size_t{y} * width + x) * 4;
            // The sum is formed in int and clamped before narrowing; a value of 5 with offset -12
            // becomes 0 instead of wrapping to 249.
            for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>(std::clamp<std::int32_t>(p[c] + n, 0, 255));
        }
    }
}

AoGridMeasures ao_grid_measures(std::span<const std::uint8_t> raw, std::span<const std::uint8_t> blurred,
                                std::span<const std::uint8_t> resolved, std::uint32_t width, std::uint32_t height) {
    // For a width of 200 the box is 20 wide and the centred one starts at 100 - 10 = 90.
    const std::uint32_t rw = width / 10, rh = height / 10;
    AoGridMeasures out;
    out.center_ao_mean =
        mean_luma_region(resolved, width, height, width / 2 - width / 20, height / 2 - height / 20, rw, rh);
    out.corner_ao_mean = mean_luma_region(resolved, width, height, 0, 0, rw, rh);
    const float e_raw = gradient_energy(raw, width, height);
    const float e_blur = gradient_energy(blurred, width, height);
    // A nearly flat raw image would make the ratio meaningless or divide by zero, so the reduction
    // stays 0. Energies of 0.04 raw and 0.01 blurred give 0.75; a blur that adds energy clamps to
    // 0.
    if (e_raw > kFlatGradientEnergy) out.blur_gradient_reduction = std::clamp(1.0f - e_blur / e_raw, 0.0f, 1.0f);
    return out;
}

// The integer division turns 1 to 3 samples into 0, which the minimum lifts to 1; 16 samples give
// 4.
std::uint32_t reported_ao_directions(std::uint32_t num_samples, std::uint32_t technique) noexcept {
    return technique == 1 ? std::max<std::uint32_t>(num_samples / 4, 1) : 0;
}

}  // namespace qv::viewer::capture
