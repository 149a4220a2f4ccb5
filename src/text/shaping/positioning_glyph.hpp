// One glyph of a span while it is being positioned: values in font units.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "text/shaping/cluster_list.hpp"

namespace qv::text::shaping {

struct PositioningGlyph {
    std::optional<std::size_t> attached_to;  // set when attached as a mark
    ClusterList source_clusters;
    std::optional<std::uint16_t> ligature_component;  // the component a ligature mark sits on
    bool offset_from_target = false;  // attached, offset still counted from the target's origin
    // Joined cursively to this glyph: y_offset is still counted from that
    // glyph's, until every lookup has run.
    std::optional<std::size_t> cursive_parent;
    std::uint32_t cluster = 0;  // byte offset from the span start
    std::int32_t x_advance = 0;
    std::int32_t y_advance = 0;
    std::int32_t x_offset = 0;
    std::int32_t y_offset = 0;
    std::uint16_t glyph_id = 0;
};

}  // namespace qv::text::shaping
