#include "text/shaping/devanagari.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>

#include "foundation/util/unicode_text.hpp"

namespace qv::shaping {

namespace {

constexpr char32_t kVirama = 0x094D;
constexpr char32_t kRa = 0x0930;
constexpr char32_t kVowelSignI = 0x093F;
constexpr Tag kRphf = make_tag("rphf");
constexpr Tag kHalf = make_tag("half");
constexpr Tag kPref = make_tag("pref");
constexpr Tag kImtr = make_tag("imtr");

bool is_devanagari_consonant(char32_t c) {
    return (c >= 0x0915 && c <= 0x0939) || (c >= 0x0958 && c <= 0x095F) || (c >= 0x0978 && c <= 0x097F);
}

bool is_post_base_vowel_sign(char32_t c) {
    return c == 0x093E || c == 0x0940 || (c >= 0x0947 && c <= 0x094C) || c == 0x094E || c == 0x094F;
}

bool is_dependent_sign(char32_t c) { return (c >= 0x093A && c <= 0x094D) || (c >= 0x0951 && c <= 0x0957); }

// The code point at a byte offset and its length; a stray byte counts as
// one replacement character so that every walk moves on.
util::CodePoint code_point_at(std::string_view text, std::size_t at) {
    if (auto cp = util::decode_utf8_at(text, at)) return *cp;
    return {U'\uFFFD', 1};
}

template <class T>
void add_tag(std::vector<T>& tags, T tag) {
    if (std::find(tags.begin(), tags.end(), tag) == tags.end()) tags.push_back(tag);
}

bool has_tag(const Glyph& g, Tag tag) {
    return std::find(g.feature_tags.begin(), g.feature_tags.end(), tag) != g.feature_tags.end();
}

// The character starting at each byte offset, none inside a character.
std::vector<std::optional<char32_t>> characters_by_offset(std::string_view text) {
    std::vector<std::optional<char32_t>> out(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const auto cp = code_point_at(text, at);
        out[at] = cp.value;
        at += cp.length;
    }
    return out;
}

// Index of the syllable holding a byte offset: the first whose range
// contains it (syllables are sorted and disjoint).
std::optional<std::size_t> syllable_of(const std::vector<Syllable>& syllables, std::uint32_t offset) {
    const auto after = std::upper_bound(syllables.begin(), syllables.end(), offset,
                                        [](std::uint32_t o, const Syllable& s) { return o < s.start; });
    if (after == syllables.begin()) return std::nullopt;
    const auto& s = *(after - 1);
    if (offset >= s.end) return std::nullopt;
    return static_cast<std::size_t>(after - 1 - syllables.begin());
}

bool in_syllable(const Glyph& g, const Syllable& s) { return g.cluster >= s.start && g.cluster < s.end; }

void move_glyph(std::vector<Glyph>& glyphs, std::size_t from, std::size_t to) {
    Glyph moved = std::move(glyphs[from]);
    glyphs.erase(glyphs.begin() + static_cast<std::ptrdiff_t>(from));
    glyphs.insert(glyphs.begin() + static_cast<std::ptrdiff_t>(to), std::move(moved));
}

void reorder_syllable(const std::vector<std::optional<char32_t>>& chars, const Syllable& s, std::size_t first,
                      std::size_t last, std::vector<Glyph>& glyphs) {
    // Pre-base: the first 'pref' or 'imtr' glyph goes to the front.
    for (std::size_t i = first; i <= last; ++i) {
        if (has_tag(glyphs[i], kPref) || has_tag(glyphs[i], kImtr)) {
            move_glyph(glyphs, i, first);
            break;
        }
    }
    // Reph: after the syllable's base, before a post-base vowel sign.
    std::optional<std::size_t> reph;
    for (std::size_t i = first; i <= last; ++i) {
        if (in_syllable(glyphs[i], s) && has_tag(glyphs[i], kRphf)) {
            reph = i;
            break;
        }
    }
    if (!reph) return;
    Glyph moved = std::move(glyphs[*reph]);
    glyphs.erase(glyphs.begin() + static_cast<std::ptrdiff_t>(*reph));
    const std::size_t end = last;  // without the reph the syllable ends before `last`
    std::optional<std::size_t> place;
    std::optional<std::size_t> last_member;
    for (std::size_t i = first; i < end; ++i) {
        if (!in_syllable(glyphs[i], s)) continue;
        const auto c = glyphs[i].cluster < chars.size() ? chars[glyphs[i].cluster] : std::nullopt;
        if (!place && c && is_post_base_vowel_sign(*c)) place = i;
        last_member = i;
    }
    const std::size_t at = place ? *place : last_member ? *last_member + 1 : first;
    glyphs.insert(glyphs.begin() + static_cast<std::ptrdiff_t>(at), std::move(moved));
}

}  // namespace

std::vector<Syllable> syllable_ranges(std::string_view text) {
    std::vector<Syllable> out;
    std::size_t start = 0;
    std::optional<char32_t> previous;
    bool consonant_seen = false;
    for (std::size_t at = 0; at < text.size();) {
        const auto cp = code_point_at(text, at);
        if (util::is_white_space(cp.value)) {
            if (start < at) out.push_back({std::uint32_t(start), std::uint32_t(at)});
            start = at + cp.length;
            previous.reset();
            consonant_seen = false;
            at += cp.length;
            continue;
        }
        if (is_devanagari_consonant(cp.value)) {
            if (consonant_seen && previous != kVirama) {
                out.push_back({std::uint32_t(start), std::uint32_t(at)});
                start = at;
            }
            consonant_seen = true;
        }
        previous = cp.value;
        at += cp.length;
    }
    if (start < text.size()) out.push_back({std::uint32_t(start), std::uint32_t(text.size())});
    return out;
}

std::vector<ClusteredChar> clustered_chars(std::string_view text) {
    std::vector<ClusteredChar> out;
    for (std::size_t at = 0; at < text.size();) {
        const auto cp = code_point_at(text, at);
        out.push_back({{}, cp.value, std::uint32_t(at)});
        at += cp.length;
    }
    return out;
}

void reorder_vowel_sign_i(std::vector<ClusteredChar>& chars) {
    for (std::size_t i = 1; i < chars.size(); ++i) {
        if (chars[i].character != kVowelSignI || !is_devanagari_consonant(chars[i - 1].character)) continue;
        std::size_t c = i - 1;
        while (c >= 2 && chars[c - 1].character == kVirama && is_devanagari_consonant(chars[c - 2].character)) c -= 2;
        std::rotate(chars.begin() + static_cast<std::ptrdiff_t>(c), chars.begin() + static_cast<std::ptrdiff_t>(i),
                    chars.begin() + static_cast<std::ptrdiff_t>(i) + 1);
    }
}

void add_devanagari_form_tags(std::string_view text, std::vector<Glyph>& glyphs) {
    auto chars = clustered_chars(text);
    const auto syllables = syllable_ranges(text);
    for (std::size_t i = 0; i + 1 < chars.size(); ++i) {
        ClusteredChar& a = chars[i];
        ClusteredChar& b = chars[i + 1];
        const auto sa = syllable_of(syllables, a.cluster);
        if (!sa || syllable_of(syllables, b.cluster) != sa) continue;
        if (a.character == kRa && a.cluster == syllables[*sa].start && b.character == kVirama) {
            add_tag(a.feature_tags, kRphf);
            add_tag(b.feature_tags, kRphf);
        } else if (is_devanagari_consonant(a.character) && b.character == kVirama) {
            add_tag(a.feature_tags, kHalf);
            add_tag(b.feature_tags, kHalf);
        }
        if (a.character == kVirama && b.character == kRa) {
            add_tag(a.feature_tags, kPref);
            add_tag(b.feature_tags, kPref);
        }
    }
    // Glyph indices by cluster, so that each record finds its glyphs at once.
    std::vector<std::pair<std::uint32_t, std::size_t>> by_cluster;
    by_cluster.reserve(glyphs.size());
    for (std::size_t i = 0; i < glyphs.size(); ++i) by_cluster.emplace_back(glyphs[i].cluster, i);
    std::sort(by_cluster.begin(), by_cluster.end());
    for (const ClusteredChar& record : chars) {
        auto it = std::lower_bound(by_cluster.begin(), by_cluster.end(),
                                   std::pair<std::uint32_t, std::size_t>{record.cluster, 0});
        for (; it != by_cluster.end() && it->first == record.cluster; ++it) {
            Glyph& g = glyphs[it->second];
            for (Tag tag : record.feature_tags) add_tag(g.feature_tags, tag);
            if (record.character == kVowelSignI) add_tag(g.feature_tags, kImtr);
        }
    }
}

void reorder_devanagari_glyphs(std::string_view text, std::vector<Glyph>& glyphs) {
    const auto chars = characters_by_offset(text);
    const auto syllables = syllable_ranges(text);
    // First and last glyph of every syllable in one pass. The moves of a
    // syllable stay inside its own index range, so a later syllable's
    // range is still right unless the ranges overlap (glyphs of two
    // syllables interleaved), when it is found again.
    constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
    std::vector<std::pair<std::size_t, std::size_t>> ranges(syllables.size(), {kNone, kNone});
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        const auto s = syllable_of(syllables, glyphs[i].cluster);
        if (!s) continue;
        if (ranges[*s].first == kNone) ranges[*s].first = i;
        ranges[*s].second = i;
    }
    std::size_t lowest_touched = kNone;
    for (std::size_t k = syllables.size(); k-- > 0;) {
        auto [first, last] = ranges[k];
        if (first == kNone) continue;
        if (last >= lowest_touched) {
            first = kNone;
            for (std::size_t i = 0; i < glyphs.size(); ++i) {
                if (!in_syllable(glyphs[i], syllables[k])) continue;
                if (first == kNone) first = i;
                last = i;
            }
        }
        reorder_syllable(chars, syllables[k], first, last, glyphs);
        lowest_touched = std::min(lowest_touched, first);
    }
    // Glyphs made only of dependent signs join a neighbour's cluster.
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        bool any = false, all_dependent = true, vowel_sign_i = false;
        for (std::uint32_t offset : glyphs[i].source_clusters) {
            if (offset >= chars.size() || !chars[offset]) continue;
            any = true;
            all_dependent = all_dependent && is_dependent_sign(*chars[offset]);
            vowel_sign_i = vowel_sign_i || *chars[offset] == kVowelSignI;
        }
        if (!any || !all_dependent) continue;
        if (vowel_sign_i) {
            if (i + 1 < glyphs.size()) glyphs[i].cluster = glyphs[i + 1].cluster;
        } else if (i > 0) {
            glyphs[i].cluster = glyphs[i - 1].cluster;
        }
    }
}

}  // namespace qv::shaping
