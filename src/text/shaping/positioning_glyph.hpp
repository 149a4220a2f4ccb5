// One glyph of a span while it is being positioned: values in font units.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "text/shaping/cluster_list.hpp"
#include "text/shaping/compact_index.hpp"

namespace qv::text::shaping {

// Every positioning walk reads these records: the fields are ordered and
// sized so that one takes 56 bytes, not the 80 that optional indices
// padded to their alignment took.
struct PositioningGlyph {
    PositioningGlyph() = default;
    // Made in place from the glyph a span's substitution left: each field
    // written once, so the list the glyph gives up is not read back from
    // a record that was just zero-filled.
    PositioningGlyph(std::uint16_t id, std::uint32_t text_cluster, ClusterList&& clusters, std::int32_t advance) noexcept
        : source_clusters(std::move(clusters)), cluster(text_cluster), x_advance(advance), glyph_id(id) {}

    ClusterList source_clusters;
    CompactIndex attached_to;  // set when attached as a mark
    // Joined cursively to this glyph: y_offset is still counted from that
    // glyph's, until every lookup has run.
    CompactIndex cursive_parent;
    std::uint32_t cluster = 0;  // byte offset from the span start
    std::int32_t x_advance = 0;
    std::int32_t y_advance = 0;
    std::int32_t x_offset = 0;
    std::int32_t y_offset = 0;
    std::uint16_t glyph_id = 0;
    std::optional<std::uint16_t> ligature_component;  // the component a ligature mark sits on
    bool offset_from_target = false;  // attached, offset still counted from the target's origin
};
static_assert(sizeof(PositioningGlyph) <= 56, "a positioning record holds no padded optional");

}  // namespace qv::text::shaping
