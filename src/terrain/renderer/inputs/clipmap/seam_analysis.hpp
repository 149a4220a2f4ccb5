// The seam measurement of a clipmap mesh that each rebuild publishes for
// the diagnostics: between each level (centre block, then the rings) and
// the next, how far the outer level's vertices stand from the inner
// level's box, and how far the inner boundary's heights lie from the outer
// edge's interpolated heights.
#pragma once

#include <cstdint>
#include <span>

#include "terrain/clipmap/level.hpp"
#include "terrain/clipmap/seam.hpp"
#include "terrain/renderer/inputs/clipmap/rim_curtain.hpp"

namespace qv::terrain::renderer {

// `levels`: the centre block's range, then each ring's; `targets`: each
// vertex's morph target. The heights are sampled (bilinearly, blended
// towards the morph targets, times z_scale; flat targets placed over
// `terrain_extent`) only when they hold width * height values with both at
// least 2; otherwise every height is 0.
terrain::clipmap::SeamAnalysis analyze_depth_discontinuities(std::span<const terrain::clipmap::ClipmapVertex> vertices,
                                                    std::span<const terrain::clipmap::MorphTarget> targets,
                                                    std::span<const terrain::clipmap::RingRange> levels,
                                                    std::span<const float> heights, std::uint32_t width,
                                                    std::uint32_t height, float z_scale, float terrain_extent,
                                                    float tolerance);

// Counts the rim's gaps among the seams' (a gap at the rim lets the ground
// behind through like a crack between levels): its samples among the
// height comparisons, its gaps above the tolerance among the cracks, and
// its largest gap in the largest gap.
void add_rim_gaps(terrain::clipmap::SeamAnalysis& analysis, const RimGaps& gaps) noexcept;

}  // namespace qv::terrain::renderer
