// The laszip record: its fields, the variable chunk size, the item list,
// and the refusals of what the decoder does not read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/laz/laz_vlr.hpp"
#include "foundation/util/le_bytes.hpp"

namespace qv::formats::laz {
namespace {

// Members follow the order in which an item is stored, so a case written {10, 30, 3} reads as type
// 10, 30 bytes, version 3.
struct ItemSpec {
    std::uint16_t type, size, version;
};

// Builds a fixed part of 34 bytes followed by 6 bytes per item. Nothing is validated here, which
// lets the refusal cases pass in unsupported numbers and sizes that do not match their type.
std::vector<std::uint8_t> vlr_payload(std::uint16_t compressor, std::uint16_t coder, std::uint32_t chunk_size,
                                      const std::vector<ItemSpec>& items) {
    std::vector<std::uint8_t> p(34 + 6 * items.size(), 0);
    foundation::util::store_le<std::uint16_t>(&p[0], compressor);
    foundation::util::store_le<std::uint16_t>(&p[2], coder);
    p[4] = 3;
    p[5] = 4;
    foundation::util::store_le<std::uint16_t>(&p[6], 3);
    foundation::util::store_le<std::uint32_t>(&p[8], 0xDEADBEEF);
    foundation::util::store_le<std::uint32_t>(&p[12], chunk_size);
    // With every bit set, this field reads as -1 once taken as signed, the value the field test
    // expects for the special EVLR count.
    foundation::util::store_le<std::uint64_t>(&p[16], ~std::uint64_t{0});
    foundation::util::store_le<std::uint64_t>(&p[24], ~std::uint64_t{0});
    // The count always matches the list given; a payload that promises more items than it holds
    // has to be cut afterwards.
    foundation::util::store_le<std::uint16_t>(&p[32], static_cast<std::uint16_t>(items.size()));
    for (std::size_t i = 0; i < items.size(); ++i) {
        foundation::util::store_le<std::uint16_t>(&p[34 + 6 * i], items[i].type);
        foundation::util::store_le<std::uint16_t>(&p[36 + 6 * i], items[i].size);
        foundation::util::store_le<std::uint16_t>(&p[38 + 6 * i], items[i].version);
    }
    return p;
}

TEST(LazVlr, ReadsTheFieldsAndTheItemList) {
    const auto payload = vlr_payload(3, 0, kVariableChunkSize, {{10, 30, 3}, {12, 8, 3}, {14, 3, 3}});
    auto vlr = parse_laz_vlr(payload);
    ASSERT_TRUE(vlr) << vlr.error();
    EXPECT_EQ(vlr->compressor, Compressor::LayeredChunked);
    EXPECT_EQ(vlr->version_major, 3);
    EXPECT_EQ(vlr->version_minor, 4);
    EXPECT_EQ(vlr->version_revision, 3);
    EXPECT_EQ(vlr->options, 0xDEADBEEFu);
    // Variable chunking is signalled by a reserved value in the chunk size field itself, so an
    // ordinary size such as 50000 must report false.
    EXPECT_TRUE(vlr->variable_chunks());
    EXPECT_EQ(vlr->special_evlr_count, -1);
    ASSERT_EQ(vlr->items.size(), 3u);
    EXPECT_EQ(vlr->items[1].type, ItemType::RgbNir14);
    // The record length is the sum of the item sizes: 30 + 8 + 3 = 41.
    EXPECT_EQ(vlr->record_length(), 41u);
    auto fixed = parse_laz_vlr(vlr_payload(3, 0, 50000, {{10, 30, 3}}));
    ASSERT_TRUE(fixed);
    EXPECT_FALSE(fixed->variable_chunks());
    EXPECT_EQ(fixed->chunk_size, 50000u);
}

// Compressors 1 and 2 both take lists that start with item type 6, where compressor 3 wants type
// 10. The sizes add up as before: 20 + 8 + 6 + 2 = 36.
TEST(LazVlr, ReadsThePointWiseItemsOfTheOlderPointFormats) {
    // Format 3 with two extra bytes, chunked; and a file coded as one stream.
    auto chunked = parse_laz_vlr(vlr_payload(2, 0, 50000, {{6, 20, 2}, {7, 8, 2}, {8, 6, 2}, {0, 2, 2}}));
    ASSERT_TRUE(chunked) << chunked.error();
    EXPECT_EQ(chunked->compressor, Compressor::PointWiseChunked);
    ASSERT_EQ(chunked->items.size(), 4u);
    EXPECT_EQ(chunked->items[3].type, ItemType::Byte);
    EXPECT_EQ(chunked->record_length(), 36u);
    // A chunk size of 0 is accepted here, as compressor 1 does not divide the points into chunks.
    auto single = parse_laz_vlr(vlr_payload(1, 0, 0, {{6, 20, 2}}));
    ASSERT_TRUE(single) << single.error();
    EXPECT_EQ(single->compressor, Compressor::PointWise);
    EXPECT_EQ(single->record_length(), 20u);
}

// Each payload is paired with the full text of its refusal, so the cases also fix which check
// speaks first. Item type 40 at the head of a list is reported as unsupported, not as a wrong
// first item, so an item's own type, version and size are judged before the list's beginning. An
// empty list fails that last check too.
TEST(LazVlr, Refusals) {
    struct Case {
        std::vector<std::uint8_t> payload;
        std::string text;
    };
    auto cut = vlr_payload(3, 0, 50000, {{10, 30, 3}, {11, 6, 3}});
    // Two items make 34 + 12 = 46 bytes. Cutting to 43 leaves the second item 3 of its 6 bytes
    // while the count still says 2.
    cut.resize(cut.size() - 3);  // inside the item list
    const std::vector<Case> cases = {
        {{1, 2, 3}, "failed to fill whole buffer"},
        {cut, "failed to fill whole buffer"},
        {vlr_payload(0, 0, 50000, {{10, 30, 3}}), "unsupported compressor 0"},
        {vlr_payload(4, 0, 50000, {{10, 30, 3}}), "unsupported compressor 4"},
        {vlr_payload(3, 1, 50000, {{10, 30, 3}}), "unsupported coder 1"},
        {vlr_payload(2, 0, 50000, {{6, 20, 1}}), "unsupported item POINT10 version 1"},
        {vlr_payload(2, 0, 50000, {{6, 20, 2}, {7, 8, 1}}), "unsupported item GPSTIME11 version 1"},
        {vlr_payload(2, 0, 50000, {{6, 20, 2}, {8, 6, 1}}), "unsupported item RGB12 version 1"},
        {vlr_payload(2, 0, 50000, {{6, 20, 2}, {0, 3, 1}}), "unsupported item BYTE version 1"},
        {vlr_payload(2, 0, 50000, {{6, 20, 2}, {7, 8, 2}, {9, 29, 3}}), "unsupported item WAVEPACKET13 version 3"},
        {vlr_payload(2, 0, 50000, {{6, 19, 2}}), "item POINT10 of 19 bytes"},
        {vlr_payload(2, 0, 50000, {{7, 8, 2}, {6, 20, 2}}), "the item list does not begin with POINT10"},
        {vlr_payload(1, 0, 0, {{10, 30, 3}}), "the item list does not begin with POINT10"},
        {vlr_payload(3, 0, 50000, {{6, 20, 2}}), "the item list does not begin with POINT14"},
        {vlr_payload(3, 0, 50000, {{10, 30, 2}}), "unsupported item POINT14 version 2"},
        {vlr_payload(3, 0, 50000, {{40, 1, 3}}), "unsupported item type 40 version 3"},
        {vlr_payload(3, 0, 50000, {{10, 29, 3}}), "item POINT14 of 29 bytes"},
        {vlr_payload(3, 0, 50000, {{11, 6, 3}}), "the item list does not begin with POINT14"},
        {vlr_payload(3, 0, 50000, {}), "the item list does not begin with POINT14"},
    };
    for (const Case& c : cases) {
        auto vlr = parse_laz_vlr(c.payload);
        // This must be an ASSERT: the next line reads the error, which a successful parse does not
        // have. It also ends the loop at the first payload wrongly accepted, whereas a wrong text
        // lets the remaining cases run.
        ASSERT_FALSE(vlr) << c.text;
        EXPECT_EQ(vlr.error(), c.text);
    }
}

}  // namespace
}  // namespace qv::formats::laz
