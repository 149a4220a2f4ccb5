/*
 * Computes independent image statistics, with no state kept between calls. The colour conversion
 * and the similarity index work on floats in single precision. The others read tight RGBA8 through
 * one luma helper and sum in double, so that large images do not lose small contributions. Inputs
 * with nothing to measure return a fixed value instead of dividing by zero.
 */
#include "viewer/capture/image_metrics.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

namespace qv::viewer::capture {

namespace {

// The result is on the 0 to 255 scale and ignores alpha; callers divide by 255 where they need 0
// to 1. There is no bounds check, so the image must hold the pixel.
double raw_luma(std::span<const std::uint8_t> image, std::size_t pixel) {
    const std::uint8_t* p = image.data() + pixel * 4;
    return 0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2];
}

// The straight line replaces the cube root near zero, where the root is too steep. The two meet at
// the threshold, both being about 0.2069 there. Negative inputs take the line too.
float lab_f(float t) { return t > 0.008856f ? std::cbrt(t) : (903.3f * t + 16.0f) / 116.0f; }

}  // namespace

// The components are taken as linear light, as no transfer curve is undone here. Dividing x and z
// by the white point makes (1, 1, 1) come out near L = 100, a = b = 0. L is clamped against
// rounding and out-of-range input; a and b are not.
Lab rgb_to_lab(float r, float g, float b) {
    const float x = (0.4124564f * r + 0.3575761f * g + 0.1804375f * b) / 0.95047f;
    const float y = 0.2126729f * r + 0.7151522f * g + 0.072175f * b;
    const float z = (0.0193339f * r + 0.119192f * g + 0.9503041f * b) / 1.08883f;
    const float fx = lab_f(x);
    const float fy = lab_f(y);
    const float fz = lab_f(z);
    return {std::clamp(116.0f * fy - 16.0f, 0.0f, 100.0f), 500.0f * (fx - fy), 200.0f * (fy - fz)};
}

// The whole input is one window, not an average over small sliding ones, so where in the image a
// difference lies has no influence beyond the pairing of samples. The constants suit values from 0
// to 1.
float compute_ssim(std::span<const float> x, std::span<const float> y) {
    constexpr float kC1 = 0.0001f;  // (0.01)^2
    constexpr float kC2 = 0.0009f;  // (0.03)^2
    // Inputs that cannot be compared give 1, the same value as identical ones; a caller that must
    // tell them apart has to check the sizes itself.
    if (x.size() != y.size() || x.empty()) return 1.0f;
    const float n = static_cast<float>(x.size());
    float sum_x = 0.0f;
    float sum_y = 0.0f;
    for (std::size_t i = 0; i < x.size(); ++i) {
        sum_x += x[i];
        sum_y += y[i];
    }
    const float mean_x = sum_x / n;
    const float mean_y = sum_y / n;
    float var_x = 0.0f;
    float var_y = 0.0f;
    float cov = 0.0f;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const float dx = x[i] - mean_x;
        const float dy = y[i] - mean_y;
        var_x += dx * dx;
        var_y += dy * dy;
        cov += dx * dy;
    }
    // A single sample would divide by n - 1 = 0; its sums are already 0 and are left so.
    if (x.size() > 1) {
        var_x /= n - 1.0f;
        var_y /= n - 1.0f;
        cov /= n - 1.0f;
    }
    const float denominator = (var_x + var_y + kC2) * (mean_x * mean_x + mean_y * mean_y + kC1);
    // Two all-black inputs end here: 0.0009 x 0.0001 = 9e-8 is below the float epsilon of about
    // 1.2e-7.
    if (std::fabs(denominator) < std::numeric_limits<float>::epsilon()) return 1.0f;
    // For flat inputs of 0.2 and 0.4 the variance factors cancel, leaving 0.1601 / 0.2001, about
    // 0.8.
    const float ssim = (2.0f * cov + kC2) * (2.0f * mean_x * mean_y + kC1) / denominator;
    return std::clamp(ssim, -1.0f, 1.0f);
}

