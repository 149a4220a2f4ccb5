// The records the shaper hands out: per-character input, the glyphs of
// each span's run (advances and offsets in the face's font units, exact;
// scaled to pixels once, where they are placed) and the whole shaped text,
// immutable once built.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "text/font/font_collection.hpp"
#include "text/shaping/compact_index.hpp"
#include "text/shaping/tag.hpp"

namespace qv::text::shaping {

// Every character of a text gets one, walked by each stage: 28 bytes,
// offsets in four (a shaped text's clusters are, so the entry refuses
// longer texts).
struct Character {
    CompactIndex font_index;  // none: in no span
    std::uint32_t byte_start = 0;
    std::uint32_t byte_end = 0;
    Tag script = 0;
    bool mapped = false;  // looked up in the chain itself
    bool missing = false;  // no face of the chain maps it: shaped as glyph 0
    // No face maps it, but its face maps the parts of its canonical
    // decomposition: shaped as those parts.
    bool decomposed = false;
    bool hard_break = false;
    std::uint8_t level = 0;
    // The character and, when the chain mapped it, its glyph in that face:
    // the span maps it again only when it became another character. (The
    // glyph beside the level: every character of a text gets a record,
    // kept without padding.)
    std::uint16_t glyph = 0;
    char32_t value = 0;
};
static_assert(sizeof(Character) <= 28, "a character record holds no padding");

// A paragraph's result holds thousands: 32 bytes each, its index in the
// run and its face's in the chain in four bytes apiece (a chain longer
// than 2^32 faces cannot be loaded).
struct ShapedGlyph {
    CompactIndex attached_to;
    std::uint32_t font_index = 0;
    std::uint32_t cluster = 0;  // byte offset in the whole text
    std::int32_t x_advance = 0;
    std::int32_t y_advance = 0;
    std::int32_t x_offset = 0;
    std::int32_t y_offset = 0;
    std::uint16_t glyph_id = 0;
};
static_assert(sizeof(ShapedGlyph) <= 32, "a shaped glyph record holds no padding");

struct ShapedRun {
    std::vector<ShapedGlyph> glyphs;  // logical order, also right to left
    std::vector<std::uint8_t> bidi_levels;
    std::optional<Tag> language;
    std::pair<std::size_t, std::size_t> text_range;
    std::uint16_t units_per_em = 0;  // of the run's face: the glyphs' unit
    Tag script = 0;
    bool rtl = false;
};

struct ShapedText {
    std::string text;
    std::vector<ShapedRun> runs;
    std::vector<std::uint8_t> levels;
    // Code points no face of the chain maps, each once, in text order:
    // they are shaped as glyph 0 of a neighbour's face.
    std::vector<std::uint32_t> missing_codepoints;
    std::shared_ptr<const text::font::FontCollection> collection;
    float size = 0;

    // Where a line may break, computed from the text when asked: most
    // shaped texts (labels) are never broken into lines, and the analysis
    // costs as much as shaping a short text.
    std::vector<std::size_t> legal_breaks() const;
    // The digests of the chain's faces, in chain order: the collection's
    // own, not copied into every shaped text.
    std::vector<text::font::FaceDescriptor> descriptors() const;
};

// A caller's feature setting; the first setting of a tag counts.
struct FeatureSetting {
    Tag tag = 0;
    bool enabled = false;
    bool operator==(const FeatureSetting&) const = default;
};

}  // namespace qv::text::shaping
