// Context and chained context substitution (formats 1 to 3 of each; a
// context rule is a chained one without backtrack and lookahead): match
// backtrack, input and lookahead around the position, skipping what the
// lookup's filter ignores, then run the rule's nested lookups at the matched input glyphs.
// A record's sequence index counts the input as the earlier records left
// it: the glyphs a nested lookup puts in join the input where they stand,
// and the glyphs it takes out (a ligature's later components, a deleted
// glyph) leave it, so later entries move down. Each input glyph is followed
// by its serial as the buffer changes. The pass goes on after the rule's
// input: its end moves with the glyphs the nested lookups put in or take
// out.
#include <algorithm>
#include <cstddef>
#include <optional>
#include <vector>

#include "text/shaping/context_rules.hpp"
#include "text/shaping/gsub_apply.hpp"
#include "text/shaping/glyph_buffer.hpp"
#include "text/shaping/small_vector.hpp"

namespace qv::text::shaping {

Result<bool, TextError> apply_chain_context(const GsubContext& ctx, const GlyphFilter& filter, std::size_t sub,
                                            std::vector<Glyph>& buffer, std::size_t p, int depth, bool chained) {
    GlyphBuffer work(std::move(buffer));
    auto applied = apply_chain_context_in(ctx, filter, sub, work, p, depth, chained);
    buffer = std::move(work).take();
    if (!applied) return unexpected(std::move(applied).error());
    return applied->has_value();
}

Result<std::optional<std::size_t>, TextError> apply_chain_context_in(const GsubContext& ctx, const GlyphFilter& filter,
                                                                    std::size_t sub, GlyphBuffer& buffer, std::size_t p,
                                                                    int depth, bool chained,
                                                                    const CoverageIndex* first_coverage,
                                                                    const std::array<std::optional<ClassIndex>, 3>*
                                                                        kept_classes) {
    const std::optional<std::size_t> none;
    const ByteReader t = ctx.gsub->table();
    if (!t.fits(sub, 2) || p >= buffer.size()) return none;
    // Rules are read one at a time: the first that matches ends the search.
    const ContextRules candidates = context_rule_set(t, sub, chained, buffer[p].glyph_id, first_coverage, kept_classes);
    const std::uint32_t syllable = buffer[p].syllable;
    auto matches = [&](int seq, std::uint16_t element, std::uint16_t glyph) {
        return candidates.matches(t, seq, element, glyph);
    };
    auto previous = [&](std::size_t j) -> std::optional<std::size_t> {
        while (j-- > 0)
            if (!filter.ignored_id(buffer[j].glyph_id)) return j;
        return std::nullopt;
    };
    auto next = [&](std::size_t j) -> std::optional<std::size_t> {
        for (++j; j < buffer.size(); ++j)
            if (!filter.ignored_id(buffer[j].glyph_id)) return j;
        return std::nullopt;
    };

    for (std::size_t r = 0; r < candidates.count(); ++r) {
        const auto candidate = candidates.rule(t, r);
        if (!candidate) continue;
        const ContextRule& rule = *candidate;
        bool ok = true;
        std::size_t j = p;
        for (const std::uint16_t element : rule.backtrack) {
            const auto prev = previous(j);
            if (!prev || buffer[*prev].syllable != syllable || !matches(0, element, buffer[*prev].glyph_id)) {
                ok = false;
                break;
            }
            j = *prev;
        }
        if (!ok) continue;
        // The input as the records so far left it, in buffer order.
        SmallVector<std::size_t, 8> input{p};
        for (const std::uint16_t element : rule.input) {
            const auto at = next(input.back());
            if (!at || buffer[*at].syllable != syllable || !matches(1, element, buffer[*at].glyph_id)) {
                ok = false;
                break;
            }
            input.push_back(*at);
        }
        if (!ok) continue;
        j = input.back();
        for (const std::uint16_t element : rule.lookahead) {
            const auto at = next(j);
            if (!at || buffer[*at].syllable != syllable || !matches(2, element, buffer[*at].glyph_id)) {
                ok = false;
                break;
            }
            j = *at;
        }
        if (!ok) continue;

        // Signed: a deletion can bring the end back to where it applied.
        std::ptrdiff_t input_end = static_cast<std::ptrdiff_t>(input.back()) + 1;
        const std::size_t input_count = input.size();
        SmallVector<std::uint64_t, 8> serials;
        for (const std::size_t pos : input) serials.push_back(buffer[pos].serial);
        for (const auto& [sequence_index, lookup_index] : rule.records) {
            if (sequence_index >= input_count)
                return unexpected(TextError::malformed("GSUB contextual sequence index"));
            // Earlier records took out so much that this one points past the input.
            if (sequence_index >= input.size()) continue;
            std::optional<LookupView> read;
            const LookupView* nested = lookup_of(ctx, lookup_index, read);
            if (!nested) return unexpected(TextError::malformed("GSUB contextual lookup"));
            const std::uint64_t inserted_before = buffer.inserted();
            const std::uint64_t fresh_from = buffer.next_serial();
            const std::size_t size_before = buffer.size();
            const std::size_t at = input[sequence_index];
            auto applied = apply_lookup_in(ctx, lookup_index, *nested, buffer, at, depth + 1);
            if (!applied) return unexpected(std::move(applied).error());
            // The input's end follows the net change, but never falls
            // before the glyph just worked on.
            input_end += static_cast<std::ptrdiff_t>(buffer.size()) - static_cast<std::ptrdiff_t>(size_before);
            input_end = std::max(input_end, static_cast<std::ptrdiff_t>(at));
            // Nested lookups change glyphs at their position or later only,
            // so a glyph still there lies between p and its old position
            // plus the glyphs put in meanwhile; one that is gone stays gone
            // (fresh serials are new).
            const std::size_t growth = static_cast<std::size_t>(buffer.inserted() - inserted_before);
            SmallVector<std::size_t, 8> kept;
            SmallVector<std::uint64_t, 8> kept_serials;
            for (std::size_t e = 0; e < input.size(); ++e) {
                const std::size_t last = std::min(buffer.size(), input[e] + growth + 1);
                for (std::size_t b = p; b < last; ++b)
                    if (buffer[b].serial == serials[e]) {
                        kept.push_back(b);
                        kept_serials.push_back(serials[e]);
                        break;
                    }
            }
            // The glyphs this lookup put in inside the input join it where
            // they stand, unless the rule's filter passes over them.
            input.clear();
            serials.clear();
            std::size_t k = 0;
            const std::size_t end = std::min(buffer.size(), static_cast<std::size_t>(input_end));
            for (std::size_t b = at; b < end && growth > 0; ++b) {
                if (buffer[b].serial < fresh_from || filter.ignored_id(buffer[b].glyph_id)) continue;
                for (; k < kept.size() && kept[k] < b; ++k) {
                    input.push_back(kept[k]);
                    serials.push_back(kept_serials[k]);
                }
                input.push_back(b);
                serials.push_back(buffer[b].serial);
            }
            for (; k < kept.size(); ++k) {
                input.push_back(kept[k]);
                serials.push_back(kept_serials[k]);
            }
        }
        return std::optional<std::size_t>{static_cast<std::size_t>(input_end)};
    }
    return none;
}

}  // namespace qv::text::shaping
