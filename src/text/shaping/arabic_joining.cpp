#include "text/shaping/arabic_joining.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

#include "text/shaping/scratch_vector.hpp"
#include "text/shaping/tag.hpp"
#include "text/unicode/joining_type.hpp"

namespace qv::text::shaping {
namespace {

using J = text::unicode::JoiningType;

bool joins_on_left_side(J t) { return t == J::DualJoining || t == J::JoinCausing || t == J::LeftJoining; }

bool joins_on_right_side(J t) { return t == J::DualJoining || t == J::JoinCausing || t == J::RightJoining; }

J type_of(const SpanCodePoint& cp) { return text::unicode::joining_type_of(static_cast<std::uint32_t>(cp.value)); }

void add_tag(Glyph& glyph, Tag tag) {
    if (std::find(glyph.feature_tags.begin(), glyph.feature_tags.end(), tag) == glyph.feature_tags.end())
        glyph.feature_tags.push_back(tag);
}

// Calls put(i, form) for each code point i that takes a form, in text
// order. The nearest non-transparent types on each side of a code point:
// the one before is carried along, the one after is searched ahead from
// the last answer and its type kept for its own turn, so each letter's
// type is read once.
template <class Put>
void for_each_form(std::span<const SpanCodePoint> cps, Put&& put) {
    const std::size_t n = cps.size();
    std::optional<J> before;
    std::size_t ahead = 0;         // the first non-transparent code point after the current one, or n
    J ahead_type = J::NonJoining;  // its type, where ahead < n
    for (std::size_t i = 0; i < n; ++i) {
        // (A search ahead only ever stops past the code point it starts from.)
        const J t = i != 0 && ahead == i ? ahead_type : type_of(cps[i]);
        if (t == J::Transparent) continue;
        if (ahead <= i) {
            ahead = i + 1;
            while (ahead < n && (ahead_type = type_of(cps[ahead])) == J::Transparent) ++ahead;
        }
        const std::optional<J> previous = before;
        before = t;
        // Only letters that join take a form: a non-joining character (a
        // Latin letter, a digit, a space in the span) is left as it is.
        if (t == J::NonJoining) continue;
        const bool joins_previous = previous && joins_on_left_side(*previous) && joins_on_right_side(t);
        const bool joins_next = joins_on_left_side(t) && ahead < n && joins_on_right_side(ahead_type);
        const Tag form = joins_previous && joins_next ? make_tag("medi")
                         : joins_next                 ? make_tag("init")
                         : joins_previous             ? make_tag("fina")
                                                      : make_tag("isol");
        put(i, form);
    }
}

}  // namespace

void add_arabic_form_tags(std::span<const SpanCodePoint> cps, std::vector<Glyph>& glyphs) {
    // Most spans have one glyph a code point, in text order: code point i's
    // glyph is glyph i, with no cluster to look for.
    const bool one_each =
        glyphs.size() == cps.size() &&
        std::equal(glyphs.begin(), glyphs.end(), cps.begin(),
                   [](const Glyph& g, const SpanCodePoint& cp) { return g.cluster == cp.offset; });
    if (one_each) {
        for_each_form(cps, [&](std::size_t i, Tag form) { add_tag(glyphs[i], form); });
        return;
    }
    // Otherwise glyphs mostly come in text order, clusters rising, so each
    // code point's glyphs lie at or after the previous one's and one walk
    // finds them; only glyphs out of that order are put in order aside
    // first (by cluster, then place, as the walk meets them otherwise).
    const bool in_order = std::is_sorted(glyphs.begin(), glyphs.end(),
                                         [](const Glyph& a, const Glyph& b) { return a.cluster < b.cluster; });
    struct GlyphsByCluster;
    ScratchVector<std::pair<std::uint32_t, std::size_t>, GlyphsByCluster> kept_by_cluster;
    std::vector<std::pair<std::uint32_t, std::size_t>>& by_cluster = *kept_by_cluster;
    if (!in_order) {
        by_cluster.reserve(glyphs.size());
        for (std::size_t i = 0; i < glyphs.size(); ++i) by_cluster.emplace_back(glyphs[i].cluster, i);
        std::sort(by_cluster.begin(), by_cluster.end());
    }
    const std::size_t glyph_count = glyphs.size();
    const auto glyph_at = [&](std::size_t k) -> Glyph& { return glyphs[in_order ? k : by_cluster[k].second]; };
    std::size_t from = 0;  // the first glyph whose cluster is not below the current offset
    for_each_form(cps, [&](std::size_t i, Tag form) {
        const std::uint32_t offset = cps[i].offset;
        while (from < glyph_count && glyph_at(from).cluster < offset) ++from;
        for (std::size_t k = from; k < glyph_count && glyph_at(k).cluster == offset; ++k) add_tag(glyph_at(k), form);
    });
}

}  // namespace qv::text::shaping