float gradient_energy(std::span<const std::uint8_t> image, std::uint32_t width, std::uint32_t height) {
    if (width < 2 || height < 2) return 0.0f;
    double sum = 0.0;
    // The last row and column have no further neighbour to subtract, so they serve as neighbours
    // only, and the divisor is (width - 1) x (height - 1). A 2 x 2 image with a black left and a
    // white right column has one sample, of energy 1.
    for (std::size_t y = 0; y + 1 < height; ++y) {
        for (std::size_t x = 0; x + 1 < width; ++x) {
            const std::size_t at = y * width + x;
            const double l = raw_luma(image, at) / 255.0;
            const double gx = raw_luma(image, at + 1) / 255.0 - l;
            const double gy = raw_luma(image, at + width) / 255.0 - l;
            sum += gx * gx + gy * gy;
        }
    }
    return static_cast<float>(sum / (static_cast<double>(width - 1) * static_cast<double>(height - 1)));
}

float mean_luma_region(std::span<const std::uint8_t> image, std::uint32_t image_width, std::uint32_t image_height,
                       std::uint32_t x, std::uint32_t y, std::uint32_t region_width, std::uint32_t region_height) {
    // Adding in 64 bits keeps x + region_width from wrapping. A region 20 wide at x = 90 in an
    // image 100 wide is cut to 10 columns, and the mean is over those 10.
    const std::uint64_t x_end = std::min<std::uint64_t>(std::uint64_t{x} + region_width, image_width);
    const std::uint64_t y_end = std::min<std::uint64_t>(std::uint64_t{y} + region_height, image_height);
    if (x >= x_end || y >= y_end) return 0.0f;
    double sum = 0.0;
    for (std::uint64_t row = y; row < y_end; ++row)
        for (std::uint64_t column = x; column < x_end; ++column)
            sum += raw_luma(image, row * image_width + column) / 255.0;
    const double count = static_cast<double>(x_end - x) * static_cast<double>(y_end - y);
    return static_cast<float>(sum / count);
}

float luma_std_rgba8(std::span<const std::uint8_t> image, std::uint32_t width, std::uint32_t height) {
    if (width == 0 || height == 0) return 0.0f;
    const std::size_t pixels = std::size_t{width} * height;
    double sum = 0.0;
    double sum_squares = 0.0;
    for (std::size_t i = 0; i < pixels; ++i) {
        const double l = raw_luma(image, i);
        sum += l;
        sum_squares += l * l;
    }
    const double mean = sum / static_cast<double>(pixels);
    // For a flat image, rounding can push the difference slightly below 0, and its square root
    // would be NaN.
    const double variance = std::max(sum_squares / static_cast<double>(pixels) - mean * mean, 0.0);
    // Half black and half white gives 127.5 / 255 = 0.5, the largest possible result.
    return static_cast<float>(std::sqrt(variance) / 255.0);
}

std::vector<std::uint8_t> flatten_rgba8_to_mean_luma(std::span<const std::uint8_t> image, std::uint32_t width,
                                                     std::uint32_t height) {
    if (width == 0 || height == 0) return {};
    const std::size_t pixels = std::size_t{width} * height;
    double sum = 0.0;
    for (std::size_t i = 0; i < pixels; ++i) sum += raw_luma(image, i);
    const auto grey = static_cast<std::uint8_t>(std::clamp(std::round(sum / static_cast<double>(pixels)), 0.0, 255.0));
    std::vector<std::uint8_t> out(pixels * 4);
    for (std::size_t i = 0; i < pixels; ++i) {
        out[i * 4 + 0] = grey;
        out[i * 4 + 1] = grey;
        out[i * 4 + 2] = grey;
        // Alpha is kept per pixel, so just the colour is flattened.
        out[i * 4 + 3] = image[i * 4 + 3];
    }
    return out;
}

}  // namespace qv::viewer::capture
