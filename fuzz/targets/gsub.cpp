// GSUB and GDEF bytes of a font: the layout header, lookup selection with
// the default features, and every selected lookup applied over a short
// glyph buffer under the span's work budget.
//
// Input: one byte n (glyphs, at most 32), n glyph-id bytes, a 16-bit
// big-endian GDEF length, the GDEF bytes, then the GSUB bytes.
//
// An input that starts like a font file (TrueType or CFF version tag) is
// instead a whole face, shaped through the span pipeline for Latin, Arabic
// and Devanagari texts: cmap, GSUB, GDEF, GPOS or kern and the metrics the
// face carries, as a span sees them.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include <memory>
#include <string>
#include <string_view>

#include "support/check.hpp"
#include "text/shaping/effective_features.hpp"
#include "text/shaping/gsub_apply.hpp"
#include "text/shaping/layout_table.hpp"
#include "text/shaping/shape_span.hpp"

using namespace qv::text::shaping;

namespace {

bool gsub_fuzz_is_font(std::span<const std::uint8_t> in) {
    if (in.size() < 4) return false;
    const std::string_view tag(reinterpret_cast<const char*>(in.data()), 4);
    return tag == std::string_view("\0\1\0\0", 4) || tag == "OTTO" || tag == "true";
}

// Each text is one span of one script in face 0, with and without a
// language and with 'liga' turned off.
void gsub_fuzz_shape_font(std::span<const std::uint8_t> in) {
    const std::vector<qv::text::font::FontData> faces{
        {"fuzz", std::make_shared<const std::vector<std::uint8_t>>(in.begin(), in.end()), 0, {}}};
    struct SpanText {
        const char* text;
        Tag script;
        std::uint8_t level;
    };
    const SpanText texts[] = {
        {"AV fi\xCC\x81m\xEF\xAC\x81\xE2\x80\x8B", make_tag("latn"), 0},
        {"\xD8\xA8\xE2\x80\x8D\xD8\xA8\xE2\x80\x8C\xD8\xA8\xD9\x8E\xD8\xA8\xD8\xA7 \xD8\xA8", make_tag("arab"), 1},
        {"\xE0\xA4\xB0\xE0\xA5\x8D\xE0\xA4\x95\xE0\xA5\x80 \xE0\xA4\x95\xE0\xA5\x8D\xE0\xA4\xB7"
         "\xE0\xA4\xBF \xE0\xA4\x95\xE0\xA5\x8D\xE0\xA4\xB0\xE0\xA5\x8D\xE0\xA4\xAF",
         make_tag("deva"), 0},
    };
    const FeatureSetting no_liga{make_tag("liga"), false};
    for (const SpanText& t : texts) {
        const std::string_view text(t.text);
        std::vector<Character> characters;
        for (std::size_t at = 0; at < text.size();) {
            // Character boundaries at UTF-8 lead bytes; the texts are valid.
            std::size_t next = at + 1;
            while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) ++next;
            Character c;
            c.font_index = 0;
            c.byte_start = at;
            c.byte_end = next;
            c.script = t.script;
            c.level = t.level;
            characters.push_back(c);
            at = next;
        }
        for (const std::optional<Tag> language : {std::optional<Tag>{}, std::optional<Tag>{make_tag("TRK ")}}) {
            for (const std::span<const FeatureSetting> settings :
                 {std::span<const FeatureSetting>{}, std::span<const FeatureSetting>{&no_liga, 1}}) {
                const auto run = shape_span(text, 0, characters.size(), characters, faces, language, settings);
                if (!run) {
                    QV_FUZZ_CHECK(!run.error().message().empty());
                    continue;
                }
                for (const ShapedGlyph& g : run->glyphs) QV_FUZZ_CHECK(g.cluster < text.size());
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const std::uint8_t> in(data, size);
    if (in.empty()) return 0;
    if (gsub_fuzz_is_font(in)) {
        gsub_fuzz_shape_font(in);
        return 0;
    }
    const std::size_t n = std::min<std::size_t>(in[0] % 33, in.size() - 1);
    std::vector<Glyph> glyphs;
    for (std::size_t i = 0; i < n; ++i) {
        glyphs.emplace_back(in[1 + i], static_cast<std::uint32_t>(i));
        glyphs.back().serial = i + 1;
    }
    in = in.subspan(1 + n);
    if (in.size() < 2) return 0;
    const std::size_t gdef_length = std::min<std::size_t>((in[0] << 8) | in[1], in.size() - 2);
    const auto gdef_bytes = in.subspan(2, gdef_length);
    const auto gsub_bytes = in.subspan(2 + gdef_length);

    const auto gdef = GdefView::parse(gdef_bytes);
    const auto gsub = GsubView::parse(gsub_bytes);
    const Tag script = make_tag("latn");
    auto table = LayoutTable::parse(gsub_bytes);
    if (!table) return 0;
    auto features = effective_features(gsub_bytes, script, false, 0, {});
    if (!features) return 0;
    for (const std::optional<Tag> language : {std::optional<Tag>{}, std::optional<Tag>{make_tag("TRK ")}}) {
        auto selected = table->selected_feature_lookups(script, language, *features);
        if (!selected || !gsub) continue;
        std::vector<Glyph> buffer = glyphs;
        GsubWorkLimit limit = GsubWorkLimit::for_span(buffer.size());
        const GsubContext context{gdef ? &*gdef : nullptr, gsub_bytes, &*gsub, script, &limit};
        for (const SelectedLookup& lookup : *selected) {
            if (!apply_lookup_pass(context, lookup.lookup_index, buffer)) break;
            QV_FUZZ_CHECK(buffer.size() <= limit.max_glyphs);
            for (const Glyph& g : buffer) QV_FUZZ_CHECK(!g.source_clusters.empty());
        }
    }
    return 0;
}
