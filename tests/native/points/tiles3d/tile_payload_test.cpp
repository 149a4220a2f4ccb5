/*
 * Checks the reading of 3D Tiles payloads, from the binary header down to mesh arrays and world
 * positions. Test bytes are assembled in memory: a header with its sections, or a small glTF
 * document with its buffer. The readers return either a value or an error, and where a lookup
 * fails the tests pin the exact text. Much of the work is at the limits: sizes that wrap in 64
 * bits, broken UTF-8, repeated keys, indices that wrap in 32 bits and tables that are absent.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/util/le_bytes.hpp"
#include "points/tiles3d/gltf_mesh_data.hpp"
#include "points/tiles3d/pnts.hpp"
#include "points/tiles3d/tile_payload.hpp"

namespace qv::points::tiles3d {
namespace {

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// Header and sections, the declared lengths as given.
std::vector<std::uint8_t> payload(std::string_view magic, std::string_view feature, std::string_view body,
                                  std::string_view batch, std::uint32_t batch_body_length, std::string_view rest) {
    // The header is 28 bytes: four of magic and six 32-bit little-endian words. The second word,
    // the total byteLength in 3D Tiles, stays 0 here. The batch body length is passed apart from
    // its bytes, so a test can declare 3 and append four.
    std::vector<std::uint8_t> out = bytes_of(magic);
    for (std::uint32_t v : {1u, 0u, static_cast<std::uint32_t>(feature.size()), static_cast<std::uint32_t>(body.size()),
                            static_cast<std::uint32_t>(batch.size()), batch_body_length})
        foundation::util::append_le(out, v);
    for (std::string_view part : {feature, body, batch, rest}) out.insert(out.end(), part.begin(), part.end());
    return out;
}

foundation::json::Value parsed(std::string_view text) {
    auto value = parse_payload_json(text);
    EXPECT_TRUE(value.ok());
    // A failed parse is recorded but does not stop the test; the default value avoids taking a
    // value from an error.
    return value.ok() ? std::move(value).value() : foundation::json::Value{};
}

// The count covers the bytes that were still a valid start. In E2 82 'z' the first two fit, so 2
// bytes from index 1 are reported; after E0 the byte 9F is already out of range, so just 1. A
// sequence cut off by the end of the text is called incomplete instead and carries no count.
TEST(Utf8FaultText, CountsTheBrokenSequenceLikeTheUsualDecoders) {
    const struct {
        std::string_view bytes;
        const char* text;
    } cases[] = {
        {"plain ascii \xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", nullptr},
        {"ab\x80", "invalid utf-8 sequence of 1 bytes from index 2"},
        {"\xc1\xbf", "invalid utf-8 sequence of 1 bytes from index 0"},
        {"\xe0\x9f\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
        {"\xf0\x8f\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
        {"\xf5\x80\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
        {"x\xe2\x82z", "invalid utf-8 sequence of 2 bytes from index 1"},
        {"\xf0\x9f\x98z", "invalid utf-8 sequence of 3 bytes from index 0"},
        {"\xf0\x9f\x98", "incomplete utf-8 byte sequence from index 0"},
        {"ok\xc3", "incomplete utf-8 byte sequence from index 2"},
    };
    for (const auto& c : cases) {
        const auto fault = utf8_fault_text(c.bytes);
        if (c.text == nullptr) {
            EXPECT_FALSE(fault.has_value());
        } else {
            ASSERT_TRUE(fault.has_value()) << c.text;
            EXPECT_EQ(*fault, c.text);
        }
    }
}

TEST(ElementsFit, NeverOverflows) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    // The arguments are offset, count, width and size. An empty range may begin exactly at the
    // end, as 24 in 24, but not past it.
    EXPECT_TRUE(elements_fit(0, 2, 12, 24));
    EXPECT_FALSE(elements_fit(0, 2, 12, 23));
    EXPECT_TRUE(elements_fit(24, 0, 12, 24));
    EXPECT_FALSE(elements_fit(25, 0, 12, 24));
    EXPECT_FALSE(elements_fit(0, kMax, 16, 40));  // count * width wraps to below 40
    // Offset plus length would wrap to 0 here, and in the next check 2^62 * 4 wraps to 0 and
    // leaves an apparent end of 8; both must still be refused.
    EXPECT_FALSE(elements_fit(kMax, 1, 1, 40));
    EXPECT_FALSE(elements_fit(8, (kMax / 4) + 1, 4, 40));
}

TEST(ReadTilePayload, CutsTheSectionsBackToBack) {
    const auto data = payload("pnts", R"({"POINTS_LENGTH":1})", "BODYBYTES", R"({"b":2,"a":1})", 3, "tail");
    auto read = read_tile_payload(data, TilePayloadFormat::Pnts);
    ASSERT_TRUE(read.ok()) << read.error().message();
    const TilePayloadSections& sections = read.value();
    EXPECT_EQ(std::string(sections.feature_table_body.begin(), sections.feature_table_body.end()), "BODYBYTES");
    ASSERT_TRUE(sections.batch_table.has_value());
    // The batch JSON is stored with b first; the text comes back with its keys sorted.
    EXPECT_EQ(table_text(*sections.batch_table), R"({"a":1,"b":2})");
    // The end is where the declared lengths stop, at 72. The rest has four bytes, so one of them
    // stays outside.
    EXPECT_EQ(sections.end, 28u + 19 + 9 + 13 + 3);
    EXPECT_EQ(sections.header.batch_table_binary_byte_length, 3u);
}

TEST(ParsePayloadJson, OrdersEveryObjectWithoutRecursion) {
    // Every level holds z before a, so the ordering has to reach all 126 levels to give the
    // expected text.
    std::string deep;
    for (int i = 0; i < 126; ++i) deep += R"({"z":0,"a":)";
    deep += "1";
    for (int i = 0; i < 126; ++i) deep += "}";
    std::string expected;
    for (int i = 0; i < 126; ++i) expected += R"({"a":)";
    expected += "1";
    for (int i = 0; i < 126; ++i) expected += R"(,"z":0})";
    EXPECT_EQ(table_text(parsed(deep)), expected);
    // The last of several equal keys wins and its value is sorted too: k ends as the object and
    // not as 1, and q as 2.
    auto repeated = parsed(R"({"k":1,"k":{"y":1,"x":2},"a":[{"q":1,"q":2}]})");
    EXPECT_EQ(table_text(repeated), R"({"a":[{"q":2}],"k":{"x":2,"y":1}})");
    ASSERT_NE(find_member(repeated, "k"), nullptr);
    EXPECT_EQ(find_member(repeated, "missing"), nullptr);
    EXPECT_EQ(find_member(parsed("[1]"), "k"), nullptr);
}

TEST(ExtractMeshData, ShiftsIndicesInUnsignedArithmetic) {
    // Two primitives of one accessor each: the second's index 4294967295
    // plus the first's 3 vertices wraps to 2.
    std::vector<std::uint8_t> buffer;
    // Nine floats take 36 bytes, which is why the index view begins at byteOffset 36.
    for (float v : {0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f}) foundation::util::append_le(buffer, std::bit_cast<std::uint32_t>(v));
    for (std::uint32_t i : {0u, 1u, 4294967295u}) foundation::util::append_le(buffer, i);
    const auto document = parsed(R"({
        "meshes": [{"primitives": [{"attributes": {"POSITION": 0}, "indices": 1},
                                   {"attributes": {"POSITION": 0}, "indices": 1}]}],
        "accessors": [{"count": 3, "type": "VEC3"}, {"bufferView": 1, "count": 3, "componentType": 5125}],
        "bufferViews": [{"byteOffset": 0}, {"byteOffset": 36}]})");
    auto mesh = extract_mesh_data(document, buffer);
    ASSERT_TRUE(mesh.ok()) << mesh.error().message();
    // Both primitives name the same accessor, yet its vertices are appended twice: 2 * 3 * 3 = 18
    // floats. The second primitive's indices move up by 3, so 0 and 1 become 3 and 4; the first
    // primitive's large index is kept as it is.
    EXPECT_EQ(mesh.value().positions.size(), 18u);
    EXPECT_EQ(mesh.value().indices, (std::vector<std::uint32_t>{0, 1, 4294967295u, 3, 4, 2}));
    EXPECT_FALSE(mesh.value().normals.has_value());
}

TEST(ReadAccessor, ReportsTheFirstFailingLookupStep) {
    const std::vector<std::uint8_t> buffer(8, 0);
    const auto accessors = parsed(R"([{"bufferView": 2, "count": 1}, 5])");
    const auto views = parsed(R"([{}, {}])");
    // The steps run in a fixed order: accessor table, accessor index, view table, view index. Both
    // tables have two entries, so index 2 is the first one out of range.
    EXPECT_EQ(read_accessor_f32(0, nullptr, &views, buffer).error(), "No accessors");
    EXPECT_EQ(read_accessor_f32(2, &accessors, &views, buffer).error(), "Accessor out of range");
    EXPECT_EQ(read_accessor_u32(0, &accessors, nullptr, buffer).error(), "No bufferViews");
    EXPECT_EQ(read_accessor_u32(0, &accessors, &views, buffer).error(), "BufferView out of range");
    // An accessor that is no object: view 0, offset 0, no elements.
    auto empty = read_accessor_u32(1, &accessors, &views, buffer);
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty.value().empty());
    EXPECT_TRUE(read_accessor_colors(1, &accessors, &views, buffer).value().empty());
}

TEST(PntsWorldPositions, AddTheCentreOrCopy) {
    PntsPayload payload;
    payload.positions = {1, 2, 3, -1, -2, -3};
    EXPECT_EQ(payload.world_positions(), payload.positions);
    payload.rtc_center = std::array<double, 3>{100, 200, 300};
    EXPECT_EQ(payload.world_positions(), (std::vector<double>{101, 202, 303, 99, 198, 297}));
    EXPECT_EQ(payload.positions[0], 1);  // the stored positions stay relative
}

}  // namespace
}  // namespace qv::points::tiles3d
