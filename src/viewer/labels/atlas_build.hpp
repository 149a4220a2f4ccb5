// The glyph tables and upload pixels of a label atlas, built from its
// decoded metrics (the tables by the atlas's CPU half in text/labels) and
// its image; nothing is built half-way.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/core/result.hpp"
#include "text/labels/atlas_tables.hpp"
#include "text/labels/msdf_atlas.hpp"
#include "text/msdf/atlas_metrics_reader.hpp"

namespace qv::viewer::labels {

using qv::text::msdf::AtlasMetricsJson;
using qv::text::msdf::decode_atlas_metrics;
using qv::text::msdf::GlyphMetricsJson;

using qv::text::labels::parse_code_point;
using qv::text::labels::parse_glyph_identity;

struct BuiltAtlas {
    qv::text::labels::AtlasTables tables;
    // Width * height * 4 bytes, rows top to bottom.
    std::vector<std::uint8_t> rgba;
};

// `rgba` is the decoded image at 8 bits per channel; with 3 channels its
// alpha is dropped and each pixel goes up with alpha 255.
Result<BuiltAtlas, std::string> build_atlas(const AtlasMetricsJson& metrics, std::uint32_t width, std::uint32_t height,
                                            const std::vector<std::uint8_t>& rgba);

}  // namespace qv::viewer::labels
