/*
 * Joins two equally sized pictures side by side through compose_tiles, and passes a finished image
 * to the report writer, announcing the file once that has succeeded.
 */
#include "viewer/capture/ssgi_cornell_image.hpp"

#include <string>
#include <vector>

#include "foundation/util/console_lines.hpp"
#include "viewer/capture/report_files.hpp"
#include "viewer/capture/tile_layout.hpp"

namespace qv::viewer::capture {

Result<ReportImage> combine_ssgi_split_image(std::span<const std::uint8_t> off, std::span<const std::uint8_t> on,
                                             std::uint32_t width, std::uint32_t height) {
    // Copied because compose_tiles takes vectors; it also checks that each holds width x height x
    // 4 bytes.
    const std::vector<std::uint8_t> tiles[] = {{off.begin(), off.end()}, {on.begin(), on.end()}};
    return compose_tiles(tiles, width, height, 2, 1);
}

Result<ReportImage> write_ssgi_cornell_image(ReportImage image) {
    auto written = write_fitted_report_image(kSsgiCornellImageName, std::move(image),
                                             "[P5.2] downscaled SSGI Cornell capture");
    // A failed write returns its error here, before the success line can be printed.
    if (!written) return written;
    foundation::util::print_line_out("[P5] Wrote " + report_path(kSsgiCornellImageName));
    return written;
}

}  // namespace qv::viewer::capture
