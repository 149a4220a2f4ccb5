// Positioning data of a font and Devanagari text: the kern table over a
// short glyph buffer, the GPOS lookups over the same buffer (searching the
// coverage and class tables, then through the arrays the bytes give by
// glyph id, then with a memo of the lookups validated and their glyph
// sets, once to validate and once from the kept records alone, for those
// lookups and for the last of them alone: the same result every way), GPOS
// subtable validation of every checked lookup type at two offsets, and the
// Devanagari syllable and reordering steps over the same bytes read as
// text.
//
// Input: one byte n (glyphs, at most 32), n glyph-id bytes, a 16-bit
// big-endian subtable offset, then the table bytes (kern, GPOS and text).
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "support/check.hpp"
#include "text/font/face_memo.hpp"
#include "text/shaping/devanagari.hpp"
#include "text/shaping/gpos_apply.hpp"
#include "text/shaping/gpos_glyph_index.hpp"
#include "text/shaping/gpos_validation.hpp"
#include "text/shaping/legacy_kern.hpp"
#include "text/shaping/lookup_glyph_sets.hpp"

using namespace qv::text::shaping;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const std::uint8_t> in(data, size);
    if (in.empty()) return 0;
    const std::size_t n = std::min<std::size_t>(in[0] % 33, in.size() - 1);
    std::vector<PositioningGlyph> glyphs(n);
    for (std::size_t i = 0; i < n; ++i) {
        glyphs[i].glyph_id = in[1 + i];
        glyphs[i].cluster = static_cast<std::uint32_t>(i);
        glyphs[i].x_advance = 500;
    }
    in = in.subspan(1 + n);
    if (in.size() < 2) return 0;
    const std::size_t subtable = (in[0] << 8) | in[1];
    const auto table = in.subspan(2);

    // Kerning changes advances only; the buffer keeps its glyphs, in order.
    const std::vector<PositioningGlyph> before = glyphs;
    (void)apply_kern_table(table, glyphs);
    QV_FUZZ_CHECK(glyphs.size() == n);
    for (std::size_t i = 0; i < n; ++i) {
        QV_FUZZ_CHECK(glyphs[i].glyph_id == before[i].glyph_id && glyphs[i].cluster == before[i].cluster);
        QV_FUZZ_CHECK(glyphs[i].x_offset == 0 && glyphs[i].y_offset == 0 && glyphs[i].y_advance == 0);
    }
    // The same bytes as a whole GPOS table: its first lookups in order, then
    // the lookup the offset's low byte names, over a fresh buffer.
    {
        std::vector<PositioningGlyph> positioned = before;
        for (std::size_t i = 0; i < n; ++i) positioned[i].source_clusters = {positioned[i].cluster};
        std::vector<PositioningGlyph> indexed = positioned;
        const std::uint16_t lookups[] = {0, 1, 2, 3, static_cast<std::uint16_t>(subtable & 0xFF)};
        const auto plain = apply_gpos_tables(table, std::nullopt, positioned, lookups, make_tag("latn"));
        if (plain) {
            QV_FUZZ_CHECK(positioned.size() == n);
            for (std::size_t i = 0; i < n; ++i) {
                QV_FUZZ_CHECK(positioned[i].glyph_id == before[i].glyph_id);
                if (positioned[i].attached_to) QV_FUZZ_CHECK(*positioned[i].attached_to < i);
            }
        }
        const std::vector<PositioningGlyph> fresh = indexed;
        const GposGlyphIndex index = GposGlyphIndex::of(table);
        const auto same = [&](const qv::Result<void, TextError>& expected,
                              const std::vector<PositioningGlyph>& expected_glyphs,
                              const qv::Result<void, TextError>& other, const std::vector<PositioningGlyph>& glyphs) {
            QV_FUZZ_CHECK(bool(expected) == bool(other));
            if (!expected) {
                QV_FUZZ_CHECK(expected.error().message() == other.error().message());
                return;
            }
            for (std::size_t i = 0; i < n; ++i) {
                const PositioningGlyph &a = expected_glyphs[i], &b = glyphs[i];
                QV_FUZZ_CHECK(a.x_advance == b.x_advance && a.y_advance == b.y_advance && a.x_offset == b.x_offset &&
                              a.y_offset == b.y_offset && a.attached_to == b.attached_to);
            }
        };
        same(plain, positioned,
             apply_gpos_tables(table, std::nullopt, indexed, lookups, make_tag("latn"), nullptr, nullptr, false,
                               nullptr, &index),
             indexed);
        // With a memo and the lookups' glyph sets: the first call validates,
        // the second reads the kept records alone. The named lookup alone
        // too: one pair lookup is what most short spans meet.
        const auto sets = LookupGlyphSets::of(table, LookupGlyphSets::Table::Gpos);
        const std::span<const std::uint16_t> lists[] = {lookups, std::span<const std::uint16_t>(lookups).last(1)};
        for (const std::span<const std::uint16_t> list : lists) {
            std::vector<PositioningGlyph> reference = fresh;
            const auto expected = apply_gpos_tables(table, std::nullopt, reference, list, make_tag("latn"));
            qv::text::font::FaceMemo memo;
            for (int round = 0; round < 2; ++round) {
                std::vector<PositioningGlyph> kept = fresh;
                same(expected, reference,
                     apply_gpos_tables(table, std::nullopt, kept, list, make_tag("latn"), &memo, &sets, false, nullptr,
                                       &index),
                     kept);
            }
        }
    }
    for (std::uint16_t type = 1; type <= 6; ++type) {
        (void)validate_subtable(table.data(), table.size(), type, 0);
        (void)validate_subtable(table.data(), table.size(), type, subtable);
    }

    const std::string_view text(reinterpret_cast<const char*>(table.data()), std::min<std::size_t>(table.size(), 256));
    const auto syllables = syllable_ranges(text);
    for (std::size_t i = 0; i < syllables.size(); ++i) {
        QV_FUZZ_CHECK(syllables[i].start < syllables[i].end && syllables[i].end <= text.size());
        if (i) QV_FUZZ_CHECK(syllables[i - 1].end <= syllables[i].start);
    }
    auto chars = clustered_chars(text);
    reorder_vowel_sign_i(chars);
    std::vector<Glyph> buffer;
    for (const ClusteredChar& c : chars) buffer.emplace_back(static_cast<std::uint16_t>(c.character & 0xFFFF), c.cluster);
    const std::size_t count = buffer.size();
    add_devanagari_form_tags(text, buffer);
    reorder_devanagari_glyphs(text, buffer);
    QV_FUZZ_CHECK(buffer.size() == count);
    return 0;
}
