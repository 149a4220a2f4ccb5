#include "text/shaping/mark_composition.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include "text/unicode/normalization.hpp"

namespace qv::text::shaping {

namespace {

// Longer runs of marks are left in their order, as OpenType shapers leave
// them: no text needs more, and sorting them would cost quadratic time.
constexpr std::size_t kMaxSortedMarks = 32;
// Unicode's decomposition mappings nest a few levels at most.
constexpr int kMaxSplitDepth = 8;

std::uint8_t ccc(const ClusteredChar& c) { return text::unicode::combining_class_of(static_cast<std::uint32_t>(c.character)); }

// The class an Arabic mark is ordered by: shadda (33) before the vowel
// marks it is drawn with (27 to 32), every other class kept.
std::uint8_t arabic_order(std::uint8_t cc) {
    if (cc == 33) return 27;
    if (cc >= 27 && cc <= 32) return static_cast<std::uint8_t>(cc + 1);
    return cc;
}

// The class a Hebrew point is ordered by (classes 10 to 26 permuted).
std::uint8_t hebrew_order(std::uint8_t cc) {
    constexpr std::array<std::uint8_t, 17> kOrder = {22, 15, 16, 17, 23, 18, 19, 20, 21,
                                                     14, 24, 12, 25, 13, 10, 11, 26};
    return cc >= 10 && cc <= 26 ? kOrder[cc - 10] : cc;
}

// Marks that change the mark before which they are drawn (a hamza or a
// madda on a vowel sign, a small letter over another).
bool is_arabic_modifier_mark(char32_t c) {
    constexpr std::array<char32_t, 14> kModifiers = {0x0654, 0x0655, 0x0658, 0x06DC, 0x06E3, 0x06E7, 0x06E8,
                                                     0x08CA, 0x08CB, 0x08CD, 0x08CE, 0x08CF, 0x08D3, 0x08F3};
    return std::find(kModifiers.begin(), kModifiers.end(), c) != kModifiers.end();
}

void merge_clusters(std::vector<ClusteredChar>& chars, std::size_t from, std::size_t to) {
    std::uint32_t least = chars[from].cluster;
    for (std::size_t i = from; i < to; ++i) least = std::min(least, chars[i].cluster);
    for (std::size_t i = from; i < to; ++i) chars[i].cluster = least;
}

std::ptrdiff_t at(std::size_t i) { return static_cast<std::ptrdiff_t>(i); }

// Insertion sort of chars[from, to) by `key`, stable; a mark that moves
// shares its cluster with the marks it passed.
template <class Key>
void sort_marks(std::vector<ClusteredChar>& chars, std::size_t from, std::size_t to, Key key) {
    for (std::size_t k = from + 1; k < to; ++k) {
        const std::uint8_t c = key(chars[k]);
        std::size_t j = k;
        while (j > from && key(chars[j - 1]) > c) --j;
        if (j == k) continue;
        std::rotate(chars.begin() + at(j), chars.begin() + at(k), chars.begin() + at(k + 1));
        merge_clusters(chars, j, k + 1);
    }
}

// After the sort: the modifier marks leading the below (220) and then the
// above (230) class go to the front of the run, below ones first.
void move_arabic_modifiers(std::vector<ClusteredChar>& chars, std::size_t from, std::size_t to) {
    std::size_t front = from, i = from;
    for (const std::uint8_t cc : {std::uint8_t{220}, std::uint8_t{230}}) {
        while (i < to && arabic_order(ccc(chars[i])) < cc) ++i;
        if (i == to) break;
        if (arabic_order(ccc(chars[i])) != cc) continue;
        std::size_t j = i;
        while (j < to && ccc(chars[j]) == cc && is_arabic_modifier_mark(chars[j].character)) ++j;
        if (j == i) continue;
        std::rotate(chars.begin() + at(front), chars.begin() + at(i), chars.begin() + at(j));
        merge_clusters(chars, front, j);
        front += j - i;
        i = j;
    }
}

// The class a mark is ordered by, which also decides whether a mark
// between it and its starter blocks its composition.
std::uint8_t order_class(MarkOrder order, const ClusteredChar& c) {
    const std::uint8_t cc = ccc(c);
    return order == MarkOrder::Arabic ? arabic_order(cc) : order == MarkOrder::Hebrew ? hebrew_order(cc) : cc;
}

void reorder_marks(std::vector<ClusteredChar>& chars, MarkOrder order) {
    for (std::size_t i = 0; i < chars.size();) {
        if (ccc(chars[i]) == 0) {
            ++i;
            continue;
        }
        std::size_t end = i + 1;
        while (end < chars.size() && ccc(chars[end]) != 0) ++end;
        if (end - i <= kMaxSortedMarks) {
            sort_marks(chars, i, end, [order](const ClusteredChar& c) { return order_class(order, c); });
            if (order == MarkOrder::Arabic) move_arabic_modifiers(chars, i, end);
        }
        i = end;
    }
}

bool split(const text::font::ParsedFace& face, char32_t c, bool shortest, std::uint32_t cluster,
           std::vector<ClusteredChar>& out, int depth) {
    if (depth > kMaxSplitDepth) return false;
    const auto parts = text::unicode::canonical_decomposition(static_cast<std::uint32_t>(c));
    if (!parts || (parts->second != 0 && face.glyph_index(parts->second) == 0)) return false;
    const bool has_first = face.glyph_index(parts->first) != 0;
    // Nothing is appended unless the whole split works.
    const bool deeper = !(shortest && has_first) && split(face, static_cast<char32_t>(parts->first), shortest,
                                                          cluster, out, depth + 1);
    if (!deeper) {
        if (!has_first) return false;
        out.push_back({{}, static_cast<char32_t>(parts->first), cluster});
    }
    if (parts->second != 0) out.push_back({{}, static_cast<char32_t>(parts->second), cluster});
    return true;
}

// Every level of the canonical decomposition, marks in canonical order.
std::vector<std::uint32_t> full_decomposition(std::uint32_t c) {
    std::vector<std::uint32_t> out;
    std::vector<std::uint32_t> tail;  // second parts, innermost last
    for (int depth = 0; depth <= kMaxSplitDepth; ++depth) {
        const auto parts = text::unicode::canonical_decomposition(c);
        if (!parts) break;
        if (parts->second != 0) tail.push_back(parts->second);
        c = parts->first;
    }
    out.push_back(c);
    out.insert(out.end(), tail.rbegin(), tail.rend());
    std::stable_sort(out.begin() + 1, out.end(), [](std::uint32_t a, std::uint32_t b) {
        return text::unicode::combining_class_of(a) < text::unicode::combining_class_of(b);
    });
    return out;
}

// The Hebrew presentation form canonically equal to a letter (or a form)
// followed by a point, if Unicode has one.
std::optional<std::uint32_t> hebrew_presentation_form(std::uint32_t first, std::uint32_t second) {
    constexpr std::uint32_t kFirst = 0xFB1D, kLast = 0xFB4F;
    static const std::array<std::vector<std::uint32_t>, kLast - kFirst + 1> kForms = [] {
        std::array<std::vector<std::uint32_t>, kLast - kFirst + 1> forms;
        for (std::uint32_t c = kFirst; c <= kLast; ++c)
            if (text::unicode::canonical_decomposition(c)) forms[c - kFirst] = full_decomposition(c);
        return forms;
    }();
    if (first < 0x05D0 || (first > 0x05F2 && (first < kFirst || first > kLast))) return std::nullopt;
    std::vector<std::uint32_t> joined = full_decomposition(first);
    joined.push_back(second);
    std::stable_sort(joined.begin() + 1, joined.end(), [](std::uint32_t a, std::uint32_t b) {
        return text::unicode::combining_class_of(a) < text::unicode::combining_class_of(b);
    });
    for (std::uint32_t c = kFirst; c <= kLast; ++c)
        if (kForms[c - kFirst] == joined) return c;
    return std::nullopt;
}

}  // namespace

bool append_decomposition(const text::font::ParsedFace& face, char32_t c, bool shortest, std::uint32_t cluster,
                          std::vector<ClusteredChar>& out) {
    return split(face, c, shortest, cluster, out, 0);
}

void compose_marks(const text::font::ParsedFace& face, std::vector<ClusteredChar>& chars, const CompositionRules& rules) {
    // Only a mark composes or moves, and none lies below U+0300.
    if (std::none_of(chars.begin(), chars.end(), [](const ClusteredChar& c) { return c.character >= 0x0300; })) return;
    if (rules.order != MarkOrder::AsWritten) reorder_marks(chars, rules.order);
    std::size_t out = 1, starter = 0;
    for (std::size_t i = 1; i < chars.size(); ++i) {
        ClusteredChar& c = chars[i];
        const auto cp = static_cast<std::uint32_t>(c.character);
        const auto base = static_cast<std::uint32_t>(chars[starter].character);
        // Only marks are composed with their starter: fonts are drawn for
        // precomposed letters, not for a letter joined with the next one.
        if (text::unicode::is_mark(cp) && !c.missing && !chars[starter].missing &&
            (starter == out - 1 || order_class(rules.order, chars[out - 1]) < order_class(rules.order, c)) &&
            !(rules.indic && text::unicode::is_mark(base))) {
            auto composite = text::unicode::canonical_composition(base, cp);
            if (!composite && rules.hebrew_presentation_forms) composite = hebrew_presentation_form(base, cp);
            if (composite && face.glyph_index(*composite) != 0) {
                const std::uint32_t cluster = c.cluster;
                merge_clusters(chars, starter, out);
                chars[starter].cluster = std::min(chars[starter].cluster, cluster);
                for (std::size_t k = starter; k < out; ++k) chars[k].cluster = chars[starter].cluster;
                chars[starter].character = static_cast<char32_t>(*composite);
                continue;
            }
        }
        if (out != i) chars[out] = std::move(c);
        if (ccc(chars[out]) == 0) starter = out;
        ++out;
    }
    chars.resize(std::min(out, chars.size()));
}

}  // namespace qv::text::shaping
