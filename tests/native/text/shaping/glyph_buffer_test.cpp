#include "text/shaping/glyph_buffer.hpp"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace qv::text::shaping {
namespace glyph_buffer_test {

std::vector<std::uint16_t> ids(const std::vector<Glyph>& glyphs) {
    std::vector<std::uint16_t> out;
    for (const Glyph& g : glyphs) out.push_back(g.glyph_id);
    return out;
}

// Random removals and replacements anywhere, checked against a plain
// sequence after every step: the same glyphs, lists and order.
TEST(GlyphBuffer, BehavesAsAPlainSequence) {
    std::mt19937 random(11);
    for (int trial = 0; trial < 50; ++trial) {
        std::vector<Glyph> model;
        for (std::uint16_t i = 0; i < 20; ++i) {
            model.emplace_back(i, i);
            model.back().serial = i + 1;
        }
        GlyphBuffer buffer(model);
        std::uint16_t next_id = 100;
        std::uint64_t inserted = 0;
        for (int step = 0; step < 60 && !model.empty(); ++step) {
            const std::size_t at = random() % model.size();
            if (random() % 2) {
                model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
                buffer.erase(at);
            } else {
                std::vector<Glyph> with;
                for (std::size_t k = random() % 4; k > 0; --k) {
                    with.emplace_back(next_id, next_id);
                    with.back().serial = next_id++;
                }
                inserted += with.size();
                model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
                model.insert(model.begin() + static_cast<std::ptrdiff_t>(at), with.begin(), with.end());
                buffer.replace(at, with);
            }
            ASSERT_EQ(buffer.size(), model.size());
            for (std::size_t i = 0; i < model.size(); ++i) {
                ASSERT_EQ(buffer[i].glyph_id, model[i].glyph_id) << trial << " " << step;
                ASSERT_EQ(buffer[i].source_clusters, model[i].source_clusters);
            }
            // A search from any position, the gap before or after it, finds
            // what a search of the plain sequence finds (its size: none).
            const auto taken = [](const Glyph& g) { return g.glyph_id % 3 == 0; };
            for (std::size_t from = 0; from <= model.size(); ++from) {
                std::size_t expected = from;
                while (expected < model.size() && !taken(model[expected])) ++expected;
                ASSERT_EQ(buffer.find_from(from, taken), expected) << trial << " " << step << " from " << from;
            }
        }
        EXPECT_GT(buffer.next_serial(), std::uint64_t{next_id} - 1);
        EXPECT_EQ(buffer.inserted(), inserted);
        EXPECT_EQ(ids(std::move(buffer).take()), ids(model));
    }
}

// The serials are read only when first needed, yet the next one stays
// above every serial the buffer held, also one whose glyph has gone since:
// the largest removed first, by an erase or by a replacement.
TEST(GlyphBuffer, NextSerialStaysAboveARemovedGlyphs) {
    for (const bool replaced : {false, true}) {
        std::vector<Glyph> glyphs;
        for (const std::uint64_t serial : {4, 9, 2}) {
            glyphs.emplace_back(static_cast<std::uint16_t>(serial), 0);
            glyphs.back().serial = serial;
        }
        GlyphBuffer buffer(glyphs);
        if (replaced) buffer.replace(1, {});
        else buffer.erase(1);
        EXPECT_EQ(buffer.size(), 2u);
        EXPECT_EQ(buffer.next_serial(), 10u) << replaced;
    }
}

}  // namespace glyph_buffer_test
}  // namespace qv::text::shaping
