// A report image: tightly packed RGBA8 pixels (4 bytes a pixel, rows top to
// bottom, no padding) with their size.
#pragma once

#include <cstdint>
#include <vector>

namespace qv::viewer::capture {

struct ReportImage {
    std::vector<std::uint8_t> pixels;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

}  // namespace qv::viewer::capture
