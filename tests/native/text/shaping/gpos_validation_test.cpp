#include "text/shaping/gpos_validation.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace qv::text::shaping {
namespace {

// Big-endian 16-bit words, the unit every GPOS field is made of.
std::vector<std::uint8_t> words(std::initializer_list<std::uint16_t> values) {
    std::vector<std::uint8_t> out;
    for (std::uint16_t v : values) {
        out.push_back(static_cast<std::uint8_t>(v >> 8));
        out.push_back(static_cast<std::uint8_t>(v));
    }
    return out;
}

std::string outcome(const Result<void, TextError>& r) { return r ? "ok" : r.error().message(); }

std::string check(const std::vector<std::uint8_t>& table, std::uint16_t type, std::size_t subtable = 0) {
    return outcome(validate_subtable(table.data(), table.size(), type, subtable));
}

const std::string kMalformed = "malformed OpenType GPOS subtable";

// The same table placed after one padding word and reached through an
// offset of 2 from a base at 0: an out-of-bounds position moves by 2.
std::string moved_by_two(const std::string& want) {
    if (want.rfind("OpenType read", 0) != 0) return want;
    const auto at = want.find(" at ") + 4;
    const auto end = want.find(' ', at);
    return want.substr(0, at) + std::to_string(std::stoul(want.substr(at, end - at)) + 2) + want.substr(end);
}

std::vector<std::uint8_t> after_padding(const std::vector<std::uint8_t>& bytes) {
    auto out = words({0});
    out.insert(out.end(), bytes.begin(), bytes.end());
    return out;
}

TEST(GposValidation, ValueRecordSizeCountsTheEightLowFlags) {
    // Placements and advances (bits 0-3), their devices (bits 4-7); the
    // high byte is reserved and adds no field.
    const std::pair<std::uint16_t, std::size_t> cases[] = {
        {0x0000, 0}, {0x0001, 2}, {0x0004, 2}, {0x0005, 4}, {0x000F, 8},
        {0x00F0, 8}, {0x00FF, 16}, {0x0100, 0}, {0x8001, 2}, {0xFFFF, 16},
    };
    for (const auto& [format, size] : cases) EXPECT_EQ(value_record_size(format), size) << format;
    for (unsigned format = 0; format <= 0xFFFF; ++format) {
        std::size_t fields = 0;
        for (unsigned bit = 0; bit < 8; ++bit) fields += (format >> bit) & 1u;
        ASSERT_EQ(value_record_size(static_cast<std::uint16_t>(format)), 2 * fields) << format;
    }
}

TEST(GposValidation, SingleAdjustmentFormats) {
    // format, coverage, valueFormat (x advance), then the records.
    EXPECT_EQ(check(words({1, 0, 0x0004, 7}), 1), "ok");
    EXPECT_EQ(check(words({1, 0, 0x0004}), 1), "OpenType read out of bounds at 6 for 2 bytes");
    EXPECT_EQ(check(words({2, 0, 0x0004, 2, 7, 8}), 1), "ok");
    EXPECT_EQ(check(words({2, 0, 0x0004, 3, 7, 8}), 1), "OpenType read out of bounds at 8 for 6 bytes");
    EXPECT_EQ(check(words({3, 0, 0x0004, 7}), 1), kMalformed);
    EXPECT_EQ(check(words({1, 0}), 1), "OpenType read out of bounds at 0 for 6 bytes");
}

TEST(GposValidation, TypesWithoutChecksPass) {
    for (std::uint16_t type : {7, 8, 9, 0}) EXPECT_EQ(check(words({99}), type), "ok") << type;
}

TEST(GposValidation, CursiveRecordsAndAnchors) {
    // format, coverage, count 1, entry offset 10, exit offset 0 (none),
    // then the entry anchor (format 1, x, y).
    EXPECT_EQ(check(words({1, 0, 1, 10, 0, 1, 5, 6}), 3), "ok");
    EXPECT_EQ(check(words({1, 0, 3, 10, 0}), 3), "OpenType read out of bounds at 6 for 12 bytes");
    EXPECT_EQ(check(words({1, 0, 1, 10, 0, 1, 5}), 3), "OpenType read out of bounds at 10 for 6 bytes");
    EXPECT_EQ(check(words({1, 0, 1, 10, 0, 4, 5, 6}), 3), kMalformed);  // no anchor format 4
    EXPECT_EQ(check(words({2, 0, 0}), 3), kMalformed);
    EXPECT_EQ(check(words({1, 0}), 3), "OpenType read out of bounds at 0 for 6 bytes");
}

TEST(GposValidation, DeviceTables) {
    const std::pair<std::vector<std::uint8_t>, std::string> cases[] = {
        // A variation index needs only its 6 bytes.
        {words({0, 0, 0x8000}), "ok"},
        // 4 values at 4 to a word: one more word.
        {words({10, 13, 2, 0x1234}), "ok"},
        {[] { auto b = words({10, 13, 2, 0x1234}); b.pop_back(); return b; }(),
         "OpenType read out of bounds at 6 for 2 bytes"},
        // 9 values at 8 to a word: two words.
        {words({1, 9, 1, 0}), "OpenType read out of bounds at 6 for 4 bytes"},
        {words({1, 9, 1, 0, 0}), "ok"},
        {words({13, 10, 2, 0}), kMalformed},
        {words({10, 13, 4, 0}), kMalformed},
        {words({10, 13, 0, 0}), kMalformed},
        {words({0, 0}), "OpenType read out of bounds at 0 for 6 bytes"},
    };
    for (const auto& [bytes, want] : cases) {
        // An offset of 0 is no device at all.
        EXPECT_EQ(outcome(validate_device(bytes.data(), bytes.size(), 0, 0)), "ok");
        const auto table = after_padding(bytes);
        EXPECT_EQ(outcome(validate_device(table.data(), table.size(), 0, 2)), moved_by_two(want));
    }
}

TEST(GposValidation, Anchors) {
    const std::pair<std::vector<std::uint8_t>, std::string> cases[] = {
        {words({1, 5, 6}), "ok"},
        {words({1, 5}), "OpenType read out of bounds at 0 for 6 bytes"},
        {words({2, 5, 6, 1}), "ok"},
        {words({2, 5, 6}), "OpenType read out of bounds at 0 for 8 bytes"},
        // Format 3 with no devices, then with an x device at byte 10.
        {words({3, 5, 6, 0, 0}), "ok"},
        {words({3, 5, 6, 10, 0, 0, 0, 0x8000}), "ok"},
        {words({3, 5, 6, 10, 0, 0, 0}), "OpenType read out of bounds at 10 for 6 bytes"},
        {words({4, 5, 6}), kMalformed},
    };
    for (const auto& [bytes, want] : cases) {
        EXPECT_EQ(outcome(validate_anchor(bytes.data(), bytes.size(), 0, 0)), "ok");
        const auto table = after_padding(bytes);
        EXPECT_EQ(outcome(validate_anchor(table.data(), table.size(), 0, 2)), moved_by_two(want));
    }
}

TEST(GposValidation, ValueRecordDevicesInFieldOrder) {
    // valueFormat 0x0044: x advance (byte 0) and its device offset (byte 2),
    // relative to the subtable at 0; the device lies at 4.
    const auto good = words({7, 4, 0, 0, 0x8000});
    EXPECT_EQ(outcome(validate_value(good.data(), good.size(), 0, 0, 0x0044)), "ok");
    const auto bad = words({7, 4, 6, 4, 3, 0});  // endSize below startSize
    EXPECT_EQ(outcome(validate_value(bad.data(), bad.size(), 0, 0, 0x0044)), kMalformed);
    // 0x0098: y advance, x placement device, y advance device at byte 4,
    // which points past the end; under 0x0090 the fields at 0 and 2 are 0.
    const auto order = words({0, 0, 12, 0, 0, 0x8000});
    EXPECT_EQ(outcome(validate_value(order.data(), order.size(), 0, 0, 0x0098)),
              "OpenType read out of bounds at 12 for 6 bytes");
    EXPECT_EQ(outcome(validate_value(order.data(), order.size(), 0, 0, 0x0090)), "ok");
    EXPECT_EQ(outcome(validate_value(order.data(), 2, 0, 0, 0x0090)), "OpenType read out of bounds at 0 for 4 bytes");
}

TEST(GposValidation, PairFormat2RecordsPastTheEnd) {
    // At byte 6 of the table: format 2, coverage, valueFormat1 = x advance,
    // valueFormat2 = 0, classDef1, classDef2, class1Count 3, class2Count 2;
    // 3 × 2 records of 2 bytes need 12 bytes but only 10 follow.
    auto table = words({0, 0, 0});
    const auto subtable = words({2, 0, 0x0004, 0, 0, 0, 3, 2, 1, 2, 3, 4, 5});
    table.insert(table.end(), subtable.begin(), subtable.end());
    EXPECT_EQ(check(table, 2, 6), "OpenType read out of bounds at 22 for 12 bytes");
    table.push_back(0);
    table.push_back(6);
    EXPECT_EQ(check(table, 2, 6), "ok");
    EXPECT_EQ(check(words({2, 0, 4, 0, 0, 0, 3}), 2), "OpenType read out of bounds at 0 for 16 bytes");
    EXPECT_EQ(check(words({3, 0, 4, 0, 0, 0, 0, 0}), 2), kMalformed);
}

TEST(GposValidation, PairFormat2EmptyRecordsNeedNoWalk) {
    // Both value formats 0 and 65535 × 65535 classes: nothing to read, and
    // no walk over 2^32 empty records either.
    EXPECT_EQ(check(words({2, 0, 0, 0, 0, 0, 0xFFFF, 0xFFFF}), 2), "ok");
}

TEST(GposValidation, PairFormat1Sets) {
    // format 1, coverage, valueFormat1 = x advance, valueFormat2 = x advance,
    // one PairSet at 12: one record (second glyph, value1, value2).
    EXPECT_EQ(check(words({1, 0, 4, 4, 1, 12, 1, 9, 7, 8}), 2), "ok");
    EXPECT_EQ(check(words({1, 0, 4, 4, 1, 12, 2, 9, 7, 8}), 2), "OpenType read out of bounds at 14 for 12 bytes");
    EXPECT_EQ(check(words({1, 0, 4, 4, 2, 14}), 2), "OpenType read out of bounds at 10 for 4 bytes");
    // A record whose value 2 carries a device offset (0x0040) past the end;
    // it counts from the PairSet (at 12), as fonts write it.
    EXPECT_EQ(check(words({1, 0, 0, 0x40, 1, 12, 1, 9, 40}), 2), "OpenType read out of bounds at 52 for 6 bytes");
}

TEST(GposValidation, MarkToBaseAndMarkToMark) {
    // format 1, mark coverage, base coverage, classCount 1, MarkArray at 12,
    // BaseArray at 22. MarkArray: one record (class 0, anchor at +6).
    // BaseArray: one row with an anchor at +4; the anchor is 6 bytes.
    const auto build = [](std::uint16_t base_anchor, std::uint16_t anchor_format) {
        return words({1, 0, 0, 1, 12, 22, /*12*/ 1, 0, 6, /*18*/ 1, 0, /*22*/ 1, base_anchor, /*26*/ anchor_format, 0,
                      0});
    };
    for (std::uint16_t type : {4, 6}) {
        EXPECT_EQ(check(build(4, 1), type), "ok") << type;
        // A base anchor offset of 0 means no anchor.
        EXPECT_EQ(check(build(0, 1), type), "ok") << type;
        EXPECT_EQ(check(build(4, 4), type), kMalformed) << type;
        EXPECT_EQ(check(build(40, 1), type), "OpenType read out of bounds at 62 for 2 bytes") << type;
        auto two = build(4, 1);
        two[1] = 2;
        EXPECT_EQ(check(two, type), kMalformed) << type;
    }
    // The mark's anchor (at 12 + 6 = 18) is checked too: here format 4.
    auto bad_mark = build(4, 1);
    bad_mark[19] = 4;
    EXPECT_EQ(check(bad_mark, 4), kMalformed);
    EXPECT_EQ(check(words({1, 0, 0, 1, 12, 22, 3}), 4), "OpenType read out of bounds at 14 for 12 bytes");
}

TEST(GposValidation, MarkToLigature) {
    // format 1, classCount 2, MarkArray at 12 (no marks), LigatureArray at 14:
    // one LigatureAttach at +4 with 2 components × 2 classes of offsets.
    const auto build = [](std::uint16_t components) {
        return words({1, 0, 0, 2, 12, 14, /*12*/ 0, /*14*/ 1, 4, /*18*/ components, 0, 10, 0, 0, /*28*/ 1, 0, 0});
    };
    EXPECT_EQ(check(build(2), 5), "ok");
    EXPECT_EQ(check(build(6), 5), "OpenType read out of bounds at 20 for 24 bytes");
    auto bad = build(2);
    bad[29] = 4;
    EXPECT_EQ(check(bad, 5), kMalformed);
    auto two = build(2);
    two[1] = 2;
    EXPECT_EQ(check(two, 5), kMalformed);
}

TEST(GposValidation, AnchorMatrixNeedsTheWholeArrayFirst) {
    // Three rows of one class, the last offsets missing: the array fails
    // before the first (malformed) anchor would be read.
    const auto bytes = words({3, 4, 9});
    EXPECT_EQ(outcome(validate_anchor_matrix(bytes.data(), bytes.size(), 0, 1)),
              "OpenType read out of bounds at 2 for 6 bytes");
    EXPECT_EQ(outcome(validate_anchor_offsets(bytes.data(), bytes.size(), 0, 2, 1)), kMalformed);
    EXPECT_EQ(outcome(validate_anchor_offsets(bytes.data(), bytes.size(), 0, 2, 0)), "ok");
}

}  // namespace
}  // namespace qv::text::shaping
