// The glyph tables and upload pixels of a label atlas, built from its
// decoded metrics and its image. Every fault of the document is one of the
// fixed texts below; nothing is built half-way.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/core/result.hpp"
#include "text/labels/atlas_tables.hpp"
#include "text/msdf/atlas_metrics_reader.hpp"

namespace qv::viewer::label_atlas {

using msdf::AtlasMetricsJson;
using msdf::decode_atlas_metrics;
using msdf::GlyphMetricsJson;

// "font:glyph", split at the first colon; both decimal with an optional
// leading plus, the glyph id within 16 bits.
Result<qv::labels::GlyphKey, std::string> parse_glyph_identity(std::string_view key);
// Decimal with an optional leading plus, within 32 bits.
std::optional<std::uint32_t> parse_code_point(std::string_view key);

struct BuiltAtlas {
    qv::labels::AtlasTables tables;
    // Width * height * 4 bytes, rows top to bottom.
    std::vector<std::uint8_t> rgba;
};

// `rgba` is the decoded image at 8 bits per channel; with 3 channels its
// alpha is dropped and each pixel goes up with alpha 255.
Result<BuiltAtlas, std::string> build_atlas(const AtlasMetricsJson& metrics, std::uint32_t width, std::uint32_t height,
                                            const std::vector<std::uint8_t>& rgba);

}  // namespace qv::viewer::label_atlas
