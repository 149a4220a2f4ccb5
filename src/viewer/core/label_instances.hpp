// The glyph quads of the laid-out point labels, as the text overlay draws
// them, and the distance-field mode of the atlas they sample.
#pragma once

#include <vector>

#include "text/labels/label_manager.hpp"
#include "render/overlay/text_overlay_renderer.hpp"

namespace qv::viewer {

// Each label the last layout placed, its characters left to right across
// its box: one cell 0.6 of the label's size wide and as tall as the box per
// character, in the label's colour, halo and rotation. A character is
// textured by its glyph's atlas cell; one the atlas does not map gets no
// quad. Without an atlas every cell gets a quad over the placeholder
// (which shows nothing).
std::vector<overlay::TextInstance> label_glyph_instances(const labels::LabelManager& labels);

// The overlay's `channels` value: 1 (single-channel distance field) for an
// atlas whose kind value is at most 2, else 3 (multi-channel), which is
// also what is assumed without an atlas.
float label_distance_field_channels(const labels::LabelManager& labels) noexcept;

}  // namespace qv::viewer
