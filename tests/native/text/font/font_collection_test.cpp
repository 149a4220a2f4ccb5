#include "text/font/font_collection.hpp"

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <vector>

#include "foundation/crypto/sha256.hpp"
#include "text/font/face_memo.hpp"
#include "font_test_data.hpp"

namespace qv::text::font {
namespace {

using qv::text::font::testing::file_bytes;
using qv::text::font::testing::fixture_request;
using qv::text::font::testing::font_data_path;

FontCollection load_chain(std::vector<std::string> names) {
    std::vector<FontRequest> requests;
    for (const auto& name : names) requests.push_back(fixture_request(name));
    auto loaded = FontCollection::load(std::move(requests));
    EXPECT_TRUE(loaded) << (loaded ? "" : loaded.error().message());
    return std::move(loaded).value();
}

TEST(FontChain, EmptyChainLoadsButMapsNothing) {
    auto empty = FontCollection::load({});
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->fonts().empty());
    EXPECT_TRUE(empty->descriptors().empty());
    EXPECT_EQ(empty->glyph_for(0x41).error().message(), "missing glyph U+0041; font chain tried: ");
    EXPECT_EQ(empty->glyph_for(0x1F600).error().message(), "missing glyph U+1F600; font chain tried: ");
}

TEST(FontChain, FallbackIsPerCodePointAndGlyphZeroIsUnmapped) {
    const FontCollection chain = load_chain({"chain_first.ttf", "chain_second.ttf"});
    struct Case {
        std::uint32_t codepoint;
        std::size_t font_index;
    };
    // C maps to .notdef in the first face, so the second face renders it.
    for (const Case c : {Case{0x41, 0}, Case{0x42, 0}, Case{0x43, 1}, Case{0x44, 1}}) {
        auto found = chain.glyph_for(c.codepoint);
        ASSERT_TRUE(found) << c.codepoint;
        EXPECT_EQ(found->first, c.font_index) << c.codepoint;
        EXPECT_NE(found->second, 0) << c.codepoint;
    }
    EXPECT_EQ(chain.glyph_for(0x1F600).error().message(),
              "missing glyph U+1F600; font chain tried: chain_first.ttf, chain_second.ttf");
}

TEST(FontChain, NotAFontFailsTheLoadNamingIt) {
    const std::string text = "just some text, not a font";
    std::vector<FontRequest> requests{fixture_request("chain_first.ttf"),
                                      {"notes.txt", std::make_shared<const std::vector<std::uint8_t>>(
                                                        text.begin(), text.end()),
                                       0},
                                      {"none", nullptr, 0}};
    auto loaded = FontCollection::load(std::move(requests));
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error(), TextError::invalid_font("notes.txt", 0));
    EXPECT_EQ(loaded.error().message(), "invalid font notes.txt face index 0");
}

TEST(FontChain, CollectionFileGivesItsFirstFace) {
    const FontCollection chain = load_chain({"chain_pair.ttc"});
    // The first face is the one that maps D and not B.
    EXPECT_EQ(chain.glyph_for(0x44)->first, 0u);
    EXPECT_EQ(chain.glyph_for(0x42).error().message(), "missing glyph U+0042; font chain tried: chain_pair.ttc");
    auto second = fixture_request("chain_pair.ttc");
    second.face_index = 1;
    auto loaded = FontCollection::load({second});
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded->glyph_for(0x42));
}

TEST(FontChain, FaceIndexPastTheFileIsInvalid) {
    auto request = fixture_request("chain_first.ttf");
    request.face_index = 3;
    EXPECT_EQ(FontCollection::load({request}).error().message(), "invalid font chain_first.ttf face index 3");
}

TEST(FontChain, IndexAndOutlineErrors) {
    const FontCollection chain = load_chain({"chain_first.ttf", "chain_second.ttf"});
    const auto space = chain.glyph_for(0x20);
    ASSERT_TRUE(space);
    EXPECT_EQ(chain.outline(0, space->second).error().message(),
              "glyph " + std::to_string(space->second) + " in font index 0 has no outline");
    EXPECT_EQ(chain.outline(0, 60000).error().message(), "glyph 60000 in font index 0 has no outline");
    EXPECT_EQ(chain.metrics(2).error().message(), "invalid font index 2");
    EXPECT_EQ(chain.outline(2, 1).error().message(), "invalid font index 2");
}

