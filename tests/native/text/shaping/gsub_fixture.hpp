// A fixture font's GSUB and GDEF read for the substitution tests, and
// buffers spelled with the fixture's glyph names.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "font_test_data.hpp"
#include "text/shaping/gsub_apply.hpp"
#include "text/shaping/layout_table.hpp"

namespace qv::text::shaping::testing {

// The glyph order of the GSUB fixtures (tools/text_fixtures).
inline const std::vector<std::string>& glyph_names() {
    static const std::vector<std::string> names{".notdef", "f", "i", "a", "b", "c", "x", "y",
                                                "z", "A", "B", "m", "n", "ff", "fi", "ffi"};
    return names;
}

inline std::uint16_t gid(const std::string& name) {
    const auto& names = glyph_names();
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) return static_cast<std::uint16_t>(i);
    ADD_FAILURE() << "no glyph " << name;
    return 0;
}

// One glyph per name, one byte of text each, numbered as the pipeline does.
inline std::vector<Glyph> buffer(const std::vector<std::string>& names) {
    std::vector<Glyph> out;
    for (std::size_t i = 0; i < names.size(); ++i) {
        out.emplace_back(gid(names[i]), static_cast<std::uint32_t>(i));
        out.back().serial = i + 1;
    }
    return out;
}

inline std::vector<std::string> names_of(const std::vector<Glyph>& glyphs) {
    std::vector<std::string> out;
    for (const Glyph& g : glyphs) out.push_back(g.glyph_id < glyph_names().size() ? glyph_names()[g.glyph_id] : "?");
    return out;
}

inline Tag tag_of(const char* text) {
    return (Tag(std::uint8_t(text[0])) << 24) | (Tag(std::uint8_t(text[1])) << 16) | (Tag(std::uint8_t(text[2])) << 8) |
           Tag(std::uint8_t(text[3]));
}

struct GsubFixture {
    // The face reads its tables from the font's bytes, so they are kept
    // for as long as it is read.
    explicit GsubFixture(const std::string& file)
        : font{file, text::font::testing::file_bytes(text::font::testing::font_data_path(file)), 0, {}} {
        auto face = text::font::FontCollection::parse_face(font);
        EXPECT_TRUE(face) << file;
        if (!face) return;
        gsub_bytes = face->table(make_tag("GSUB")).value_or(std::vector<std::uint8_t>{});
        gdef_bytes = face->table(make_tag("GDEF")).value_or(std::vector<std::uint8_t>{});
        gsub = GsubView::parse(gsub_bytes);
        gdef = GdefView::parse(gdef_bytes);
        EXPECT_TRUE(gsub) << file;
    }

    GsubContext context(GsubWorkLimit* limit = nullptr) const {
        return {gdef ? &*gdef : nullptr, std::span<const std::uint8_t>(gsub_bytes), gsub ? &*gsub : nullptr,
                make_tag("latn"), limit};
    }

    // The lookups the feature lists, in order.
    std::vector<std::uint16_t> lookups_of(const char* tag) const {
        auto table = LayoutTable::parse(gsub_bytes);
        EXPECT_TRUE(table);
        auto index = table->feature_index(tag_of(tag));
        EXPECT_TRUE(index) << tag;
        return index ? table->feature_lookups(*index).value() : std::vector<std::uint16_t>{};
    }

    // Every lookup of the feature over the buffer, in order.
    Result<void, TextError> run(const char* tag, std::vector<Glyph>& glyphs, GsubWorkLimit* limit = nullptr) const {
        for (const std::uint16_t lookup : lookups_of(tag)) QV_TRY(apply_lookup_pass(context(limit), lookup, glyphs));
        return {};
    }

    text::font::FontData font;
    std::vector<std::uint8_t> gsub_bytes, gdef_bytes;
    std::optional<GsubView> gsub;
    std::optional<GdefView> gdef;
};

}  // namespace qv::text::shaping::testing
