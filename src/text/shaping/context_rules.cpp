#include "text/shaping/context_rules.hpp"

#include <algorithm>
#include <optional>

#include "text/shaping/opentype_views.hpp"

namespace qv::text::shaping {

namespace {

// Reads a count and that many u16 values at `at`; false when they do not fit.
// (Three for every rule tried: inline.)
[[gnu::always_inline]] inline bool read_array(const ByteReader& t, std::size_t& at, U16Run& out, bool minus_one = false) {
    if (!t.fits(at, 2)) return false;
    std::size_t count = t.u16_at(at);
    at += 2;
    if (!t.fits(at, 2 * count)) return false;
    if (minus_one) {
        if (count == 0) return false;
        out = U16Run(t.bytes().data() + at, count - 1);
        at += 2 * (count - 1);
        return true;
    }
    out = U16Run(t.bytes().data() + at, count);
    at += 2 * count;
    return true;
}

// The records that fit of the `count` stated at `at`.
void read_records(const ByteReader& t, std::size_t at, std::size_t count, ContextRule& rule) {
    const std::size_t fit = at <= t.size() ? (t.size() - at) / 4 : 0;
    rule.records = RecordRun(t.bytes().data() + std::min(at, t.size()), std::min(count, fit));
}

// A chained rule (formats 1 and 2): backtrack, input and lookahead arrays,
// then the records.
std::optional<ContextRule> read_chain_rule(const ByteReader& t, std::size_t at) {
    ContextRule rule;
    if (!read_array(t, at, rule.backtrack) || !read_array(t, at, rule.input, true) ||
        !read_array(t, at, rule.lookahead) || !t.fits(at, 2))
        return std::nullopt;
    read_records(t, at + 2, t.u16_at(at), rule);
    return rule;
}

// A context rule (formats 1 and 2): glyph count, record count, the input
// after its first element, then the records.
std::optional<ContextRule> read_context_rule(const ByteReader& t, std::size_t at) {
    ContextRule rule;
    if (!t.fits(at, 4)) return std::nullopt;
    const std::size_t glyphs = t.u16_at(at), records = t.u16_at(at + 2);
    if (glyphs == 0 || !t.fits(at + 4, 2 * (glyphs - 1))) return std::nullopt;
    rule.input = U16Run(t.bytes().data() + at + 4, glyphs - 1);
    read_records(t, at + 4 + 2 * (glyphs - 1), records, rule);
    return rule;
}

}  // namespace

bool ContextRules::matches(const ByteReader& t, int seq, std::uint16_t element, std::uint16_t glyph) const {
    if (format == 1) return element == glyph;
    if (format == 2) {
        const ClassIndex* kept = kept_classes[seq];
        return (kept ? kept->class_of(glyph) : ClassDef{t, class_defs[seq]}.class_of(glyph)) == element;
    }
    return Coverage{t, subtable + element}.index(glyph).has_value();
}

std::optional<ContextRule> ContextRules::rule(const ByteReader& t, std::size_t r) const {
    if (r < rules.size()) return rules[r];
    r -= rules.size();
    if (r >= rule_set_count) return std::nullopt;
    const std::size_t at = rule_set + t.u16_at(rule_set + 2 + 2 * r);
    return chained ? read_chain_rule(t, at) : read_context_rule(t, at);
}

ContextRules context_rules(const ByteReader& t, std::size_t sub, bool chained, std::uint16_t first,
                           const CoverageIndex* first_coverage) {
    const ContextRules set = context_rule_set(t, sub, chained, first, first_coverage);
    ContextRules out = set;
    out.rules.clear();
    out.rule_set = out.rule_set_count = 0;
    for (std::size_t r = 0; r < set.count(); ++r)
        if (auto rule = set.rule(t, r)) out.rules.push_back(std::move(*rule));
    return out;
}

ContextRules context_rule_set(const ByteReader& t, std::size_t sub, bool chained, std::uint16_t first,
                              const CoverageIndex* first_coverage,
                              const std::array<std::optional<ClassIndex>, 3>* kept_classes) {
    const auto kept_class = [&](std::size_t seq) -> const ClassIndex* {
        return kept_classes && (*kept_classes)[seq] ? &*(*kept_classes)[seq] : nullptr;
    };
    const auto covered = [&](std::size_t coverage) {
        return first_coverage ? first_coverage->index(first) : Coverage{t, coverage}.index(first);
    };
    ContextRules out;
    out.subtable = sub;
    if (!t.fits(sub, 2)) return out;
    const std::uint16_t format = t.u16_at(sub);
    out.format = format;
    // A glyph the kept first coverage does not list starts no rule, in any
    // format: answered before the rule's arrays are read (most glyphs a
    // contextual lookup is tried at start none of its subtables' rules).
    if (first_coverage && first_coverage->find(first) < 0) return out;
    if (format == 1 || format == 2) {
        if (!t.fits(sub, format == 1 ? 6 : (chained ? 12 : 8))) return out;
        const auto c = covered(sub + t.u16_at(sub + 2));
        if (!c) return out;
        std::size_t set_index = *c;
        std::size_t sets_at = sub + 4;
        if (format == 2 && chained) {
            for (int i = 0; i < 3; ++i) {
                out.class_defs[i] = sub + t.u16_at(sub + 4 + 2 * i);
                out.kept_classes[i] = kept_class(static_cast<std::size_t>(i));
            }
            set_index = out.kept_classes[1] ? out.kept_classes[1]->class_of(first)
                                            : ClassDef{t, out.class_defs[1]}.class_of(first);
            sets_at = sub + 10;
        } else if (format == 2) {
            // One class definition for the whole input.
            out.class_defs[0] = out.class_defs[1] = out.class_defs[2] = sub + t.u16_at(sub + 4);
            out.kept_classes[0] = out.kept_classes[1] = out.kept_classes[2] = kept_class(1);
            set_index = out.kept_classes[1] ? out.kept_classes[1]->class_of(first)
                                            : ClassDef{t, out.class_defs[1]}.class_of(first);
            sets_at = sub + 6;
        }
        const std::size_t set_count = t.u16_at(sets_at);
        if (set_index >= set_count || !t.fits(sets_at + 2, 2 * set_count)) return out;
        const std::uint16_t rel = t.u16_at(sets_at + 2 + 2 * set_index);
        const std::size_t set = sub + rel;
        if (rel == 0 || !t.fits(set, 2)) return out;
        const std::size_t count = t.u16_at(set);
        if (!t.fits(set + 2, 2 * count)) return out;
        out.rule_set = set;
        out.rule_set_count = count;
        out.chained = chained;
    } else if (format == 3 && !chained) {
        // Glyph count, record count, a coverage per input glyph, records.
        if (!t.fits(sub, 6)) return out;
        const std::size_t glyphs = t.u16_at(sub + 2), records = t.u16_at(sub + 4);
        if (glyphs == 0 || !t.fits(sub + 6, 2 * glyphs)) return out;
        if (!covered(sub + t.u16_at(sub + 6))) return out;
        ContextRule rule;
        rule.input = U16Run(t.bytes().data() + sub + 8, glyphs - 1);
        read_records(t, sub + 6 + 2 * glyphs, records, rule);
        out.rules.push_back(std::move(rule));
    } else if (format == 3) {
        std::size_t at = sub + 2;
        ContextRule rule;
        U16Run input;
        if (!read_array(t, at, rule.backtrack) || !read_array(t, at, input) || input.empty() ||
            !read_array(t, at, rule.lookahead) || !t.fits(at, 2))
            return out;
        if (!covered(sub + input[0])) return out;
        rule.input = input.without_first();
        read_records(t, at + 2, t.u16_at(at), rule);
        out.rules.push_back(std::move(rule));
    }
    return out;
}

}  // namespace qv::text::shaping
