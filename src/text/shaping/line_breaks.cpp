#include "text/shaping/line_breaks.hpp"

#include <initializer_list>

#include "text/shaping/text_characters.hpp"
#include "text/unicode/bidi_class.hpp"
#include "text/unicode/line_break_class.hpp"

namespace qv::text::shaping {

namespace {

using text::unicode::LineBreakClass;
using K = text::unicode::LineBreakClass;

bool in(K c, std::initializer_list<K> set) {
    for (const K k : set)
        if (c == k) return true;
    return false;
}

bool in_ranges(char32_t c, std::initializer_list<std::pair<char32_t, char32_t>> ranges) {
    for (const auto& [first, last] : ranges)
        if (c >= first && c <= last) return true;
    return false;
}

// Combining marks of the Myanmar and Khmer letters that carry their own
// complex-context class.
bool is_complex_context_mark(char32_t c) {
    return in_ranges(c, {{0x102B, 0x103E}, {0x1056, 0x1059}, {0x105E, 0x1060}, {0x1062, 0x1064}, {0x1067, 0x106D},
                         {0x1071, 0x1074}, {0x1082, 0x108D}, {0x108F, 0x108F}, {0x109A, 0x109D}, {0x17B6, 0x17B6},
                         {0x17BE, 0x17C5}, {0x17C7, 0x17C8}});
}

K resolved_class(char32_t c) {
    const K k = text::unicode::line_break_class_of(static_cast<std::uint32_t>(c));
    switch (k) {
        case K::AI: case K::SG: case K::XX: return K::AL;
        case K::CJ: return K::NS;
        case K::SA:
            return text::unicode::bidi_class_of(static_cast<std::uint32_t>(c)) == text::unicode::BidiClass::NSM ||
                           is_complex_context_mark(c)
                       ? K::CM
                       : K::AL;
        default: return k;
    }
}

bool is_east_asian_wide(char32_t c) {
    return in_ranges(c, {{0x1100, 0x115F}, {0x2329, 0x232A}, {0x2E80, 0xA4CF}, {0xAC00, 0xD7A3}, {0xF900, 0xFAFF},
                         {0xFE10, 0xFE19}, {0xFE30, 0xFE6F}, {0xFF01, 0xFF60}, {0xFFE0, 0xFFE6}, {0x1F300, 0x1FAFF},
                         {0x20000, 0x3FFFD}});
}

bool is_unassigned_extended_pictographic(char32_t c) {
    return in_ranges(c, {{0x1F02C, 0x1F02F}, {0x1F094, 0x1F09F}, {0x1F0AF, 0x1F0B0}, {0x1F0C0, 0x1F0C0},
                         {0x1F0D0, 0x1F0D0}, {0x1F0F6, 0x1F0FF}, {0x1F1AE, 0x1F1E5}, {0x1F203, 0x1F20F},
                         {0x1F23C, 0x1F23F}, {0x1F249, 0x1F24F}, {0x1F252, 0x1F25F}, {0x1F266, 0x1F2FF},
                         {0x1F6D9, 0x1F6DB}, {0x1F6ED, 0x1F6EF}, {0x1F6FD, 0x1F6FF}, {0x1F7DA, 0x1F7DF},
                         {0x1F7EC, 0x1F7EF}, {0x1F7F1, 0x1F7FF}, {0x1F80C, 0x1F80F}, {0x1F848, 0x1F84F},
                         {0x1F85A, 0x1F85F}, {0x1F888, 0x1F88F}, {0x1F8AE, 0x1F8AF}, {0x1F8BC, 0x1F8BF},
                         {0x1F8C2, 0x1F8CF}, {0x1F8D9, 0x1F8FF}, {0x1FA58, 0x1FA5F}, {0x1FA6E, 0x1FA6F},
                         {0x1FA7D, 0x1FA7F}, {0x1FA8B, 0x1FA8D}, {0x1FAC7, 0x1FAC7}, {0x1FAC9, 0x1FACC},
                         {0x1FADD, 0x1FADE}, {0x1FAEB, 0x1FAEE}, {0x1FAF9, 0x1FAFF}, {0x1FC00, 0x1FFFD}});
}

bool is_east_asian_bracket(char32_t c) {
    return in_ranges(c, {{0x2329, 0x232A}, {0x3008, 0x3011}, {0x3014, 0x301B}, {0xFE59, 0xFE5E}, {0xFF08, 0xFF09}});
}

bool is_initial_quote(char32_t c) {
    return c == 0x00AB || c == 0x2018 || c == 0x201B || c == 0x201C || c == 0x201F || c == 0x2039;
}

bool is_final_quote(char32_t c) { return c == 0x00BB || c == 0x2019 || c == 0x201D || c == 0x203A; }

bool is_mark(K c) { return c == K::CM || c == K::ZWJ; }

class Breaker {
public:
    explicit Breaker(std::string_view text) : chars_(text_characters(text)) {
        const std::size_t n = chars_.size();
        cls_.resize(n);
        for (std::size_t i = 0; i < n; ++i) cls_[i] = resolved_class(chars_[i].value);
        // Everything that looks back over a run is precomputed, so no text
        // costs more than one pass per rule.
        anchor_.assign(n, kNone);
        effective_.resize(n);
        last_non_space_.assign(n, kNone);
        regional_run_.assign(n, 0);
        for (std::size_t i = 0; i < n; ++i) {
            if (i > 0) anchor_[i] = is_mark(cls_[i - 1]) ? anchor_[i - 1] : i - 1;
            if (!is_mark(cls_[i])) {
                effective_[i] = cls_[i];
            } else {
                const std::size_t a = anchor_[i];
                effective_[i] = a == kNone || in(cls_[a], {K::BK, K::CR, K::LF, K::NL, K::SP, K::ZW}) ? K::AL : cls_[a];
            }
            last_non_space_[i] = cls_[i] != K::SP ? i : i > 0 ? last_non_space_[i - 1] : kNone;
            const std::size_t before = i > 0 ? regional_run_[i - 1] : 0;
            regional_run_[i] = cls_[i] == K::RI ? before + 1 : is_mark(cls_[i]) ? before : 0;
        }
    }

