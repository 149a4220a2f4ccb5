#include "text/shaping/gsub_apply.hpp"

#include <algorithm>

namespace qv::shaping {

namespace {

constexpr std::uint16_t kIgnoreBase = 0x0002;
constexpr std::uint16_t kIgnoreLigatures = 0x0004;
constexpr std::uint16_t kIgnoreMarks = 0x0008;
constexpr std::uint16_t kUseMarkFilteringSet = 0x0010;
constexpr int kMaxDepth = 16;

bool supported(std::uint16_t type) { return (type >= 1 && type <= 4) || type == 6; }

std::uint64_t next_serial(const std::vector<Glyph>& buffer) {
    std::uint64_t largest = 0;
    for (const Glyph& g : buffer) largest = std::max(largest, g.serial);
    return largest + 1;
}

Result<void, TextError> work_limit() { return unexpected(TextError::malformed("GSUB work limit")); }

// Replaces the glyph at p by the sequence; false when the buffer would
// outgrow the span's budget.
Result<std::size_t, TextError> apply_multiple(const GsubContext& ctx, const ByteReader& t, std::size_t sub,
                                              std::uint16_t c, std::vector<Glyph>& buffer, std::size_t p) {
    auto broken = [] { return unexpected(TextError::malformed("GSUB multiple")); };
    if (!t.fits(sub + 4, 2)) return broken();
    const std::size_t count = t.u16_at(sub + 4);
    if (c >= count || !t.fits(sub + 6, 2 * count)) return broken();
    const std::uint16_t rel = t.u16_at(sub + 6 + 2 * c);
    const std::size_t seq = sub + rel;
    if (rel == 0 || !t.fits(seq, 2)) return broken();
    const std::size_t n = t.u16_at(seq);
    if (!t.fits(seq + 2, 2 * n)) return broken();
    if (ctx.limit && n > 1 && buffer.size() - 1 + n > ctx.limit->max_glyphs) {
        QV_TRY(work_limit());
    }
    const Glyph templ = buffer[p];
    std::vector<Glyph> out;
    out.reserve(n);
    std::uint64_t fresh = next_serial(buffer);
    for (std::size_t i = 0; i < n; ++i) {
        Glyph g(t.u16_at(seq + 2 + 2 * i), templ.cluster);
        g.feature_tags = templ.feature_tags;
        g.serial = i == 0 ? templ.serial : fresh++;
        out.push_back(std::move(g));
    }
    buffer.erase(buffer.begin() + static_cast<std::ptrdiff_t>(p));
    buffer.insert(buffer.begin() + static_cast<std::ptrdiff_t>(p), out.begin(), out.end());
    return n;
}

// 1 when a ligature of the set matched, 0 when none did.
Result<std::size_t, TextError> apply_ligature(const GlyphFilter& filter, const ByteReader& t, std::size_t sub,
                                              std::uint16_t c, std::vector<Glyph>& buffer, std::size_t p) {
    auto broken = [] { return unexpected(TextError::malformed("GSUB ligature")); };
    if (!t.fits(sub + 4, 2)) return broken();
    const std::size_t count = t.u16_at(sub + 4);
    if (c >= count || !t.fits(sub + 6, 2 * count)) return broken();
    const std::uint16_t rel = t.u16_at(sub + 6 + 2 * c);
    const std::size_t set = sub + rel;
    if (rel == 0 || !t.fits(set, 2)) return broken();
    const std::size_t ligatures = t.u16_at(set);
    if (!t.fits(set + 2, 2 * ligatures)) return broken();
    for (std::size_t l = 0; l < ligatures; ++l) {
        const std::uint16_t lrel = t.u16_at(set + 2 + 2 * l);
        const std::size_t lig = set + lrel;
        if (lrel == 0 || !t.fits(lig, 4)) continue;
        const std::size_t components = t.u16_at(lig + 2);
        if (components == 0 || !t.fits(lig + 4, 2 * (components - 1))) continue;
        std::vector<std::size_t> matched{p};
        bool ok = true;
        for (std::size_t k = 1; k < components && ok; ++k) {
            std::size_t j = matched.back() + 1;
            while (j < buffer.size() && filter.ignored_id(buffer[j].glyph_id)) ++j;
            if (j >= buffer.size() || buffer[j].glyph_id != t.u16_at(lig + 4 + 2 * (k - 1))) ok = false;
            else matched.push_back(j);
        }
        if (!ok) continue;
        const Glyph templ = buffer[p];
        Glyph out(t.u16_at(lig), templ.cluster);
        out.source_clusters.clear();
        for (const std::size_t m : matched) {
            out.cluster = std::min(out.cluster, buffer[m].cluster);
            out.source_clusters.insert(out.source_clusters.end(), buffer[m].source_clusters.begin(),
                                       buffer[m].source_clusters.end());
        }
        out.feature_tags = templ.feature_tags;
        out.serial = templ.serial;
        buffer[p] = std::move(out);
        for (std::size_t m = matched.size(); m-- > 1;)
            buffer.erase(buffer.begin() + static_cast<std::ptrdiff_t>(matched[m]));
        return std::size_t{1};
    }
    return std::size_t{0};
}

}  // namespace

bool GlyphFilter::ignored_id(std::uint16_t glyph) const {
    if (!gdef || !gdef->glyph_classes()) return false;
    switch (gdef->glyph_classes()->class_of(glyph)) {
        case 1: return (lookup_flags & kIgnoreBase) != 0;
        case 2: return (lookup_flags & kIgnoreLigatures) != 0;
        case 3: break;
        default: return false;
    }
    if (lookup_flags & kIgnoreMarks) return true;
    if (lookup_flags & kUseMarkFilteringSet)
        return !(mark_filtering_set && gdef->in_mark_set(*mark_filtering_set, glyph));
    const std::uint16_t attach_type = lookup_flags >> 8;
    if (attach_type == 0) return false;
    if (!gdef->mark_attach_classes()) return true;
    return gdef->mark_attach_classes()->class_of(glyph) != attach_type;
}

Result<void, TextError> validate_lookup_types(std::span<const std::uint8_t> gsub, std::size_t i, Tag script) {
    const ByteReader t(gsub);
    const std::size_t L = t.size();
    if (L <= 9) return unexpected(TextError::out_of_bounds(8, 2));
    const std::size_t ll = t.u16_at(8);
    if (ll + 2 > L) return unexpected(TextError::out_of_bounds(ll, 2));
    const std::size_t n = t.u16_at(ll);
    if (ll + 2 + 2 * n > L) return unexpected(TextError::out_of_bounds(ll + 2, 2 * n));
    if (i >= n) return unexpected(TextError::malformed("GSUB LookupList"));
    const std::size_t T = ll + t.u16_at(ll + 2 + 2 * i);
    if (T + 2 > L) return unexpected(TextError::out_of_bounds(T, 2));
    const std::uint16_t type = t.u16_at(T);
    if (supported(type)) return {};
    if (type != 7) return unexpected(TextError::unsupported_lookup("GSUB", type, script));
    if (T + 6 > L) return unexpected(TextError::out_of_bounds(T + 4, 2));
    const std::size_t k = t.u16_at(T + 4);
    if (T + 6 + 2 * k > L) return unexpected(TextError::out_of_bounds(T + 6, 2 * k));
    for (std::size_t s = 0; s < k; ++s) {
        const std::size_t S = T + t.u16_at(T + 6 + 2 * s);
        if (S + 2 > L) return unexpected(TextError::out_of_bounds(S, 2));
        if (t.u16_at(S) != 1) return unexpected(TextError::malformed("GSUB extension"));
        if (S + 4 > L) return unexpected(TextError::out_of_bounds(S + 2, 2));
        const std::uint16_t wrapped = t.u16_at(S + 2);
        if (!supported(wrapped)) return unexpected(TextError::unsupported_lookup("GSUB", wrapped, script));
        if (S + 8 > L) return unexpected(TextError::out_of_bounds(S + 4, 4));
        const std::uint64_t target = S + std::uint64_t{t.u32_at(S + 4)};
        if (L < 2 || target > L - 2) return unexpected(TextError::out_of_bounds(static_cast<std::size_t>(target), 2));
    }
    return {};
}

Result<std::size_t, TextError> apply_lookup_at(const GsubContext& ctx, std::size_t lookup_index,
                                               const LookupView& lookup, std::vector<Glyph>& buffer,
                                               std::size_t p, int depth) {
    if (depth >= kMaxDepth) return unexpected(TextError::malformed("GSUB recursion"));
    if (depth > 0 && ctx.raw_gsub) QV_TRY(validate_lookup_types(*ctx.raw_gsub, lookup_index, ctx.script));
    if (ctx.limit && ++ctx.limit->applications > ctx.limit->max_applications) QV_TRY(work_limit());
    const GlyphFilter filter{ctx.gdef, lookup.flags, lookup.mark_filtering_set};
    if (p >= buffer.size() || filter.ignored_id(buffer[p].glyph_id) || lookup.subtables.empty())
        return std::size_t{0};
    const ByteReader t = ctx.gsub->table();
    for (const SubtableRef& ref : lookup.subtables) {
        const std::size_t sub = ref.offset;
        if (ref.type == 5 || ref.type == 8 || ref.type == 7 || !supported(ref.type))
            return unexpected(TextError::unsupported_lookup("GSUB", ref.type, ctx.script));
        if (ref.type == 6) {
            auto applied = apply_chain_context(ctx, filter, sub, buffer, p, depth);
            if (!applied) return unexpected(std::move(applied).error());
            if (*applied) return std::size_t{1};
            continue;
        }
        // Every other type: format, then the coverage offset.
        if (!t.fits(sub, 4)) return std::size_t{0};
        const std::uint16_t format = t.u16_at(sub);
        const Coverage coverage{t, sub + t.u16_at(sub + 2)};
        if (!coverage.readable()) return std::size_t{0};
        const auto c = coverage.index(buffer[p].glyph_id);
        switch (ref.type) {
            case 1:
                if (format == 1) {
                    if (!t.fits(sub + 4, 2)) return std::size_t{0};
                    if (!c) continue;
                    buffer[p].glyph_id = static_cast<std::uint16_t>(buffer[p].glyph_id + t.u16_at(sub + 4));
                    return std::size_t{1};
                }
                if (format == 2) {
                    if (!t.fits(sub + 4, 2)) return std::size_t{0};
                    if (!c) continue;
                    const std::size_t count = t.u16_at(sub + 4);
                    if (*c >= count || !t.fits(sub + 6, 2 * count))
                        return unexpected(TextError::malformed("GSUB single"));
                    buffer[p].glyph_id = t.u16_at(sub + 6 + 2 * *c);
                    return std::size_t{1};
                }
                return std::size_t{0};
            case 2: {
                if (format != 1) return std::size_t{0};
                if (!c) continue;
                return apply_multiple(ctx, t, sub, *c, buffer, p);
            }
            case 3: {
                if (format != 1) return std::size_t{0};
                if (!c) continue;
                auto broken = [] { return unexpected(TextError::malformed("GSUB alternate")); };
                if (!t.fits(sub + 4, 2)) return broken();
                const std::size_t count = t.u16_at(sub + 4);
                if (*c >= count || !t.fits(sub + 6, 2 * count)) return broken();
                const std::uint16_t rel = t.u16_at(sub + 6 + 2 * *c);
                const std::size_t set = sub + rel;
                if (rel == 0 || !t.fits(set, 2) || t.u16_at(set) == 0 || !t.fits(set + 2, 2 * t.u16_at(set)))
                    return broken();
                buffer[p].glyph_id = t.u16_at(set + 2);  // always the first alternate
                return std::size_t{1};
            }
            case 4: {
                if (format != 1) return std::size_t{0};
                if (!c) continue;
                auto applied = apply_ligature(filter, t, sub, *c, buffer, p);
                if (!applied) return unexpected(std::move(applied).error());
                if (*applied) return *applied;
                continue;
            }
        }
    }
    return std::size_t{0};
}

Result<void, TextError> apply_lookup_pass(const GsubContext& span_ctx, std::size_t lookup_index,
                                          std::vector<Glyph>& buffer) {
    // A whole pass never runs unbounded: without its span's budget it gets
    // one of its own, sized by the buffer it starts from.
    GsubWorkLimit own = GsubWorkLimit::for_span(buffer.size());
    GsubContext ctx = span_ctx;
    if (ctx.limit == nullptr) ctx.limit = &own;
    if (ctx.raw_gsub) QV_TRY(validate_lookup_types(*ctx.raw_gsub, lookup_index, ctx.script));
    const auto lookup = ctx.gsub ? ctx.gsub->lookup(lookup_index) : std::nullopt;
    if (!lookup) return {};
    for (std::size_t p = 0; p < buffer.size();) {
        auto n = apply_lookup_at(ctx, lookup_index, *lookup, buffer, p, 0);
        if (!n) return unexpected(std::move(n).error());
        p += std::max<std::size_t>(*n, 1);
    }
    return {};
}

}  // namespace qv::shaping