TEST(FontChain, ChainFacesReachEveryFaceOfShortAndLongChains) {
    // Short chains keep their faces in place, longer ones past that in a
    // second store: a face at every position must be found and answer.
    for (const std::size_t length : {std::size_t{1}, std::size_t{2}, std::size_t{4}, std::size_t{5}, std::size_t{7}}) {
        std::vector<std::string> names(length - 1, "chain_first.ttf");
        names.push_back("chain_second.ttf");
        const FontCollection chain = load_chain(names);
        ChainFaces faces(chain);
        EXPECT_EQ(faces.size(), length);
        const auto c = faces.glyph_for(0x43);  // .notdef in the first file: only the last face maps it
        ASSERT_TRUE(c) << length;
        EXPECT_EQ(c->first, length == 1 ? 0u : length - 1) << length;
        EXPECT_EQ(c->second, chain.glyph_for(0x43).value().second) << length;
        for (std::size_t i = 0; i < length; ++i) {
            const auto metrics = faces.metrics(i);
            ASSERT_TRUE(metrics) << length << " " << i;
            EXPECT_EQ(metrics->units_per_em, chain.metrics(i).value().units_per_em);
            const auto face = faces.face_at(i);
            ASSERT_TRUE(face);
            EXPECT_EQ(faces.face_at(i).value(), *face) << "one lease per position";
            const std::uint16_t a = (*face)->glyph_index(0x41);
            EXPECT_EQ(faces.advance(i, a).value(), (*face)->advance(a).value());
        }
        EXPECT_EQ(faces.face_at(length).error().message(), "invalid font index " + std::to_string(length));
        EXPECT_EQ(faces.metrics(length).error().message(), "invalid font index " + std::to_string(length));
    }
}

TEST(FontChain, OneFileTwiceGivesEqualDigestsOfTheFile) {
    const FontCollection chain = load_chain({"chain_first.ttf", "chain_first.ttf", "chain_second.ttf"});
    const auto descriptors = chain.descriptors();
    ASSERT_EQ(descriptors.size(), 3u);
    EXPECT_EQ(descriptors[0], descriptors[1]);
    EXPECT_NE(descriptors[0], descriptors[2]);
    // Computed here from the file itself, independent of the load.
    std::ifstream in(font_data_path("chain_first.ttf"), std::ios::binary);
    std::stringstream whole;
    whole << in.rdbuf();
    EXPECT_EQ(foundation::crypto::to_hex(descriptors[0].sha256), foundation::crypto::sha256_hex(whole.str()));
}

