// How far the selected vertices' screen positions move between the two probe
// frames beyond what the 2 mm camera motion explains, for the production
// projection and for the naive absolute-ECEF f32 control.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "foundation/core/result.hpp"
#include "terrain/clipmap/vertex.hpp"
#include "terrain/globe_scene/capture_records.hpp"
#include "terrain/globe_scene/seam_boundaries.hpp"

namespace qv::terrain::globe_scene {

// What the measurement reads of one captured probe frame.
struct JitterFrame {
    std::span<const ProjectionSample> samples;
    std::span<const terrain::clipmap::ClipmapVertex> vertices;
    Mat4d view_proj{};
    Vec3d anchor_ecef{};
    Mat4d local_to_ecef{};  // column-major; columns east, north, up
};

struct JitterMeasurement {
    double production_max = 0.0;
    double naive_max = 0.0;
    std::size_t accepted = 0;
    std::size_t skirt = 0;
    std::size_t nonpositive_w = 0;
    std::size_t nonfinite = 0;
    std::size_t edge = 0;
    std::size_t expected_projection_missing = 0;
    // Frame B's pixel position of every vertex that got past the finiteness
    // test (edge vertices too); one entry per projection sample of B.
    std::vector<PixelPosition> pixel_positions;
};

// clip.xy / clip.w of `matrix` x (p, 1) when w is positive and finite and
// x, y, z are finite.
std::optional<std::array<double, 2>> project_d(const Mat4d& matrix, const Vec3d& p);

Result<JitterMeasurement, std::string> measure_probe_jitter(const JitterFrame& a, const JitterFrame& b,
                                                            const SelectedVertexSet& selected, std::uint32_t width,
                                                            std::uint32_t height);

}  // namespace qv::terrain::globe_scene
