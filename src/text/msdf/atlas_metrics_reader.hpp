// The glyph metrics document of a label atlas (as atlas_metrics_writer
// writes it, or made by hand), decoded from its text. Both
// records read as an object (members in any order, unknown names skipped, a
// repeat refused, null for "not given") or as a positional array.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/core/result.hpp"
#include "foundation/json/declared_records.hpp"

namespace qv::text::msdf {

struct GlyphMetricsJson {
    double x = 0.0;
    double y = 0.0;
    double w = 0.0;
    double h = 0.0;
    std::optional<double> ox;
    std::optional<double> oy;
    std::optional<double> adv;
    std::optional<std::uint64_t> font_index;
    std::optional<std::uint16_t> glyph_id;

    static constexpr std::string_view kName = "GlyphMetricsJson";
    static std::span<const foundation::json::declared::MemberDecl<GlyphMetricsJson>> members();
};

struct AtlasMetricsJson {
    std::optional<float> font_size;
    std::optional<float> line_height;
    std::optional<float> baseline;
    std::optional<std::uint64_t> channels;
    std::vector<std::pair<std::string, GlyphMetricsJson>> glyphs;
    std::vector<std::pair<std::string, GlyphMetricsJson>> glyphs_by_id;
    std::vector<std::pair<std::string, std::string>> unicode_map;

    static constexpr std::string_view kName = "AtlasMetricsJson";
};

// The document from its text, read in one pass: a fault (of the syntax or
// of a member) ends with the line and column where it was found, and the
// first one ends the reading.
Result<AtlasMetricsJson, std::string> decode_atlas_metrics(std::string_view text);

}  // namespace qv::text::msdf