TEST(FaceMetricsRule, MatchesWhatFontToolsReads) {
    std::ifstream expected(font_data_path("expected_metrics.txt"));
    std::string line;
    int checked = 0;
    while (std::getline(expected, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string name;
        int upem, ascender, descender, gap;
        fields >> name >> upem >> ascender >> descender >> gap;
        const FontCollection chain = load_chain({name});
        auto metrics = chain.metrics(0);
        ASSERT_TRUE(metrics) << name;
        EXPECT_EQ(metrics->units_per_em, upem) << name;
        EXPECT_EQ(metrics->ascender, ascender) << name;
        EXPECT_EQ(metrics->descender, descender) << name;
        EXPECT_EQ(metrics->line_gap, gap) << name;
        EXPECT_EQ(metrics->typo_ascender, std::optional<std::int16_t>(name == "metrics_win.ttf" ? 0 : 700)) << name;
        ++checked;
    }
    EXPECT_EQ(checked, 4);
}

TEST(FaceMetricsRule, NoOs2TableMeansNoTypoValues) {
    const FontCollection chain = load_chain({"chain_second.ttf"});
    auto metrics = chain.metrics(0);
    ASSERT_TRUE(metrics);
    EXPECT_EQ(metrics->ascender, 800);
    EXPECT_EQ(metrics->descender, -200);
    EXPECT_FALSE(metrics->typo_ascender.has_value());
    EXPECT_FALSE(metrics->typo_line_gap.has_value());
}

TEST(PathSinkMapping, ScalesOffsetsAndFlipsAndClosesAtTheStart) {
    PathBuilder path;
    PathSink sink{&path, 10, 100, 0.5f};
    sink.move_to(2, 4);
    sink.line_to(6, 8);
    sink.quad_to(8, 10, 12, 0);
    sink.curve_to(0, 2, 4, 6, 8, -20);
    sink.close();
    const std::vector<PathCommand> want{
        {PathVerb::Move, {{11, 98}}},
        {PathVerb::Line, {{13, 96}}},
        {PathVerb::Quad, {{14, 95}, {16, 100}}},
        {PathVerb::Cubic, {{10, 99}, {12, 97}, {14, 110}}},
        {PathVerb::Close, {{11, 98}}},
    };
    EXPECT_EQ(path.commands, want);
}

// The outlines of a real font, against freetype-py's decomposition of the
// same file (written by tools/text_fixtures/dejavu_outlines.py).
TEST(FontOutline, DejaVuSansMatchesAnIndependentDecomposition) {
    const std::string font_path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    std::ifstream expected(font_data_path("dejavu_outlines.txt"));
    std::string digest;
    ASSERT_TRUE(std::getline(expected, digest));
    auto bytes = file_bytes(font_path);
    if (bytes->empty() || foundation::crypto::to_hex(foundation::crypto::sha256(std::span<const std::uint8_t>(*bytes))) != digest)
        GTEST_SKIP() << "not the DejaVu Sans build the expectations were taken from";
    auto loaded = FontCollection::load({{font_path, bytes, 0}});
    ASSERT_TRUE(loaded);
    std::string word;
    int glyphs = 0;
    while (expected >> word) {
        ASSERT_EQ(word, "glyph");
        int glyph = 0;
        std::size_t count = 0;
        expected >> glyph >> count;
        auto path = loaded->outline(0, static_cast<std::uint16_t>(glyph));
        ASSERT_TRUE(path) << glyph;
        ASSERT_EQ(path->commands.size(), count) << glyph;
        for (const PathCommand& command : path->commands) {
            std::string verb;
            expected >> verb;
            const char want = "MLQCZ"[static_cast<int>(command.verb)];
            ASSERT_EQ(verb, std::string(1, want)) << glyph;
            for (const PathPoint& point : command.points) {
                float x, y;
                expected >> x >> y;
                EXPECT_EQ(point, (PathPoint{x, y})) << glyph;
            }
        }
        ++glyphs;
    }
    EXPECT_EQ(glyphs, 7);
}

TEST(FaceMemo, TheFaceParsedAtLoadServesTheFirstUser) {
    const FontCollection chain = load_chain({"chain_first.ttf", "chain_second.ttf"});
    for (const FontData& font : chain.fonts()) {
        auto idle = font.memo->take_idle_face();
        ASSERT_NE(idle, nullptr) << font.name;
        EXPECT_EQ(idle->memo(), nullptr) << "an idle face does not own its memo";
        font.memo->return_idle_face(std::move(idle));
    }
    ChainFaces faces(chain);
    ASSERT_TRUE(faces.metrics(1));
    EXPECT_EQ(chain.fonts()[1].memo->take_idle_face(), nullptr) << "leased, not parsed a second time";
}

// One idle face is handed over without the lock, the others wait behind
// it: faces leased at once all come back, each without its memo, and
// serve later users without being parsed again.
TEST(FaceMemo, FacesLeasedAtOnceAllComeBackIdle) {
    const FontCollection chain = load_chain({"chain_first.ttf"});
    const std::shared_ptr<FaceMemo>& memo = chain.fonts()[0].memo;
    {
        ChainFaces first(chain), second(chain), third(chain);
        for (ChainFaces* faces : {&first, &second, &third}) ASSERT_TRUE(faces->metrics(0));
        EXPECT_EQ(memo->take_idle_face(), nullptr) << "every face is leased";
    }
    std::vector<std::unique_ptr<ParsedFace>> idle;
    while (auto face = memo->take_idle_face()) idle.push_back(std::move(face));
    ASSERT_EQ(idle.size(), 3u);
    for (const auto& face : idle) EXPECT_EQ(face->memo(), nullptr);
    for (auto& face : idle) memo->return_idle_face(std::move(face));
    idle.clear();
    ChainFaces again(chain);
    ASSERT_TRUE(again.metrics(0));
    const auto leased = again.face_at(0);
    ASSERT_TRUE(leased);
    EXPECT_EQ((*leased)->memo(), memo.get()) << "a leased face reads its memo again";
    for (int left = 2; left-- > 0;) {
        auto face = memo->take_idle_face();
        ASSERT_NE(face, nullptr);
        idle.push_back(std::move(face));
    }
    EXPECT_EQ(memo->take_idle_face(), nullptr) << "no face was parsed a fourth time";
    for (auto& face : idle) memo->return_idle_face(std::move(face));
}

TEST(FaceMemo, IdleFacesDoNotKeepTheirFontAlive) {
    std::weak_ptr<FaceMemo> memo;
    {
        const FontCollection chain = load_chain({"chain_first.ttf"});
        memo = chain.fonts()[0].memo;
        ChainFaces faces(chain);
        ASSERT_TRUE(faces.metrics(0));
        ChainFaces again(chain);  // takes the idle face back
        ASSERT_TRUE(again.metrics(0));
    }
    EXPECT_TRUE(memo.expired());
}

// GSUB and GPOS lookups are kept as bits read inline, any other table's in
// a locked set: each lookup marked must answer for itself only, under its
// own table, whichever way it is kept.
TEST(FaceMemo, ValidatedLookupsAnswerOnlyForTheirTableAndIndex) {
    constexpr std::uint32_t gsub = 0x47535542, gpos = 0x47504F53, morx = 0x6D6F7278;
    const std::array<std::uint32_t, 3> tables = {gsub, gpos, morx};
    const std::array<std::uint16_t, 7> lookups = {0, 1, 63, 64, 1000, 65534, 65535};
    for (const std::uint32_t table : tables)
        for (const std::uint16_t lookup : lookups) {
            FaceMemo memo;
            EXPECT_FALSE(memo.lookup_validated(table, lookup));
            memo.set_lookup_validated(table, lookup);
            memo.set_lookup_validated(table, lookup);  // marking twice changes nothing
            for (const std::uint32_t other_table : tables)
                for (const std::uint16_t other : lookups)
                    EXPECT_EQ(memo.lookup_validated(other_table, other), other_table == table && other == lookup)
                        << std::hex << table << " " << std::dec << lookup << " asked as " << std::hex << other_table
                        << " " << std::dec << other;
        }
}

TEST(FaceMemo, KeptGlyphsAnswerOnlyForTheCodePointTheyWereReadFor) {
    const std::string path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    if (!std::ifstream(path)) GTEST_SKIP() << "no DejaVu Sans";
    auto loaded = FontCollection::load({FontRequest{path, file_bytes(path), 0}});
    ASSERT_TRUE(loaded);
    FontData plain = loaded->fonts()[0];
    plain.memo = nullptr;  // every answer from the character map itself
    auto reference = FontCollection::parse_face(plain);
    ASSERT_TRUE(reference);
    // Code points 2,048 apart share a slot of the memo's table; asked in
    // turn, twice over, each must still get its own glyph (or none).
    std::vector<std::uint32_t> asked;
    for (const std::uint32_t base : {0x41u, 0xE9u, 0x416u, 0x5D0u, 0x627u})
        for (std::uint32_t k = 0; k < 4; ++k) asked.push_back(base + 2048 * k);
    asked.push_back(0x41u + (std::uint32_t{1} << 20));
    std::size_t mapped = 0;
    for (int round = 0; round < 2; ++round)
        for (const std::uint32_t cp : asked) {
            auto lease = FontCollection::lease_face(loaded->fonts()[0]);
            ASSERT_TRUE(lease);
            const std::uint16_t want = reference->glyph_index(cp);
            EXPECT_EQ((*lease)->glyph_index(cp), want) << std::hex << cp << " round " << round;
            mapped += want != 0;
        }
    EXPECT_GE(mapped, 10u) << "the table must hold glyphs the font maps, not only misses";
}

// A chain's answers come from kept glyphs once its first face has seen a
// code point: asked in a seeded random order, again and again, every
// answer (face, glyph or the missing-glyph error) must equal the first face
// of the chain whose own character map, read without any memo, maps it.
TEST(FaceMemo, ChainGlyphsFromKeptGlyphsEqualTheCharacterMaps) {
    const std::string path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    if (!std::ifstream(path)) GTEST_SKIP() << "no DejaVu Sans";
    auto loaded = FontCollection::load({fixture_request("chain_first.ttf"), FontRequest{path, file_bytes(path), 0}});
    ASSERT_TRUE(loaded);
    std::vector<ParsedFace> plain;
    for (FontData font : loaded->fonts()) {
        font.memo = nullptr;
        auto parsed = FontCollection::parse_face(font);
        ASSERT_TRUE(parsed);
        plain.push_back(std::move(*parsed));
    }
    // Letters the first face maps, one it maps to .notdef, code points
    // 2,048 apart (one slot of the kept table), some only the second face
    // maps and some neither does.
    std::vector<std::uint32_t> pool{0x41, 0x42, 0x43, 0x44, 0x20, 0xE9, 0x3A9, 0x416, 0x1F600, 0x10FFFF};
    for (const std::uint32_t base : {0x41u, 0x43u, 0xE9u})
        for (std::uint32_t k = 1; k < 4; ++k) pool.push_back(base + 2048 * k);
    std::mt19937 random(238);
    for (int i = 0; i < 40; ++i) pool.push_back(std::uniform_int_distribution<std::uint32_t>(0x20, 0x52F)(random));
    std::array<std::size_t, 3> seen{};  // first face, second face, none
    for (int round = 0; round < 3; ++round) {
        ChainFaces faces(*loaded);
        for (int n = 0; n < 600; ++n) {
            const std::uint32_t cp = pool[std::uniform_int_distribution<std::size_t>(0, pool.size() - 1)(random)];
            std::optional<std::pair<std::size_t, std::uint16_t>> want;
            for (std::size_t f = 0; f < plain.size() && !want; ++f)
                if (const std::uint16_t g = plain[f].glyph_index(cp); g != 0) want.emplace(f, g);
            const auto got = faces.glyph_for(cp);
            if (want) {
                ASSERT_TRUE(got) << std::hex << cp;
                EXPECT_EQ(*got, *want) << std::hex << cp << " round " << round;
                ++seen[want->first];
            } else {
                ASSERT_FALSE(got) << std::hex << cp;
                EXPECT_EQ(got.error().message(), ChainFaces(*loaded).glyph_for(cp).error().message());
                ++seen[2];
            }
        }
    }
    for (const std::size_t count : seen) EXPECT_GE(count, 50u) << "every kind of answer must be asked for";
}

// The advances kept for a span are the face's own, and only those read:
// before any is read there are none, a glyph not read yet has none (the
// face reads it), and a face without a memo keeps none.
TEST(FaceMemo, KeptAdvancesHoldExactlyTheAdvancesRead) {
    const std::string path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    if (!std::ifstream(path)) GTEST_SKIP() << "no DejaVu Sans";
    auto loaded = FontCollection::load({FontRequest{path, file_bytes(path), 0}});
    ASSERT_TRUE(loaded);
    FontData plain_font = loaded->fonts()[0];
    plain_font.memo = nullptr;
    auto plain = FontCollection::parse_face(plain_font);
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->known_advances().find(1)) << "no memo, nothing kept";
    auto lease = FontCollection::lease_face(loaded->fonts()[0]);
    ASSERT_TRUE(lease);
    const ParsedFace& face = **lease;
    const std::uint32_t count = face.glyph_count();
    ASSERT_GT(count, 1000u);
    for (const std::uint16_t g : {std::uint16_t{0}, std::uint16_t{1}, std::uint16_t{36}})
        EXPECT_FALSE(face.known_advances().find(g)) << "nothing read yet: " << g;
    std::mt19937 random(238);
    std::vector<std::uint16_t> read;
    for (int i = 0; i < 300; ++i) {
        const auto g = static_cast<std::uint16_t>(std::uniform_int_distribution<std::uint32_t>(0, count - 1)(random));
        if (g % 2 == 0) {  // odd glyphs stay unread
            ASSERT_EQ(face.advance(g), plain->advance(g)) << g;
            read.push_back(g);
        }
    }
    const KeptAdvances kept = face.known_advances();
    for (const std::uint16_t g : read) EXPECT_EQ(kept.find(g), plain->advance(g)) << g;
    for (std::uint32_t g = 1; g < count; g += 2) ASSERT_FALSE(kept.find(static_cast<std::uint16_t>(g))) << g;
    EXPECT_FALSE(kept.find(static_cast<std::uint16_t>(count))) << "past the glyphs";
    EXPECT_FALSE(kept.find(0xFFFF)) << "past the glyphs";
}

