// The metrics record of a baked atlas as a JSON value: the bake size and
// line metrics, the image sizes, and every glyph's cell, origin and advance
// under its identity ("font:glyph") and, when it was baked for a
// character, under that code point.
#pragma once

#include <string>

#include "foundation/json/json_value.hpp"
#include "text/msdf/msdf_atlas.hpp"

namespace qv::text::msdf {

// Face index and glyph id in decimal joined by a colon: "0:36".
std::string glyph_identity(const BakedGlyph& glyph);

foundation::json::Value atlas_metrics_value(const BakedMsdfAtlas& atlas);

}  // namespace qv::text::msdf
