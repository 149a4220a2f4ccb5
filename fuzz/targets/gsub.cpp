// GSUB and GDEF bytes of a font: the layout header, lookup selection with
// the default features, and every selected lookup applied over a short
// glyph buffer under the span's work budget.
//
// Input: one byte n (glyphs, at most 32), n glyph-id bytes, a 16-bit
// big-endian GDEF length, the GDEF bytes, then the GSUB bytes.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "support/check.hpp"
#include "text/shaping/effective_features.hpp"
#include "text/shaping/gsub_apply.hpp"
#include "text/shaping/layout_table.hpp"

using namespace qv::shaping;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const std::uint8_t> in(data, size);
    if (in.empty()) return 0;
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
