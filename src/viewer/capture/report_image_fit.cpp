/*
 * Shrinks images that exceed the pixel limit by one common factor and words the message about it.
 * fit_report_image takes its target from fitted_report_size and resamples only when that differs
 * from the current size.
 */
#include "viewer/capture/report_image_fit.hpp"

#include <algorithm>
#include <cmath>

#include "viewer/capture/downscale_bilinear.hpp"

namespace qv::viewer::capture {

namespace {

std::uint32_t scaled_side(std::uint32_t side, double s) noexcept {
    const double v = std::floor(static_cast<double>(side) * s);
    // The lower bound keeps a very thin image from losing a side: width 1 at factor 0.5 floors to
    // 0 and is raised to 1.
    return static_cast<std::uint32_t>(std::clamp(v, 1.0, 4294967295.0));
}

}  // namespace

std::pair<std::uint32_t, std::uint32_t> fitted_report_size(std::uint32_t width, std::uint32_t height) noexcept {
    const double area = static_cast<double>(width) * static_cast<double>(height);
    if (area <= kMaxReportPixels) return {width, height};
    // The square root spreads the area ratio over both sides: 4000 x 2000 has 8000000 pixels, so s
    // is 0.5 and the result 2000 x 1000.
    const double s = std::min(std::sqrt(kMaxReportPixels / area), 1.0);
    return {scaled_side(width, s), scaled_side(height, s)};
}

ReportImage fit_report_image(ReportImage image) {
    const auto [w, h] = fitted_report_size(image.width, image.height);
    if (w == image.width && h == image.height) return image;
    return ReportImage{downscale_rgba8_bilinear(image.pixels, image.width, image.height, w, h), w, h};
}

std::string downscale_line(std::string_view head, std::uint32_t fitted_width, std::uint32_t fitted_height,
                           std::uint32_t width, std::uint32_t height) {
    return std::string(head) + " to " + std::to_string(fitted_width) + "x" + std::to_string(fitted_height) +
           " (from " + std::to_string(width) + "x" + std::to_string(height) + ")";
}

}  // namespace qv::viewer::capture
