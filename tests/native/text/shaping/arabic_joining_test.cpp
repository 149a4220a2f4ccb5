/*
 * Checks how add_arabic_form_tags gives Arabic glyphs their joining forms (isol, init, medi, fina)
 * from the code points around them. A test text becomes code points with byte offsets, then glyphs
 * whose clusters are those offsets, and the call under test adds feature tags to the glyphs in
 * place. The tags are then read back as strings and compared. The tests cover the joining rules,
 * glyphs that don't match the code points one to one or in order, and calls on glyphs that already
 * carry tags.
 */
#include "text/shaping/arabic_joining.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "foundation/util/utf8_append.hpp"

// (Named apart: the test files share translation units.)
namespace qv::text::shaping::arabic_joining_test {
namespace {

constexpr char32_t BEH = 0x0628, ALEF = 0x0627, FATHA = 0x064E, TATWEEL = 0x0640, ZWJ = 0x200D, ZWNJ = 0x200C;

// The code points of `text` with their byte offsets in its UTF-8 form.
std::vector<SpanCodePoint> code_points(const std::u32string& text) {
    std::vector<SpanCodePoint> out;
    std::string bytes;
    for (const char32_t c : text) {
        // The offset is the size before the append, so it marks where the character starts: BEH,
        // FATHA, BEH give 0, 2, 4.
        out.push_back({c, static_cast<std::uint32_t>(bytes.size())});
        foundation::util::append_utf8(bytes, c);
    }
    return out;
}

// One glyph a code point, in text order, its id its place.
std::vector<Glyph> one_glyph_each(const std::vector<SpanCodePoint>& cps) {
    std::vector<Glyph> out;
    for (std::size_t i = 0; i < cps.size(); ++i) out.emplace_back(static_cast<std::uint16_t>(i + 1), cps[i].offset);
    return out;
}

// Each glyph's form, "-" for none; `glyphs` as given.
std::vector<std::string> forms(const std::vector<Glyph>& glyphs) {
    std::vector<std::string> out;
    for (const Glyph& g : glyphs) {
        std::string names;
        for (const Tag t : g.feature_tags) {
            if (!names.empty()) names += "+";
            // A tag packs four characters into 32 bits, the first in the highest byte, so shifts
            // of 24, 16, 8 and 0 spell it in reading order.
            for (int shift = 24; shift >= 0; shift -= 8) names.push_back(static_cast<char>((t >> shift) & 0xFF));
        }
        out.push_back(names.empty() ? "-" : names);
    }
    return out;
}

TEST(ArabicJoining, EachLetterTakesTheFormItsNeighboursGiveIt) {
    struct Case {
        const char* name;
        std::u32string text;
        std::vector<std::string> forms;
    };
    // Forms are listed in text order, one for each code point, so "init" belongs to the letter
    // that comes first in the text.
    const std::vector<Case> cases = {
        {"three dual-joining letters", {BEH, BEH, BEH}, {"init", "medi", "fina"}},
        {"a lone letter", {BEH}, {"isol"}},
        {"a right-joining letter ends the join", {BEH, ALEF, BEH}, {"init", "fina", "isol"}},
        {"a right-joining letter first", {ALEF, BEH}, {"isol", "isol"}},
        {"a mark is looked through and takes no form", {BEH, FATHA, BEH}, {"init", "-", "fina"}},
        {"a mark first and last", {FATHA, BEH, BEH, FATHA}, {"-", "init", "fina", "-"}},
        {"join-causing characters join", {TATWEEL, BEH, TATWEEL}, {"init", "medi", "fina"}},
        {"a zero-width joiner joins", {ZWJ, BEH, ZWJ}, {"init", "medi", "fina"}},
        {"a zero-width non-joiner breaks the join", {BEH, ZWNJ, BEH}, {"isol", "-", "isol"}},
        {"a Latin letter breaks the join", {BEH, U'a', BEH, BEH}, {"isol", "-", "init", "fina"}},
        {"a space breaks the join", {BEH, BEH, U' ', BEH}, {"init", "fina", "-", "isol"}},
    };
    for (const Case& c : cases) {
        const auto cps = code_points(c.text);
        auto glyphs = one_glyph_each(cps);
        add_arabic_form_tags(cps, glyphs);
        EXPECT_EQ(forms(glyphs), c.forms) << c.name;
    }
}

// Glyphs out of text order, a letter split in two glyphs and a code point
// with no glyph take the forms their clusters' code points take with one
// glyph each.
TEST(ArabicJoining, GlyphsFindTheirCodePointByCluster) {
    const std::u32string text = {BEH, FATHA, BEH, ALEF, BEH, BEH, TATWEEL, BEH};
    const auto cps = code_points(text);
    auto reference = one_glyph_each(cps);
    // By the joining rules this gives init, -, medi, fina, init, medi, medi, fina: the alef closes
    // the first group and the next letter opens a new one.
    add_arabic_form_tags(cps, reference);
    // Index i serves both lists because the reference has one glyph for each code point. The "?"
    // equals no form, so a cluster that matches no offset fails the comparison.
    const auto form_at = [&](std::uint32_t cluster) {
        for (std::size_t i = 0; i < cps.size(); ++i)
            if (cps[i].offset == cluster) return forms({reference[i]}).front();
        return std::string("?");
    };

    std::vector<Glyph> glyphs = one_glyph_each(cps);
    glyphs.erase(glyphs.begin() + 1);                                       // the mark has no glyph
    glyphs.insert(glyphs.begin() + 3, Glyph(40, glyphs[2].cluster));        // the alef in two glyphs
    std::mt19937 shuffle_order(7);
    for (int round = 0; round < 3; ++round) {
        // Each round starts from a fresh copy without tags; forms left from an earlier round could
        // hide a wrong lookup. Round 0 keeps text order, and the fixed seed makes the later orders
        // repeatable.
        std::vector<Glyph> shuffled = glyphs;
        if (round > 0) std::shuffle(shuffled.begin(), shuffled.end(), shuffle_order);
        add_arabic_form_tags(cps, shuffled);
        for (const Glyph& g : shuffled) EXPECT_EQ(forms({g}).front(), form_at(g.cluster)) << "glyph " << g.glyph_id;
    }
}

TEST(ArabicJoining, AFormAGlyphHasAlreadyIsNotAddedTwice) {
    const auto cps = code_points({BEH, BEH});
    auto glyphs = one_glyph_each(cps);
    glyphs[0].feature_tags.push_back(make_tag("init"));
    // A tag that is not a joining form must stay, with the form added after it.
    glyphs[1].feature_tags.push_back(make_tag("ccmp"));
    add_arabic_form_tags(cps, glyphs);
    EXPECT_EQ(forms(glyphs), (std::vector<std::string>{"init", "ccmp+fina"}));
    add_arabic_form_tags(cps, glyphs);
    EXPECT_EQ(forms(glyphs), (std::vector<std::string>{"init", "ccmp+fina"}));
}

}  // namespace
}  // namespace qv::text::shaping::arabic_joining_test
