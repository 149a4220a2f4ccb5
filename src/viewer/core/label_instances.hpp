// The glyph quads of the laid-out labels, as the text overlay draws them,
// and the distance-field mode of the atlas they sample.
#pragma once

#include <vector>

#include "text/labels/label_manager.hpp"
#include "render/overlay/text_overlay_renderer.hpp"

namespace qv::viewer {

// The quads of the store's last layout, in its order (label by label, each
// in glyph order), as the overlay's instance records.
std::vector<render::overlay::TextInstance> label_glyph_instances(const qv::text::labels::LabelManager& labels);

// The overlay's `channels` value: 1 (single-channel distance field) for an
// atlas whose kind value is at most 2, else 3 (multi-channel), which is
// also what is assumed without an atlas.
float label_distance_field_channels(const qv::text::labels::LabelManager& labels) noexcept;

}  // namespace qv::viewer