    std::vector<std::size_t> breaks(std::size_t byte_length) const {
        std::vector<std::size_t> out;
        for (std::size_t i = 1; i < chars_.size(); ++i)
            if (allowed(i)) out.push_back(chars_[i].offset);
        out.push_back(byte_length);
        return out;
    }

private:
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    char32_t cp(std::size_t i) const { return chars_[i].value; }
    bool exists(std::size_t i) const { return i < chars_.size(); }
    K cls(std::size_t i) const { return cls_[i]; }

    // The position itself unless it is a mark; else the nearest earlier
    // position that is not one (the position itself when there is none).
    std::size_t base(std::size_t i) const {
        if (!is_mark(cls_[i])) return i;
        return anchor_[i] == kNone ? i : anchor_[i];
    }

    bool aksara_like(std::size_t i) const { return cls_[i] == K::AK || cp(i) == 0x25CC; }
    bool aksara(std::size_t i) const { return aksara_like(i) || cls_[i] == K::AS; }

    // The numeric sequences: prefixes, infixes and suffixes around digits.
    bool numeric(std::size_t i) const {
        const K p = effective_[i - 1];
        const K c = cls(i);
        if (in(p, {K::PR, K::PO, K::HY, K::IS}) && c == K::NU) return true;
        if (in(p, {K::PR, K::PO}) && c == K::OP && exists(i + 1) &&
            (cls(i + 1) == K::NU || (cls(i + 1) == K::IS && exists(i + 2) && cls(i + 2) == K::NU)))
            return true;
        auto digits_behind = [&](std::size_t from) {
            for (std::size_t j = from + 1; j-- > 0;) {
                if (cls(j) == K::NU) return true;
                if (!in(cls(j), {K::CM, K::IS, K::SY, K::ZWJ})) return false;
            }
            return false;
        };
        if (in(c, {K::NU, K::PO, K::PR}) && digits_behind(i - 1)) return true;
        if (in(p, {K::CL, K::CP}) && in(c, {K::PO, K::PR}) && i >= 2 && digits_behind(i - 2)) return true;
        return false;
    }

