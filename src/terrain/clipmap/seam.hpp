// Seam measurement of clipmap meshes: the CPU height samplers that mirror
// the clipmap vertex shader's height blend, and the latest seam statistics
// that the diagnostics read.
#pragma once

#include <cstdint>
#include <span>

#include "terrain/clipmap/morph_target.hpp"
#include "terrain/clipmap/vertex.hpp"

namespace qv::terrain::clipmap {

// A row-major height grid borrowed for one analysis: `heights` holds at least
// width * height samples (width, height >= 1).
struct SeamHeightGrid {
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    std::span<const float> heights;
    // Multiplies the morph-blended height.
    float height_scale = 1.0f;
    // The width the grid spans in the plane, centred on the origin: where
    // flat morph targets (planar corners) sample it.
    float terrain_extent = 1.0f;

    // Bilinear sample at (u, v), each clamped to [0, 1].
    float sample_seam_height(float u, float v) const;
    // The vertex's height as the vertex shader blends it from its own
    // sample towards its morph target (the next coarser ring's vertices
    // around it), scaled by height_scale. A flat vertex on or past the
    // grid's rim keeps its own height.
    float morphed_seam_height(const ClipmapVertex& vertex, const MorphTarget& target) const;
};

// Whether a flat vertex's texture coordinate lies on or past the height
// grid's rim, where the vertex shader folds it onto the rim unmorphed.
bool on_or_past_rim(const ClipmapVertex& vertex) noexcept;

struct SeamAnalysis {
    std::uint32_t boundary_vertex_count = 0;
    std::uint32_t depth_sample_count = 0;
    float max_gap = 0.0f;
    float avg_gap = 0.0f;
    std::uint32_t t_junction_count = 0;
    // Until an analysis has run, the seams count as unproven: one crack.
    std::uint32_t crack_count = 1;
    bool seams_valid = false;

    bool operator==(const SeamAnalysis&) const = default;
};

// Replaces the process-wide latest seam analysis.
void publish_seam_analysis(const SeamAnalysis& analysis) noexcept;
// A copy of the latest seam analysis (the values above before any publish).
SeamAnalysis latest_seam_analysis() noexcept;

}  // namespace qv::terrain::clipmap
