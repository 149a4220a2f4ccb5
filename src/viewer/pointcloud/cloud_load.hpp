// Reading a LAS file into the viewer's point records: every stride-th point
// in file order up to the point budget, coloured, with heights and
// intensities normalised to 0..1. Progress goes to the console as it reads.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/core/result.hpp"
#include "foundation/math/matrix.hpp"
#include "foundation/math/vector.hpp"

namespace qv::viewer::pointcloud {

// The refusal of load parameters the budget arithmetic cannot use.
inline constexpr std::string_view kInvalidLoadParameters = "invalid point-cloud load parameters";

struct PointRecord {
    // Viewer axes: the file's x, z, y (the file's z is the viewer's up).
    foundation::math::DVec3 position{0.0, 0.0, 0.0};
    float elevation = 0.5f;                 // 0..1 between the header's z bounds
    std::array<float, 3> color{1.0f, 1.0f, 1.0f};
    float intensity = 0.0f;                 // 0..1 after loading
    float size = 1.0f;
};

struct LoadedPoints {
    std::vector<PointRecord> records;
    bool has_rgb = false;
    // True when the intensities were not all equal.
    bool has_intensity = false;
    std::uint64_t file_point_count = 0;
    std::uint64_t stride = 1;
};

// Every kept point of k = 0, stride, 2 stride, ...; stride is N / max_points
// (integer division) when the file has more points than the budget, else 1.
// Refuses a zero budget before opening anything. Failures are the message
// texts the point-cloud command reports.
Result<LoadedPoints, std::string> read_point_records(const std::string& path, std::uint64_t max_points);

// The stride a file of `count` points is read with under the budget
// (`max_points` must be at least 1).
std::uint64_t point_stride(std::uint64_t count, std::uint64_t max_points) noexcept;

}  // namespace qv::viewer::pointcloud
