#include "text/shaping/devanagari.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <iterator>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "foundation/util/unicode_text.hpp"
#include "text/shaping/scratch_vector.hpp"

namespace qv::text::shaping {

namespace {

constexpr char32_t kVirama = 0x094D;
constexpr char32_t kRa = 0x0930;
constexpr char32_t kVowelSignI = 0x093F;
constexpr Tag kRphf = make_tag("rphf");
constexpr Tag kHalf = make_tag("half");
constexpr Tag kPref = make_tag("pref");
constexpr Tag kImtr = make_tag("imtr");
constexpr Tag kBelowBaseTags[] = {make_tag("blwf"), make_tag("abvf"), make_tag("pstf")};

constexpr char32_t kNukta = 0x093C;

bool is_devanagari_consonant(char32_t c) {
    return (c >= 0x0915 && c <= 0x0939) || (c >= 0x0958 && c <= 0x095F) || (c >= 0x0978 && c <= 0x097F);
}

// Independent vowels: each starts a syllable of its own.
bool is_independent_vowel(char32_t c) {
    return (c >= 0x0904 && c <= 0x0914) || c == 0x0960 || c == 0x0961 || (c >= 0x0972 && c <= 0x0977);
}

bool is_syllable_modifier(char32_t c) { return c >= 0x0900 && c <= 0x0903; }

bool is_dependent_sign(char32_t c) { return (c >= 0x093A && c <= 0x094D) || (c >= 0x0951 && c <= 0x0957); }

// The code point at a byte offset and its length; a stray byte counts as
// one replacement character so that every walk moves on.
foundation::util::CodePoint code_point_at(std::string_view text, std::size_t at) {
    if (auto cp = foundation::util::decode_utf8_at(text, at)) return *cp;
    return {U'\uFFFD', 1};
}

void add_tag(FeatureTags& tags, Tag tag) {
    if (std::find(tags.begin(), tags.end(), tag) == tags.end()) tags.push_back(tag);
}

bool has_tag_record(const ClusteredChar& c, Tag tag) {
    return std::find(c.feature_tags.begin(), c.feature_tags.end(), tag) != c.feature_tags.end();
}

bool has_tag(const Glyph& g, Tag tag) {
    return std::find(g.feature_tags.begin(), g.feature_tags.end(), tag) != g.feature_tags.end();
}

// The character at each byte offset (the first of those sharing one),
// none where no character starts. Kept as plain code points with a value
// no character has for "none": half the bytes of optionals to fill.
class CharactersByOffset {
public:
    explicit CharactersByOffset(const DevanagariText& text) : chars_(*kept_) {
        chars_.assign(text.size, kNoChar);
        for (const ClusteredChar& c : text.chars)
            if (c.cluster < chars_.size() && chars_[c.cluster] == kNoChar) chars_[c.cluster] = c.character;
    }
    std::size_t size() const { return chars_.size(); }
    std::optional<char32_t> operator[](std::size_t offset) const {
        const char32_t c = chars_[offset];
        return c == kNoChar ? std::nullopt : std::optional<char32_t>(c);
    }

private:
    static constexpr char32_t kNoChar = 0xFFFFFFFF;  // past every code point
    ScratchVector<char32_t, CharactersByOffset> kept_;  // made at every span's reordering
    std::vector<char32_t>& chars_;
};

DevanagariText whole(std::string_view text, const std::vector<ClusteredChar>& chars) { return {chars, text.size()}; }

// The text's syllables: the caller's, else found into `own`.
const std::vector<Syllable>& syllables_of(const DevanagariText& text, std::vector<Syllable>& own);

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

// syllable_of for offsets that mostly come in text order: the syllable of
// the last answer and the one after it are tried before the search.
class SyllableFinder {
public:
    explicit SyllableFinder(const std::vector<Syllable>& syllables) : syllables_(syllables) {}
    std::optional<std::size_t> operator()(std::uint32_t offset) {
        for (std::size_t s = last_; s < last_ + 2 && s < syllables_.size(); ++s)
            if (offset >= syllables_[s].start && offset < syllables_[s].end) return last_ = s;
        // Between the last answer's syllable and the next (a space between
        // words): in none, as the syllables are sorted and disjoint.
        if (last_ < syllables_.size() && offset >= syllables_[last_].end &&
            (last_ + 1 == syllables_.size() || offset < syllables_[last_ + 1].start))
            return std::nullopt;
        const auto found = syllable_of(syllables_, offset);
        if (found) last_ = *found;
        return found;
    }
    // An answer found another way (a glyph's own syllable number): the
    // next search starts from it.
    void saw(std::size_t syllable) { last_ = syllable; }

private:
    const std::vector<Syllable>& syllables_;
    std::size_t last_ = 0;
};

bool in_syllable(const Glyph& g, const Syllable& s) { return g.cluster >= s.start && g.cluster < s.end; }

// The end of the run of characters from `i` that share the syllable of
// chars[i] (`s`, none outside every syllable), the syllable searched once.
// `find`: the walk's finder, which answers as syllable_of does.
template <class Find>
std::size_t syllable_run_end(std::span<const ClusteredChar> chars, const std::vector<Syllable>& syllables,
                             std::size_t i, std::optional<std::size_t> s, Find&& find) {
    std::size_t end = i + 1;
    if (s) {
        const Syllable& range = syllables[*s];
        while (end < chars.size() && chars[end].cluster >= range.start && chars[end].cluster < range.end) ++end;
    } else {
        while (end < chars.size() && !find(chars[end].cluster)) ++end;
    }
    return end;
}

std::size_t syllable_run_end(std::span<const ClusteredChar> chars, const std::vector<Syllable>& syllables,
                             std::size_t i, std::optional<std::size_t> s) {
    return syllable_run_end(chars, syllables, i, s,
                            [&](std::uint32_t offset) { return syllable_of(syllables, offset); });
}

// Moves the glyph at `from` to `to`, shifting those between: a rotation of
// that stretch alone, so a syllable's moves cost its own length, never the
// text's.
void move_glyph(std::vector<Glyph>& glyphs, std::size_t from, std::size_t to) {
    const auto at = [&](std::size_t i) { return glyphs.begin() + static_cast<std::ptrdiff_t>(i); };
    if (from < to) std::rotate(at(from), at(from + 1), at(to + 1));
    else if (to < from) std::rotate(at(to), at(from), at(from + 1));
}

// Each move first takes the glyph to the syllable's last index: the glyphs
// before that are then the syllable without it, where its new place is
// found, and it moves there from the end.
void reorder_syllable(const CharactersByOffset& chars, const Syllable& s, std::size_t first,
                      std::size_t last, std::optional<std::uint32_t> base_offset, std::vector<Glyph>& glyphs) {
    const auto char_of = [&](std::size_t j) -> std::optional<char32_t> {
        const auto& sources = glyphs[j].source_clusters;
        return sources.size() == 1 && sources[0] < chars.size() ? chars[sources[0]] : std::nullopt;
    };
    // The index of the base's glyph below `last` (the moved glyph waits
    // there), or `last` where the base is not known.
    const auto base_glyph = [&]() {
        if (base_offset)
            for (std::size_t i = first; i < last; ++i) {
                const auto& sources = glyphs[i].source_clusters;
                if (std::find(sources.begin(), sources.end(), *base_offset) != sources.end()) return i;
            }
        return last;
    };
    // Pre-base: the vowel sign I goes before the consonants it was written
    // after: to the front, or just after the last virama that no half form
    // or conjunct took in and that a consonant still follows, so that no
    // later ligature joins consonants across it (Devanagari has no
    // pre-base consonant forms).
    for (std::size_t i = first; i <= last; ++i) {
        if (!has_tag(glyphs[i], kImtr)) continue;
        move_glyph(glyphs, i, last);
        // consonant_ahead[k - first]: a consonant of the syllable at k or
        // after it before the first glyph of another; one backward pass.
        // (A syllable's glyphs mostly fit the buffer on the stack.)
        std::array<std::uint8_t, 64> kept_ahead{};
        std::vector<std::uint8_t> spilled_ahead;
        std::uint8_t* const consonant_ahead = last - first + 1 <= kept_ahead.size()
                                                  ? kept_ahead.data()
                                                  : (spilled_ahead.assign(last - first + 1, 0), spilled_ahead.data());
        for (std::size_t k = last; k-- > first;) {
            const auto c = char_of(k);
            consonant_ahead[k - first] =
                in_syllable(glyphs[k], s) && ((c && is_devanagari_consonant(*c)) || consonant_ahead[k + 1 - first]);
        }
        // The virama of a below-base RA (the cluster's last consonant) is
        // after the base, not before it.
        const auto before_final_ra = [&](std::size_t j) {
            return char_of(j + 1) == kRa && !(j + 2 < last && consonant_ahead[j + 2 - first]);
        };
        // Where the base is known: just after the last such virama before it.
        const std::size_t base = base_glyph();
        std::size_t to = first;
        for (std::size_t j = first; j + 1 < last && j < base; ++j)
            if (in_syllable(glyphs[j], s) && in_syllable(glyphs[j + 1], s) && char_of(j) == kVirama &&
                (base_offset || !before_final_ra(j)))
                to = j + 1;
        move_glyph(glyphs, last, to);
        break;
    }
    // Reph: after the base and every vowel sign of the syllable, before its
    // modifiers (candrabindu, anusvara, visarga).
    std::optional<std::size_t> reph;
    for (std::size_t i = first; i <= last; ++i) {
        if (in_syllable(glyphs[i], s) && has_tag(glyphs[i], kRphf)) {
            reph = i;
            break;
        }
    }
    if (!reph) return;
    move_glyph(glyphs, *reph, last);
    std::optional<std::size_t> place;
    std::optional<std::size_t> last_member;
    for (std::size_t i = first; i < last; ++i) {
        if (!in_syllable(glyphs[i], s)) continue;
        const auto c = glyphs[i].cluster < chars.size() ? chars[glyphs[i].cluster] : std::nullopt;
        if (!place && c && is_syllable_modifier(*c)) place = i;
        last_member = i;
    }
    // A virama before the base that no half form or conjunct took in keeps
    // the consonants around it apart: the reph goes just after the first
    // such virama, over the consonant before it, not across it. (The
    // virama of a cluster-final RA is after the base; the reph's own, where
    // no lookup took it in, is not between consonants.)
    const auto consonant_after = [&](std::size_t j) {
        for (std::size_t k = j; k < last; ++k) {
            const auto c = char_of(k);
            if (in_syllable(glyphs[k], s) && c && is_devanagari_consonant(*c)) return true;
        }
        return false;
    };
    // Where the base is known, only a virama before the base's glyph: one
    // after it belongs to a below-base form, which the reph follows.
    const std::size_t before = base_glyph();
    for (std::size_t i = first; i < before && i + 1 < last; ++i)
        if (in_syllable(glyphs[i], s) && char_of(i) == kVirama && !has_tag(glyphs[i], kRphf) &&
            (base_offset || !(char_of(i + 1) == kRa && !consonant_after(i + 2)))) {
            place = i + 1;
            break;
        }
    const std::size_t at = place ? *place : last_member ? *last_member + 1 : first;
    move_glyph(glyphs, last, at);
}

}  // namespace

std::vector<Syllable> syllable_ranges(const DevanagariText& text) {
    std::vector<Syllable> out;
    syllable_ranges(text, out);
    return out;
}

void syllable_ranges(const DevanagariText& text, std::vector<Syllable>& out) {
    out.clear();
    // At most one syllable a character: one allocation, not one per growth.
    out.reserve(text.chars.size());
    std::size_t start = 0;
    char32_t previous = 0;  // none yet
    const auto& chars = text.chars;
    for (std::size_t i = 0; i < chars.size(); ++i) {
        const std::size_t at = chars[i].cluster;
        const char32_t c = chars[i].character;
        // (Nothing in the Devanagari block is white space: most of a span's
        // characters are answered without the call.)
        if ((c < 0x0900 || c > 0x097F) && foundation::util::is_white_space(c)) {
            if (start < at) out.push_back({std::uint32_t(start), std::uint32_t(at)});
            start = i + 1 < chars.size() ? chars[i + 1].cluster : text.size;
            previous = 0;
            continue;
        }
        // A consonant joins the running syllable only through a virama; an
        // independent vowel starts one, unless all the syllable holds so far
        // is RA + virama (a reph over the vowel).
        const bool consonant = is_devanagari_consonant(c);
        const bool after_ra_virama = i >= 2 && chars[i - 2].character == kRa && chars[i - 2].cluster == start &&
                                     previous == kVirama && chars[i - 1].cluster > start;
        if ((consonant && previous != kVirama) || (is_independent_vowel(c) && !after_ra_virama)) {
            if (start < at) out.push_back({std::uint32_t(start), std::uint32_t(at)});
            start = at;
        }
        previous = c;
    }
    if (start < text.size) out.push_back({std::uint32_t(start), std::uint32_t(text.size)});
}

namespace {

const std::vector<Syllable>& syllables_of(const DevanagariText& text, std::vector<Syllable>& own) {
    if (text.syllables) return *text.syllables;
    own = syllable_ranges(text);
    return own;
}

}  // namespace

std::vector<Syllable> syllable_ranges(std::string_view text) {
    const auto chars = clustered_chars(text);
    return syllable_ranges(whole(text, chars));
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
    // A consonant with its nukta, if it has one: the start of that pair.
    const auto consonant_start = [&](std::size_t k) -> std::optional<std::size_t> {
        if (is_devanagari_consonant(chars[k].character)) return k;
        if (chars[k].character == kNukta && k >= 1 && is_devanagari_consonant(chars[k - 1].character)) return k - 1;
        return std::nullopt;
    };
    for (std::size_t i = 1; i < chars.size(); ++i) {
        if (chars[i].character != kVowelSignI) continue;
        const auto last = consonant_start(i - 1);
        if (!last) continue;
        std::size_t c = *last;
        while (c >= 2 && chars[c - 1].character == kVirama)
            if (const auto before = consonant_start(c - 2)) c = *before; else break;
        std::rotate(chars.begin() + static_cast<std::ptrdiff_t>(c), chars.begin() + static_cast<std::ptrdiff_t>(i),
                    chars.begin() + static_cast<std::ptrdiff_t>(i) + 1);
    }
}

namespace {

// Whether the RA at k is the last consonant of its syllable's cluster (no
// virama and consonant after it in the syllable).
bool below_base_ra(const std::vector<ClusteredChar>& chars, const std::vector<Syllable>& syllables, std::size_t k) {
    if (chars[k].character != kRa) return false;
    const auto s = syllable_of(syllables, chars[k].cluster);
    for (std::size_t j = k + 1; j < chars.size() && syllable_of(syllables, chars[j].cluster) == s; ++j)
        if (is_devanagari_consonant(chars[j].character)) return false;
    return true;
}

bool is_joiner(char32_t c) { return c == 0x200C || c == 0x200D; }

// The base of the syllable chars[first, end), and whether its leading RA +
// virama is a reph. From the end backwards: the first consonant (or
// independent vowel) that has no below-base form, nor a post-base form
// after a below-base one; if every one has such a form, the first of them.
// A reph's RA is no candidate, and a syllable whose only consonant is that
// RA has no reph: the RA is its base. A ZWJ after a virama ends the search
// (the consonants before it take their half forms). `end` where no
// candidate was found.
std::pair<std::size_t, bool> find_base(std::span<const ClusteredChar> chars, std::size_t first, std::size_t end,
                                       bool reph, const ConsonantForms& forms) {
    std::size_t base = end;
    std::size_t limit = first;
    bool has_reph = false;
    if (reph && first + 3 <= end && chars[first].character == kRa && chars[first + 1].character == kVirama &&
        !is_joiner(chars[first + 2].character)) {
        limit = first + 2;
        base = first;
        has_reph = true;
    }
    bool seen_below = false;
    for (std::size_t k = end; k > limit;) {
        --k;
        const char32_t c = chars[k].character;
        if (is_devanagari_consonant(c) || is_independent_vowel(c)) {
            base = k;
            if (!forms.has_below(c) && (!forms.has_post(c) || seen_below)) break;
            if (forms.has_below(c)) seen_below = true;
        } else if (k > first && c == 0x200D && chars[k - 1].character == kVirama) {
            break;
        }
    }
    if (has_reph && base == first) has_reph = false;
    return {base, has_reph};
}

// The form tags by the font-found base, one bit each per character, in
// the order they are given (a character before the base takes 'half' and
// 'blwf', one after it 'blwf', 'abvf' and 'pstf'; the reph's pair comes
// before the base).
constexpr Tag kBitTags[] = {kRphf, kHalf, kBelowBaseTags[0], kBelowBaseTags[1], kBelowBaseTags[2], kPref};
constexpr std::uint8_t kRphfBit = 1, kBeforeBaseBits = 2 | 4, kAfterBaseBits = 4 | 8 | 16, kPrefBit = 32;

// What the walk finds for one character: its form-tag bits and its
// syllable's number (1 up, 0 outside every syllable).
struct CharForms {
    std::uint32_t syllable = 0;
    std::uint8_t bits = 0;
};

// Form tags by the font-found base (see add_devanagari_form_tags) as bits
// and syllable numbers by character index, and each syllable's base
// offset into `bases` (by syllable index) where given.
void tag_bits_by_base(std::span<const ClusteredChar> chars, const std::vector<Syllable>& syllables, bool reph,
                      const ConsonantForms& forms, std::vector<CharForms>& found,
                      std::vector<std::optional<std::uint32_t>>* bases) {
    found.assign(chars.size(), CharForms{});
    const auto bits = [&](std::size_t k) -> std::uint8_t& { return found[k].bits; };
    if (bases) bases->assign(syllables.size(), std::nullopt);
    SyllableFinder find(syllables);
    for (std::size_t i = 0; i < chars.size();) {
        const auto s = find(chars[i].cluster);
        const std::size_t end = syllable_run_end(chars, syllables, i, s, find);
        if (!s) {
            i = end;
            continue;
        }
        for (std::size_t k = i; k < end; ++k) found[k].syllable = static_cast<std::uint32_t>(*s + 1);
        const auto [base, has_reph] = find_base(chars, i, end, reph, forms);
        if (bases && base < end) (*bases)[*s] = chars[base].cluster;
        if (has_reph) {
            bits(i) |= kRphfBit;
            bits(i + 1) |= kRphfBit;
        }
        for (std::size_t k = i; k < base && k < end; ++k) bits(k) |= kBeforeBaseBits;
        for (std::size_t k = base + 1; k < end; ++k) bits(k) |= kAfterBaseBits;
        for (std::size_t k = i; k + 1 < end; ++k)
            if (chars[k].character == kVirama && chars[k + 1].character == kRa) {
                bits(k) |= kPrefBit;
                bits(k + 1) |= kPrefBit;
            }
        i = end;
    }
}

// Glyph indices by cluster, so that each record finds its glyphs at once.
// Glyphs come mostly in cluster order, so the sort is mostly a check.
void glyphs_by_cluster(const std::vector<Glyph>& glyphs, std::vector<std::pair<std::uint32_t, std::size_t>>& out) {
    out.clear();
    out.reserve(glyphs.size());
    for (std::size_t i = 0; i < glyphs.size(); ++i) out.emplace_back(glyphs[i].cluster, i);
    if (!std::is_sorted(out.begin(), out.end())) std::sort(out.begin(), out.end());
}

// Calls `tag(glyph, record index)` for each glyph of each record, records in
// order. Records come mostly in cluster order: the glyphs after the last
// record's are tried before the search.
// A glyph meets only its own records, in record order, whichever glyph
// comes first: so where the records' clusters rise (text read in order,
// no marks reordered), each glyph finds its run of records at once, the
// run after the last one found tried before the search.
template <class TagGlyph>
void for_record_glyphs(std::span<const ClusteredChar> chars, std::vector<Glyph>& glyphs, TagGlyph tag) {
    const auto cluster_below = [](const ClusteredChar& c, std::uint32_t cluster) { return c.cluster < cluster; };
    if (std::is_sorted(chars.begin(), chars.end(),
                       [](const ClusteredChar& a, const ClusteredChar& b) { return a.cluster < b.cluster; })) {
        std::size_t next = 0;
        for (Glyph& g : glyphs) {
            const std::uint32_t cluster = g.cluster;
            std::size_t r = next;
            if (r >= chars.size() || chars[r].cluster != cluster || (r > 0 && chars[r - 1].cluster == cluster))
                r = static_cast<std::size_t>(std::lower_bound(chars.begin(), chars.end(), cluster, cluster_below) -
                                             chars.begin());
            for (; r < chars.size() && chars[r].cluster == cluster; ++r) tag(g, r);
            next = r;
        }
        return;
    }
    std::vector<std::pair<std::uint32_t, std::size_t>> by_cluster;
    glyphs_by_cluster(glyphs, by_cluster);
    auto next = by_cluster.begin();
    for (std::size_t r = 0; r < chars.size(); ++r) {
        const ClusteredChar& record = chars[r];
        auto it = next;
        if (it == by_cluster.end() || it->first != record.cluster ||
            (it != by_cluster.begin() && std::prev(it)->first == record.cluster))
            it = std::lower_bound(by_cluster.begin(), by_cluster.end(),
                                  std::pair<std::uint32_t, std::size_t>{record.cluster, 0});
        for (; it != by_cluster.end() && it->first == record.cluster; ++it) tag(glyphs[it->second], r);
        next = it;
    }
}

}  // namespace

std::span<const char32_t> devanagari_consonants() {
    static const auto all = [] {
        std::vector<char32_t> out;
        for (char32_t c = 0x0900; c < 0x0980; ++c)
            if (is_devanagari_consonant(c)) out.push_back(c);
        return out;
    }();
    return all;
}

void add_devanagari_form_tags(const DevanagariText& text, std::vector<Glyph>& glyphs, bool reph, bool older_model,
                              const ConsonantForms* forms, std::vector<std::optional<std::uint32_t>>* bases,
                              bool numbered) {
    std::vector<Syllable> own_syllables;
    const auto& syllables = syllables_of(text, own_syllables);
    if (forms && !older_model) {
        // The records keep no tags of their own here: each glyph takes its
        // record's tags and then the bits found for it. (Every glyph stands
        // at some record's offset, so each one is numbered too.)
        struct FoundForms;
        ScratchVector<CharForms, FoundForms> kept_found;  // made at every span
        std::vector<CharForms>& found = *kept_found;
        tag_bits_by_base(text.chars, syllables, reph, *forms, found, bases);
        for_record_glyphs(text.chars, glyphs, [&](Glyph& g, std::size_t r) {
            const ClusteredChar& record = text.chars[r];
            // A glyph's first record without tags of its own (the most
            // common case) gives it tags that differ from one another: they
            // go in without a search for each.
            const bool fresh = g.feature_tags.empty() && record.feature_tags.empty();
            for (Tag tag : record.feature_tags) add_tag(g.feature_tags, tag);
            // Set bits only, lowest first (the tags' order): most
            // characters have none or one of the six.
            for (unsigned bits = found[r].bits; bits != 0; bits &= bits - 1) {
                const Tag tag = kBitTags[std::countr_zero(bits)];
                if (fresh) g.feature_tags.push_back(tag);
                else add_tag(g.feature_tags, tag);
            }
            if (record.character == kVowelSignI) {
                if (fresh) g.feature_tags.push_back(kImtr);
                else add_tag(g.feature_tags, kImtr);
            }
            if (numbered) g.syllable = found[r].syllable;
        });
        return;
    }
    if (bases) bases->clear();
    std::vector<ClusteredChar> chars(text.chars.begin(), text.chars.end());
    // Under the older model with the font's forms known: the base of the
    // syllable each character is in (by character index).
    std::vector<std::size_t> base_at;
    if (forms && older_model) {
        base_at.assign(chars.size(), chars.size());
        for (std::size_t i = 0; i < chars.size();) {
            const auto s = syllable_of(syllables, chars[i].cluster);
            const std::size_t end = syllable_run_end(chars, syllables, i, s);
            const std::size_t base = s ? find_base(chars, i, end, reph, *forms).first : end;
            for (std::size_t k = i; k < end; ++k) base_at[k] = base;
            i = end;
        }
    }
    for (std::size_t i = 0; i + 1 < chars.size(); ++i) {
        ClusteredChar& a = chars[i];
        ClusteredChar& b = chars[i + 1];
        const auto sa = syllable_of(syllables, a.cluster);
        if (!sa || syllable_of(syllables, b.cluster) != sa) continue;
        // A reph needs a consonant after it to sit on: RA + virama alone is
        // written as it is.
        const bool base_follows = i + 2 < chars.size() && syllable_of(syllables, chars[i + 2].cluster) == sa &&
                                  (is_devanagari_consonant(chars[i + 2].character) ||
                                   is_independent_vowel(chars[i + 2].character));
        if (reph && a.character == kRa && a.cluster == syllables[*sa].start && b.character == kVirama &&
            base_follows) {
            add_tag(a.feature_tags, kRphf);
            add_tag(b.feature_tags, kRphf);
        } else if (const std::size_t v = i + 1 + (b.character == kNukta ? 1 : 0);
                   is_devanagari_consonant(a.character) && v + 1 < chars.size() && chars[v].character == kVirama &&
                   syllable_of(syllables, chars[v + 1].cluster) == sa &&
                   (is_devanagari_consonant(chars[v + 1].character) || chars[v + 1].character == 0x200D) &&
                   (base_at.empty() ? !below_base_ra(chars, syllables, v + 1) : v < base_at[i])) {
            // A half form only before the consonant it joins: a virama
            // that ends the word keeps its consonant whole, and a RA that
            // ends the cluster takes its below-base form under the base
            // before it, which stays whole. A nukta goes with its consonant.
            for (std::size_t k = i; k <= v; ++k) add_tag(chars[k].feature_tags, kHalf);
        }
        if (a.character == kVirama && b.character == kRa) {
            add_tag(a.feature_tags, kPref);
            add_tag(b.feature_tags, kPref);
        }
    }
    // Under the older script tag, below-, above- and post-base forms only
    // for what follows the base (the last consonant, or the one before a
    // cluster-final RA), and a RA + virama before the base (it sits under
    // the half form before it): such fonts' below-base ligatures would
    // otherwise join a half form's consonant with the RA after it. (Lookups
    // under 'dev2' see every glyph: the substitution pass is told which.)
    for (std::size_t i = 0; older_model && i < chars.size();) {
        const auto s = syllable_of(syllables, chars[i].cluster);
        std::size_t end = i + 1;
        while (end < chars.size() && syllable_of(syllables, chars[end].cluster) == s) ++end;
        if (!s) {
            i = end;
            continue;
        }
        std::size_t first = i;
        if (reph && end - i > 2 && chars[i].character == kRa && chars[i + 1].character == kVirama &&
            is_devanagari_consonant(chars[i + 2].character))
            first = i + 2;
        std::optional<std::size_t> base;
        for (std::size_t k = first; k < end; ++k)
            if (is_devanagari_consonant(chars[k].character)) {
                if (base && chars[k].character == kRa && k >= 1 && chars[k - 1].character == kVirama &&
                    below_base_ra(chars, syllables, k))
                    break;
                base = k;
            }
        std::size_t b = base.value_or(i);
        if (!base_at.empty()) b = base_at[i] < end ? base_at[i] : i;
        for (std::size_t k = b + 1; k < end; ++k)
            for (Tag tag : kBelowBaseTags) add_tag(chars[k].feature_tags, tag);
        for (std::size_t k = i; k + 2 <= b; ++k)
                if (chars[k].character == kRa && chars[k + 1].character == kVirama &&
                !has_tag_record(chars[k], kRphf)) {
                add_tag(chars[k].feature_tags, kBelowBaseTags[0]);
                add_tag(chars[k + 1].feature_tags, kBelowBaseTags[0]);
            }
        i = end;
    }
    for_record_glyphs(chars, glyphs, [&](Glyph& g, std::size_t r) {
        const ClusteredChar& record = chars[r];
        for (Tag tag : record.feature_tags) add_tag(g.feature_tags, tag);
        if (record.character == kVowelSignI) add_tag(g.feature_tags, kImtr);
    });
    if (numbered) number_devanagari_syllables(text, glyphs);
}

void add_devanagari_form_tags(std::string_view text, std::vector<Glyph>& glyphs, bool reph, bool older_model,
                              const ConsonantForms* forms) {
    const auto chars = clustered_chars(text);
    add_devanagari_form_tags(whole(text, chars), glyphs, reph, older_model, forms);
}

std::vector<std::optional<std::uint32_t>> devanagari_base_offsets(const DevanagariText& text,
                                                                  const ConsonantForms& forms, bool reph) {
    std::vector<Syllable> own_syllables;
    const auto& syllables = syllables_of(text, own_syllables);
    std::vector<std::optional<std::uint32_t>> bases(syllables.size());
    SyllableFinder find(syllables);
    for (std::size_t i = 0; i < text.chars.size();) {
        const auto s = find(text.chars[i].cluster);
        const std::size_t end = syllable_run_end(text.chars, syllables, i, s, find);
        if (s) {
            const std::size_t base = find_base(text.chars, i, end, reph, forms).first;
            if (base < end) bases[*s] = text.chars[base].cluster;
        }
        i = end;
    }
    return bases;
}

void drop_half_tags_past_base(const std::vector<std::optional<std::uint32_t>>& bases, std::vector<Glyph>& glyphs) {
    for (Glyph& g : glyphs) {
        if (g.source_clusters.size() < 2 || g.syllable == 0 || g.syllable > bases.size()) continue;
        const auto base = bases[g.syllable - 1];
        if (!base) continue;
        const auto& sources = g.source_clusters;
        const bool before = std::any_of(sources.begin(), sources.end(), [&](std::uint32_t o) { return o < *base; });
        const bool from_base = std::any_of(sources.begin(), sources.end(), [&](std::uint32_t o) { return o >= *base; });
        if (!before || !from_base) continue;
        if (!has_tag(g, kHalf)) continue;
        FeatureTags kept;
        for (const Tag tag : g.feature_tags)
            if (tag != kHalf) kept.push_back(tag);
        g.feature_tags = std::move(kept);
    }
}

void number_devanagari_syllables(const DevanagariText& text, std::vector<Glyph>& glyphs) {
    std::vector<Syllable> own_syllables;
    const auto& syllables = syllables_of(text, own_syllables);
    SyllableFinder find(syllables);
    for (Glyph& g : glyphs) {
        const auto s = find(g.cluster);
        g.syllable = s ? static_cast<std::uint32_t>(*s + 1) : 0;
    }
}

void reorder_devanagari_glyphs(std::string_view text, std::vector<Glyph>& glyphs,
                               const std::vector<std::optional<std::uint32_t>>* bases) {
    const auto chars = clustered_chars(text);
    reorder_devanagari_glyphs(whole(text, chars), glyphs, bases);
}

namespace {

// Only a glyph tagged as a vowel sign I or a reph ever moves: its bits of
// these, from one look at its tags.
constexpr std::uint8_t kMovesAsVowelSignI = 1, kMovesAsReph = 2;

std::uint8_t move_tags(const Glyph& g) {
    std::uint8_t bits = 0;
    for (const Tag tag : g.feature_tags)
        bits |= tag == kImtr ? kMovesAsVowelSignI : tag == kRphf ? kMovesAsReph : std::uint8_t{0};
    return bits;
}

void reorder_syllables(const DevanagariText& text, const CharactersByOffset& chars, std::vector<Glyph>& glyphs,
                       const std::vector<std::optional<std::uint32_t>>* bases) {
    std::vector<Syllable> own_syllables;
    const auto& syllables = syllables_of(text, own_syllables);
    const auto base_of = [&](std::size_t k) -> std::optional<std::uint32_t> {
        return bases && k < bases->size() ? (*bases)[k] : std::nullopt;
    };
    // First and last glyph of every syllable in one pass. The moves of a
    // syllable stay inside its own index range, so a later syllable's
    // range is still right unless the ranges overlap (glyphs of two
    // syllables interleaved), when it is found again.
    constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
    struct SyllableGlyphRanges;
    ScratchVector<std::pair<std::size_t, std::size_t>, SyllableGlyphRanges> kept_ranges;  // made at every span
    std::vector<std::pair<std::size_t, std::size_t>>& ranges = *kept_ranges;
    ranges.assign(syllables.size(), {kNone, kNone});
    // Each glyph's move tags, read in the same pass: most syllables hold
    // no glyph that moves, and are passed by without their moves' search.
    struct GlyphMoveTags;
    ScratchVector<std::uint8_t, GlyphMoveTags> kept_moves;  // made at every span with moves
    std::vector<std::uint8_t>& moves = *kept_moves;
    moves.resize(glyphs.size());
    // A glyph's syllable number is tried first: where that syllable holds
    // its cluster, it is the one (syllables are disjoint).
    SyllableFinder find(syllables);
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        moves[i] = move_tags(glyphs[i]);
        const std::uint32_t cluster = glyphs[i].cluster;
        std::size_t s = glyphs[i].syllable - std::size_t{1};
        if (glyphs[i].syllable == 0 || s >= syllables.size() || !in_syllable(glyphs[i], syllables[s])) {
            const auto found = find(cluster);
            if (!found) continue;
            s = *found;
        } else {
            find.saw(s);
        }
        if (ranges[s].first == kNone) ranges[s].first = i;
        ranges[s].second = i;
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
        } else {
            // The range's glyphs are where the tags were read: the moves
            // look for a vowel sign I anywhere in it, a reph among the
            // syllable's own glyphs; without either nothing moves.
            bool any = false;
            for (std::size_t i = first; i <= last && !any; ++i)
                any = (moves[i] & kMovesAsVowelSignI) != 0 ||
                      ((moves[i] & kMovesAsReph) != 0 && in_syllable(glyphs[i], syllables[k]));
            if (!any) continue;
        }
        reorder_syllable(chars, syllables[k], first, last, base_of(k), glyphs);
        lowest_touched = std::min(lowest_touched, first);
    }
}

// Glyphs made only of dependent signs join a neighbour's cluster.
void merge_dependent_sign_clusters(const CharactersByOffset& chars, std::vector<Glyph>& glyphs) {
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

}  // namespace

void reorder_devanagari_glyphs(const DevanagariText& text, std::vector<Glyph>& glyphs,
                               const std::vector<std::optional<std::uint32_t>>* bases) {
    const CharactersByOffset chars(text);
    // Most words have no glyph that moves, and skip finding every
    // syllable's glyphs.
    const bool any_moves =
        std::any_of(glyphs.begin(), glyphs.end(), [](const Glyph& g) { return move_tags(g) != 0; });
    if (any_moves) reorder_syllables(text, chars, glyphs, bases);
    merge_dependent_sign_clusters(chars, glyphs);
}

}  // namespace qv::text::shaping
