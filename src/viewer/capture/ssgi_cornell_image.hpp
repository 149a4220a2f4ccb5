// The comparison image of the box scene's indirect-light capture: the
// picture without indirect light on the left and with it on the right,
// written as "p5_ssgi_cornell.png" under the size rule of report images.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "foundation/core/error.hpp"
#include "viewer/capture/report_image.hpp"

namespace qv::viewer::capture {

inline constexpr std::string_view kSsgiCornellImageName = "p5_ssgi_cornell.png";

// 2 x width by height: each row the off row, then the on row. Both images
// must be width x height (tight RGBA8).
Result<ReportImage> combine_ssgi_split_image(std::span<const std::uint8_t> off, std::span<const std::uint8_t> on,
                                             std::uint32_t width, std::uint32_t height);

// Writes the image into the report folder (which must exist), scaled down
// when it exceeds the size rule with "[P5.2] downscaled SSGI Cornell capture
// to WxH (from WxH)" printed after the write, then prints "[P5] Wrote
// reports/p5/p5_ssgi_cornell.png". Returns the image as written.
Result<ReportImage> write_ssgi_cornell_image(ReportImage image);

}  // namespace qv::viewer::capture
