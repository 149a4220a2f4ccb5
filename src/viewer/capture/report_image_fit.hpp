// The size rule of composed report images: at most 2 000 000 pixels, larger
// ones scaled down bilinearly keeping the aspect, and the line a capture
// prints when it wrote one scaled down.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "viewer/capture/report_image.hpp"

namespace qv::viewer::capture {

inline constexpr double kMaxReportPixels = 2000000.0;

// The size an image of width x height is written at: unchanged up to the
// limit, else each side times sqrt(limit / area) (in double precision),
// floored and kept within 1 .. 4294967295.
std::pair<std::uint32_t, std::uint32_t> fitted_report_size(std::uint32_t width, std::uint32_t height) noexcept;

// The image at its fitted size (itself when it fits).
ReportImage fit_report_image(ReportImage image);

// "{head} to {W'}x{H'} (from {W}x{H})", e.g. head "[P5.1] downscaled
// Cornell capture".
std::string downscale_line(std::string_view head, std::uint32_t fitted_width, std::uint32_t fitted_height,
                           std::uint32_t width, std::uint32_t height);

}  // namespace qv::viewer::capture
