// The geometric half of the crack proof: the closed boundary loops of the
// non-skirt triangles of every draw the GPU selection submitted, each loop
// paired with the loop of another draw that spans the same UV extent, the
// proof that both sides of a seam share world positions and depths, and the
// projected pixel positions and depths of both sides walked the same way.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "foundation/core/result.hpp"
#include "terrain/clipmap/vertex.hpp"
#include "terrain/globe_scene/capture_records.hpp"
#include "terrain/globe_scene/exact_selection.hpp"

namespace qv::terrain::globe_scene {

// What the loops read of one captured frame.
struct SeamCaptureView {
    std::span<const terrain::clipmap::ClipmapVertex> vertices;
    std::span<const std::uint32_t> indices;
    std::span<const std::array<double, 2>> uv_identities;  // one per vertex
    std::array<double, 3> anchor_ecef{};
    Mat4d local_to_ecef{};  // column-major; only its rotation block is read
};

struct SelectedBoundaryComponent {
    std::vector<std::size_t> loop_vertices;  // closed: the first vertex again at the end
    std::array<double, 2> uv_min{};
    std::array<double, 2> uv_max{};
    std::uint32_t tile = 0;
    float mean_radius = 0.0f;
};

struct ProjectedSeamPair {
    std::vector<std::array<float, 2>> inner_points;
    std::vector<std::array<float, 2>> outer_points;
    std::vector<float> inner_depths;
    std::vector<float> outer_depths;
};

using PixelPosition = std::optional<std::array<float, 2>>;

// `component` holds the vertices of one connected set of boundary edges;
// `boundary_edges` all boundary edges of its draw, ascending. Returns the
// loop from the smallest UV identity, leaving towards its smaller neighbour.
Result<std::vector<std::size_t>, std::string> ordered_boundary_loop(
    std::span<const std::uint32_t> component, std::span<const std::array<std::uint32_t, 2>> boundary_edges,
    std::span<const std::array<double, 2>> uv_identities);

Result<std::vector<SelectedBoundaryComponent>, std::string> selected_boundary_components(
    const SeamCaptureView& capture, std::span<const SelectedDraw> draws);

// How many vertices of loop `a` have a twin of loop `b` at the same UV
// identity, world position and depth; fails on the first twin that drifts.
Result<std::size_t, std::string> validate_boundary_identity(const SeamCaptureView& capture,
                                                            const SelectedBoundaryComponent& a,
                                                            const SelectedBoundaryComponent& b,
                                                            std::span<const ProjectionSample> samples);

Result<std::vector<ProjectedSeamPair>, std::string> selected_mating_boundaries(
    const SeamCaptureView& capture, std::span<const SelectedDraw> draws, std::span<const ProjectionSample> samples,
    std::span<const PixelPosition> pixel_positions);

// "ClipmapVertex { position: [..], uv: [..], morph_data: [..], normal_oct: [..] }".
std::string clipmap_vertex_debug_text(const terrain::clipmap::ClipmapVertex& vertex);

// IEEE 754 total order (negative NaN first, positive NaN last).
bool total_order_less(double a, double b);

}  // namespace qv::terrain::globe_scene