// A face answers for its tables with its memo's bytes, the first ask and
// every later one, past the few it keeps itself and for tables it lacks;
// faces leased at once share those bytes.
TEST(FaceMemo, EveryFaceGivesTheMemosTablesAskedAgain) {
    const FontCollection chain = load_chain({"gpos_basic.ttf"});
    auto first = FontCollection::lease_face(chain.fonts()[0]);
    auto second = FontCollection::lease_face(chain.fonts()[0]);  // another parsed face
    ASSERT_TRUE(first && second);
    ASSERT_NE(&**first, &**second);
    const std::vector<std::uint32_t> tags = {0x47504F53 /* GPOS */, 0x68656164 /* head */, 0x636D6170 /* cmap */,
                                             0x686D7478 /* hmtx */, 0x6D617870 /* maxp */, 0x68686561 /* hhea */,
                                             0x7A7A7A7A /* absent */, 0x706F7374 /* post */, 0x6E616D65 /* name */};
    for (int round = 0; round < 3; ++round)
        for (const std::uint32_t tag : tags) {
            const TableBytes mine = (*first)->shared_table(tag);
            const TableBytes theirs = (*second)->shared_table(tag);
            const auto read = (*first)->table(tag);
            ASSERT_EQ(mine == nullptr, !read.has_value()) << std::hex << tag;
            EXPECT_EQ(mine, theirs) << std::hex << tag << " round " << round;
            if (mine) {
                EXPECT_EQ(*mine, *read) << std::hex << tag;
            }
        }
}

// The shaper's data is made once per memo, whichever face asks first and
// however often; a face without a memo has none.
TEST(FaceMemo, ShapingDataIsMadeOnceForEveryFaceOfAMemo) {
    const FontCollection chain = load_chain({"gpos_basic.ttf"});
    auto first = FontCollection::lease_face(chain.fonts()[0]);
    auto second = FontCollection::lease_face(chain.fonts()[0]);
    ASSERT_TRUE(first && second);
    int made = 0;
    const auto make = [&] {
        ++made;
        return std::shared_ptr<void>(std::make_shared<int>(7));
    };
    const auto kept = (*first)->shaping_data(make);
    ASSERT_NE(kept, nullptr);
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ((*first)->shaping_data(make), kept);
        EXPECT_EQ((*second)->shaping_data(make), kept);
    }
    EXPECT_EQ(made, 1);
    FontData plain = chain.fonts()[0];
    plain.memo = nullptr;
    auto alone = FontCollection::parse_face(plain);
    ASSERT_TRUE(alone);
    EXPECT_EQ(alone->shaping_data(make), nullptr);
    EXPECT_EQ(made, 1);
}

}  // namespace
}  // namespace qv::text::font
