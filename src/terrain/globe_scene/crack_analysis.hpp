// The image half of the crack proof: along every level-of-detail seam of
// the probe frame, scan the depth and coverage readbacks across both
// boundary lines and count the pixels where the terrain shows a hole, a
// surface behind the seam, or a depth jump that the seam's own geometry
// does not explain. The variance of the depths met proves that the evidence
// was neither empty nor flat.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "foundation/core/result.hpp"
#include "terrain/globe_scene/seam_boundaries.hpp"

namespace qv::terrain::globe_scene {

using SeamPoint = std::array<float, 2>;

struct CrackAnalysis {
    std::size_t crack_pixels = 0;
    std::size_t boundary_samples = 0;
    double depth_variance = 0.0;
};

// The probe frame's readbacks: f32 NDC depth rows and u8 coverage rows
// (covered when the high bit is set), with the clip planes of its projection.
struct CrackImages {
    std::span<const std::uint8_t> depth;
    std::span<const std::uint8_t> coverage;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t depth_row_pitch = 0;
    std::uint32_t coverage_row_pitch = 0;
    double near_plane = 0.0;
    double far_plane = 0.0;
};

// Pixel offset along the seam normal, linear depth, and its f32 depth quantum.
struct SeamSideSample {
    double offset = 0.0;
    double depth = 0.0;
    double uncertainty = 0.0;
};

struct PolylineLengths {
    std::vector<float> cumulative;  // one per point, the first 0
    float total = 0.0f;
};

// At least two points.
PolylineLengths polyline_lengths(std::span<const SeamPoint> points);
SeamPoint sample_polyline(std::span<const SeamPoint> points, std::span<const float> cumulative, float total, float t);

struct ExtrapolatedDepth {
    double depth = 0.0;
    double bound = 0.0;
};
// The polynomial through the nearest (up to four) samples, evaluated at the
// seam and kept within `slope` per pixel of the nearest sample.
std::optional<ExtrapolatedDepth> extrapolate_seam_depth(std::span<const SeamSideSample> samples, double slope);

// Up to four covered pixels with a linear depth, stepping away from `mid`
// along `normal` times `direction` (-1 or +1), nearest first. `images` must
// have passed the size checks of analyze_paired_cracks.
std::vector<SeamSideSample> sample_seam_side(SeamPoint mid, SeamPoint normal, int direction, const CrackImages& images);

Result<CrackAnalysis, std::string> analyze_paired_cracks(const CrackImages& images, double depth_slope_per_pixel,
                                                         std::span<const ProjectedSeamPair> pairs);

// Debug lines go to standard error while this variable is set (to anything).
inline constexpr const char* kCrackDebugVariable = "QUARVEX_RIDEV_DEBUG_CRACKS";

}  // namespace qv::terrain::globe_scene
