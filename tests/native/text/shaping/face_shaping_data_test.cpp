#include "text/shaping/face_shaping_data.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "font_test_data.hpp"
#include "text/font/font_collection.hpp"
#include "text/shaping/tag.hpp"

namespace qv::text::shaping {
namespace {

struct ShapingDataFixture {
    ShapingDataFixture() {
        bytes = text::font::testing::file_bytes(text::font::testing::font_data_path("gsub_basic.ttf"));
        auto parsed = text::font::FontCollection::parse_face({"gsub_basic.ttf", bytes, 0, {}});
        EXPECT_TRUE(parsed);
        face.emplace(std::move(*parsed));
    }
    text::font::FontBytes bytes;
    std::optional<text::font::ParsedFace> face;
};

LookupChoiceKey key_for_language(std::uint32_t n) {
    return {make_tag("latn"), Tag{0x41414100u + n}, {}};
}

// A choice is made once per key and then read where the face keeps it;
// past the face's cap, each call makes its own, which lives as long as
// the call holds it; a failed choice is made again.
TEST(FaceShapingData, ChoicesAreKeptOnceAndMadeAfreshPastTheCap) {
    const ShapingDataFixture f;
    FaceShapingData data(*f.face);
    int made = 0;
    const auto indices_for = [&](std::uint16_t first) {
        return [&made, first]() -> Result<FaceShapingData::LookupIndices, TextError> {
            ++made;
            return FaceShapingData::LookupIndices{{first, std::uint16_t(first + 1)}, {}, {}};
        };
    };
    const auto first = data.gpos_lookups(key_for_language(0), indices_for(7));
    const auto again = data.gpos_lookups(key_for_language(0), indices_for(99));
    ASSERT_TRUE(first && again);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(first->get(), again->get()) << "the face's own, in place";
    EXPECT_EQ((*again)->lookups, (std::vector<std::uint16_t>{7, 8}));

    // Fill the face's store, then ask for keys beyond it.
    std::uint32_t n = 1;
    for (; made < 64; ++n) ASSERT_TRUE(data.gpos_lookups(key_for_language(n), indices_for(1)));
    made = 0;
    for (int round = 0; round < 2; ++round) {
        const auto past = data.gpos_lookups(key_for_language(n), indices_for(40));
        ASSERT_TRUE(past);
        EXPECT_EQ((*past)->lookups, (std::vector<std::uint16_t>{40, 41}));
    }
    EXPECT_EQ(made, 2) << "not kept: made at every call";
    EXPECT_EQ((*data.gpos_lookups(key_for_language(0), indices_for(99)))->lookups, (std::vector<std::uint16_t>{7, 8}));

    // A choice that fails is not kept.
    FaceShapingData fresh(*f.face);
    int failed = 0;
    const auto failing = [&]() -> Result<FaceShapingData::Stages, TextError> {
        ++failed;
        return unexpected(TextError::malformed("GSUB"));
    };
    for (int round = 0; round < 2; ++round) {
        const auto stages = fresh.gsub_stages(key_for_language(0), failing);
        ASSERT_FALSE(stages);
        EXPECT_EQ(stages.error().message(), "malformed OpenType GSUB");
    }
    EXPECT_EQ(failed, 2);
}

// A span's pair of choices comes back to the thread for the face data and
// key it was kept under only: another key, or another face's data (even
// of the same face), finds none.
TEST(FaceShapingData, SpanChoicesComeBackForTheirFaceDataAndKeyOnly) {
    const ShapingDataFixture f;
    FaceShapingData data(*f.face);
    FaceShapingData other(*f.face);
    const auto stages = data.gsub_stages(key_for_language(0), [] {
        return Result<FaceShapingData::Stages, TextError>(FaceShapingData::Stages{{{3, {make_tag("liga")}}}, {}, {}});
    });
    const auto lookups = data.gpos_lookups(key_for_language(0), [] {
        return Result<FaceShapingData::LookupIndices, TextError>(FaceShapingData::LookupIndices{{5}, {}, {}});
    });
    ASSERT_TRUE(stages && lookups);
    EXPECT_TRUE(stages->kept_by_face() && lookups->kept_by_face());

    FaceShapingData::SpanChoices found;
    EXPECT_FALSE(data.thread_span_choices(key_for_language(0), found)) << "none kept yet";
    data.keep_span_choices(key_for_language(0), {stages->get(), lookups->get()});
    ASSERT_TRUE(data.thread_span_choices(key_for_language(0), found));
    EXPECT_EQ(found.gsub, stages->get());
    EXPECT_EQ(found.gpos, lookups->get());
    EXPECT_FALSE(data.thread_span_choices(key_for_language(1), found)) << "another language";
    LookupChoiceKey with_feature = key_for_language(0);
    with_feature.features.push_back({make_tag("kern"), false});
    EXPECT_FALSE(data.thread_span_choices(with_feature, found)) << "other settings";
    EXPECT_FALSE(other.thread_span_choices(key_for_language(0), found)) << "another face's data";

    // A face without one of the tables keeps the pair with that member null.
    const auto own = other.gpos_lookups(key_for_language(0), [] {
        return Result<FaceShapingData::LookupIndices, TextError>(FaceShapingData::LookupIndices{{6}, {}, {}});
    });
    ASSERT_TRUE(own);
    other.keep_span_choices(key_for_language(0), {nullptr, own->get()});
    ASSERT_TRUE(other.thread_span_choices(key_for_language(0), found));
    EXPECT_EQ(found.gsub, nullptr);
    EXPECT_EQ(found.gpos, own->get());
    ASSERT_TRUE(data.thread_span_choices(key_for_language(0), found)) << "each face data's own pair";
    EXPECT_EQ(found.gpos, lookups->get());
}

}  // namespace
}  // namespace qv::text::shaping
