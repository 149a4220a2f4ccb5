/*
 * Reads a point file in one forward pass and turns a thinned selection of its points into viewer
 * records. Heights are scaled as the points arrive because the header already gives their bounds,
 * but colours and intensities stay raw until the loop ends, since their scales depend on the
 * values seen. Closing passes over the records then normalise them, and the console shows the
 * first record both raw and finished. A read failure at a kept point gives up the whole load.
 */
#include "viewer/pointcloud/cloud_load.hpp"

#include <algorithm>

#include "foundation/util/console_lines.hpp"
#include "foundation/util/number_text.hpp"
#include "formats/las/las_reader.hpp"
#include "formats/las/point_colour.hpp"

namespace qv::viewer::pointcloud {

namespace {

using foundation::util::debug_number;
using foundation::util::fixed_number;

std::string rgb_list(const std::array<float, 3>& c) {
    return "[" + debug_number(c[0]) + ", " + debug_number(c[1]) + ", " + debug_number(c[2]) + "]";
}

constexpr std::uint64_t kProgressEvery = 100000;

}  // namespace

// The division rounds down, so the stride alone can keep more points than the budget: 10 points
// under a budget of 4 give stride 2, which would keep 5. The reading loop therefore has to stop at
// the budget itself. A count of 0 gives stride 1, so the caller can divide by the result.
std::uint64_t point_stride(std::uint64_t count, std::uint64_t max_points) noexcept {
    return max_points < count ? count / max_points : 1;
}

Result<LoadedPoints, std::string> read_point_records(const std::string& path, std::uint64_t max_points) {
    // A zero budget would divide by zero below; the batch check refuses it
    // too, but a command can reach the handler without one.
    if (max_points == 0) return unexpected(std::string(kInvalidLoadParameters));

    foundation::util::print_line_err("[pointcloud] Opening file: " + path);
    auto opened = formats::las::LasReader::open(path);
    if (!opened) return unexpected("Failed to open LAS/LAZ file: " + opened.error().message());
    formats::las::LasReader& reader = *opened;
    const formats::las::LasHeader& header = reader.header();

    const std::uint64_t n = header.point_count;
    foundation::util::print_line_err("[pointcloud] File has " + std::to_string(n) + " points");
    foundation::util::print_line_err("[pointcloud] Bounds: X(" + fixed_number(header.min[0], 1) + ", " +
                         fixed_number(header.max[0], 1) + ") Y(" + fixed_number(header.min[1], 1) + ", " +
                         fixed_number(header.max[1], 1) + ") Z(" + fixed_number(header.min[2], 1) + ", " +
                         fixed_number(header.max[2], 1) + ")");

    LoadedPoints out;
    out.file_point_count = n;
    out.stride = point_stride(n, max_points);
    const std::uint64_t expected = std::min(max_points, n / out.stride);
    foundation::util::print_line_err("[pointcloud] Loading " + std::to_string(expected) + " points (stride " +
                         std::to_string(out.stride) + ")");
    // The header's count was checked against the file's length, so this
    // reservation is bounded by what the file holds.
    out.records.reserve(static_cast<std::size_t>(expected));

    const double z_min = header.min[2];
    const double z_range = header.max[2] - z_min;
    // Both start at the opposite end of the 16-bit range, so the first kept point sets them both.
    std::uint16_t smallest = 65535;
    std::uint16_t largest = 0;
    // Colours are kept as stored until the points read show their depth.
    std::uint16_t brightest_channel = 0;
    for (std::uint64_t k = 0; k < n; ++k) {
        // The reader hands out points in sequence, so a skipped point must still be read to move
        // on to the next one.
        if (out.stride > 1 && k % out.stride != 0) {
            (void)reader.read_point();  // a skipped point's failure does not matter
            continue;
        }
        // With 10 points, stride 2 and a budget of 4, points 0, 2, 4 and 6 are kept and the loop
        // ends at k = 8.
        if (out.records.size() >= max_points) break;
        auto point = reader.read_point();
        if (!point) return unexpected("Error reading point: " + point.error().message());
        PointRecord record;
        if (z_range > 0.0) {
            // The clamp holds points that lie outside the header's bounds; a z of 125 between 100
            // and 150 gives 0.5.
            record.elevation = static_cast<float>(std::clamp((point->z - z_min) / z_range, 0.0, 1.0));
        } else {
            // A flat cloud has no range to divide by, so its points sit at middle height.
            record.elevation = 0.5f;
        }
        if (point->rgb) {
            out.has_rgb = true;
            for (int c = 0; c < 3; ++c) {
                record.color[c] = static_cast<float>((*point->rgb)[c]);
                brightest_channel = std::max(brightest_channel, (*point->rgb)[c]);
            }
        }
        smallest = std::min(smallest, point->intensity);
        largest = std::max(largest, point->intensity);
        // A float holds every 16-bit value exactly, so the raw intensity survives until the range
        // is known.
        record.intensity = static_cast<float>(point->intensity);
        record.position = {point->x, point->z, point->y};
        out.records.push_back(record);
        if (out.records.size() % kProgressEvery == 0)
            foundation::util::print_line_err("[pointcloud] Loaded " + std::to_string(out.records.size()) + " points...");
    }

    if (out.has_rgb) {
        // One scale, chosen from the brightest channel among the kept points, serves the whole
        // cloud. Judging points one by one could give a dark point a different scale from its
        // bright neighbours.
        const std::uint16_t brightest[] = {brightest_channel};
        const double full = formats::las::colour_full_scale(formats::las::holds_8_bit_colour(brightest));
        for (PointRecord& r : out.records)
            for (float& c : r.color) c = static_cast<float>(c / full);
    }

    foundation::util::print_line_out("[pointcloud] Loaded " + std::to_string(out.records.size()) + " points total");
    foundation::util::print_line_out(std::string("[pointcloud] Has RGB: ") + (out.has_rgb ? "true" : "false"));
    foundation::util::print_line_out("[pointcloud] Intensity range: " + std::to_string(smallest) + " - " +
                         std::to_string(largest));
    if (!out.records.empty())
        foundation::util::print_line_out("[pointcloud] Sample point - rgb: " + rgb_list(out.records.front().color) +
                             ", intensity: " + std::to_string(static_cast<unsigned>(out.records.front().intensity)));

    // Equal intensities would make the span in the other branch 0 and the division meaningless.
    if (smallest == largest) {
        for (PointRecord& r : out.records) r.intensity = 0.5f;
        foundation::util::print_line_out("[pointcloud] All intensities same, using 0.5");
    } else {
        const float lo = static_cast<float>(smallest);
        const float span = static_cast<float>(largest) - lo;
        // With a range of 200 to 1000, a raw 600 becomes 400 / 800 = 0.5.
        for (PointRecord& r : out.records) r.intensity = (r.intensity - lo) / span;
        foundation::util::print_line_out("[pointcloud] Normalized intensity to 0-1 range");
    }
    out.has_intensity = smallest != largest;

    if (!out.records.empty()) {
        const PointRecord& first = out.records.front();
        foundation::util::print_line_out("[pointcloud] Final sample - rgb: " + rgb_list(first.color) +
                             ", intensity: " + fixed_number(first.intensity, 3) +
                             ", elev: " + fixed_number(first.elevation, 3));
    }
    foundation::util::print_line_out(std::string("[pointcloud] Data flags - has_rgb: ") + (out.has_rgb ? "true" : "false") +
                         ", has_intensity: " + (out.has_intensity ? "true" : "false"));
    // A file that declares no points also ends here, because the loop then never runs.
    if (out.records.empty()) return unexpected(std::string("No points loaded"));
    return out;
}

}  // namespace qv::viewer::pointcloud