    bool allowed(std::size_t i) const {
        K prev = cls(i - 1);
        const K next = cls(i);
        bool after_space = false;
        if (prev == K::CR && next == K::LF) return false;
        if (in(prev, {K::BK, K::CR, K::LF, K::NL})) return true;
        if (in(next, {K::BK, K::CR, K::LF, K::NL, K::SP, K::ZW})) return false;
        if (prev == K::ZW) return true;
        if (prev == K::ZWJ) return false;
        if (is_mark(next) && prev != K::SP) return false;
        if (prev == K::CM) prev = effective_[i - 1];
        if (prev == K::SP) {
            const std::size_t before = last_non_space_[i - 1];
            if (before != kNone && cls(before) == K::ZW) return true;
            after_space = true;
        }
        if (next == K::WJ || prev == K::GL || prev == K::WJ) return false;
        if (in(next, {K::CL, K::CP, K::EX, K::SY})) return false;
        if (next == K::GL && !in(prev, {K::BA, K::HH, K::HY, K::SP})) return false;
        if (next == K::IS) return after_space && exists(i + 1) && cls(i + 1) == K::NU;
        if (const std::size_t q = last_non_space_[i - 1]; q != kNone) {
            const K c = effective_[q];
            if (c == K::OP) return false;
            const std::size_t b = base(q);
            if (cls(b) == K::QU && is_initial_quote(cp(b)) &&
                (b == 0 || in(effective_[b - 1], {K::BK, K::CR, K::LF, K::NL, K::OP, K::QU, K::GL, K::SP, K::ZW})))
                return false;
            if (in(c, {K::CL, K::CP}) && next == K::NS) return false;
            if (c == K::B2 && next == K::B2) return false;
        }
        if (next == K::QU) {
            const bool opens_after_space =
                after_space &&
                (cp(i) == 0x22 || cp(i) == 0x27 || is_initial_quote(cp(i)) ||
                 (is_final_quote(cp(i)) && exists(i + 1) &&
                  !in(cls(i + 1), {K::SP, K::GL, K::WJ, K::CL, K::QU, K::CP, K::EX, K::IS, K::SY, K::BK, K::CR,
                                   K::LF, K::NL, K::ZW})));
            const bool between_wide = is_initial_quote(cp(i)) && exists(i + 1) && is_east_asian_wide(cp(i - 1)) &&
                                      is_east_asian_wide(cp(i + 1));
            if (!opens_after_space && !between_wide) return false;
        }
        bool skip_space_rule = false;
        if (prev == K::QU) {
            if (!(is_final_quote(cp(i - 1)) && in(next, {K::ID, K::EB, K::EM}) && i >= 2 &&
                  is_east_asian_wide(cp(i - 2))))
                return false;
            skip_space_rule = true;
        }
        if (after_space && !skip_space_rule) return true;
        if (prev == K::CB || next == K::CB) return true;
        if (in(next, {K::BA, K::HH, K::HY, K::NS}) || prev == K::BB) return false;
        if (in(prev, {K::HY, K::HH}) && in(next, {K::AL, K::HL})) {
            const std::size_t h = base(i - 1);
            if (h == 0 || in(effective_[h - 1], {K::BK, K::CB, K::CR, K::GL, K::LF, K::NL, K::SP, K::ZW}))
                return false;
        }
        bool to_numeric = false;
        if (i >= 2 && cls(i - 2) == K::HL && in(prev, {K::HY, K::HH}) && next != K::HL) return false;
        if (prev == K::SY) {
            if (next == K::HL || next == K::IN) return false;
            to_numeric = true;
        }
        if (!to_numeric) {
            if (next == K::IN) return false;
            if ((in(prev, {K::AL, K::HL}) && in(next, {K::NU, K::PO, K::PR})) ||
                (in(prev, {K::EB, K::EM, K::ID}) && next == K::PO) || (prev == K::NU && in(next, {K::AL, K::HL})) ||
                (prev == K::PO && in(next, {K::AL, K::HL})) ||
                (prev == K::PR && in(next, {K::EB, K::EM, K::ID, K::AL, K::HL})))
                return false;
        }
        if (numeric(i)) return false;
        if ((prev == K::JL && in(next, {K::JL, K::JV, K::H2, K::H3, K::IN, K::PO})) ||
            (in(prev, {K::JV, K::H2}) && in(next, {K::JV, K::JT, K::IN, K::PO})) ||
            (in(prev, {K::JT, K::H3}) && in(next, {K::JT, K::IN, K::PO})) ||
            (prev == K::PR && in(next, {K::JL, K::JV, K::JT, K::H2, K::H3})))
            return false;
        if (in(prev, {K::AL, K::HL}) && in(next, {K::AL, K::HL})) return false;
        if (in(prev, {K::AL, K::HL, K::NU}) && next == K::OP && !is_east_asian_bracket(cp(i))) return false;
        if (prev == K::CP && !is_east_asian_bracket(cp(base(i - 1))) && in(next, {K::AL, K::HL, K::NU})) return false;
        if (prev == K::IS && in(next, {K::AL, K::HL})) return false;
        const std::size_t p = base(i - 1);
        if (prev == K::AP && aksara(i)) return false;
        if ((aksara_like(p) || prev == K::AS) && in(next, {K::VF, K::VI})) return false;
        if (prev == K::VI && aksara_like(i) && p > 0) {
            const std::size_t before = base(p - 1);
            if (aksara(before)) return false;
        }
        if (aksara(p) && aksara(i) && exists(i + 1) && cls(i + 1) == K::VF) return false;
        if (prev == K::RI && next == K::RI && regional_run_[i - 1] % 2 == 1) return false;
        if (next == K::EM && (prev == K::EB || is_unassigned_extended_pictographic(cp(p)))) return false;
        return true;
    }

    std::vector<TextCharacter> chars_;
    std::vector<K> cls_;
    std::vector<std::size_t> anchor_;  // nearest earlier non-mark position
    std::vector<K> effective_;
    std::vector<std::size_t> last_non_space_;
    std::vector<std::size_t> regional_run_;  // regional indicators in the run ending here
};

}  // namespace

std::vector<std::size_t> line_breaks(std::string_view text) { return Breaker(text).breaks(text.size()); }

}  // namespace qv::text::shaping
