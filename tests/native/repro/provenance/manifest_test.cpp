/*
 * Seals a map of source ids, the tiles that contributed and optionally an image into a signed JSON
 * manifest, then parses that manifest and verifies it against the map and image. Tiles, map and
 * image each become a leaf under one Merkle root, which the tests rebuild by hand. A well-formed
 * manifest that doesn't match gives false, while a malformed one or a missing input gives an
 * error. Sealing without an image yields schema version 1, and with one version 2.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "repro/provenance/manifest.hpp"
#include "repro/provenance/merkle.hpp"

namespace qv::repro::provenance {
namespace {

const std::vector<std::uint8_t> kSeed(32, 7);
// A few bytes are enough, since sealing hashes the image and these tests never need it to decode.
const std::vector<std::uint8_t> kImage = {0x89, 'P', 'N', 'G', 1, 2, 3};

// Width comes first: three columns by two rows, holding the ids 0, 5 and 9.
SourceMap map_2x3() { return {3, 2, {0, 5, 5, 9, 0, 5}}; }

// Calls with the same slot, source and fill give identical tiles, which is how the tests make
// duplicates.
ContributingTile covering_tile(std::uint32_t slot, std::uint32_t source, std::uint8_t fill = 0xAA) {
    ContributingTile t;
    t.content_hash.fill(fill);
    t.family_slot = slot;
    t.source_id = source;
    return t;
}

// Deliberately out of order and with slot 0, source 5 twice, so sealing has to sort the four tiles
// and reduce them to three.
std::vector<ContributingTile> covering_tiles() { return {covering_tile(0, 9), covering_tile(0, 5), covering_tile(1, 5), covering_tile(0, 5)}; }

std::vector<std::uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

// Passes a parse error on in the same Result as a verification error, so callers can check for a
// fault without knowing which step found it.
Result<bool> verify(const std::string& manifest, const SourceMap& map,
                          std::optional<std::span<const std::uint8_t>> image) {
    auto parsed = ProvenanceManifest::parse(bytes_of(manifest));
    if (!parsed) return unexpected(parsed.error());
    return parsed->verify(map, image);
}

TEST(SourceMapDigest, RowMajorLittleEndianValuesOnly) {
    // 0x01020304 must be hashed as 4, 3, 2, 1 whatever the host's byte order. The dimensions are
    // not part of this digest; the leaf carries them.
    const SourceMap map{2, 1, {0x01020304, 5}};
    const std::vector<std::uint8_t> bytes = {4, 3, 2, 1, 5, 0, 0, 0};
    EXPECT_EQ(source_map_digest(map), sha256(bytes));
    const auto leaf = source_map_leaf(2, 1, source_map_digest(map));
    // Four tag bytes, then width 2 and height 1 as little-endian 32-bit values.
    EXPECT_EQ(to_hex(std::span(leaf.data(), 12)), "5654534d0200000001000000");
    // The image leaf starts with a different tag, so the same digest can't stand for both a map
    // and an image.
    EXPECT_EQ(to_hex(std::span(image_leaf(sha256(bytes)).data(), 4)), "5654494d");
}

TEST(Seal, ManifestIsPrettyJsonInKeyOrder) {
    // Id 0 needs no tile, so a map of zeros seals with an empty tile list.
    const std::string manifest = seal_provenance(SourceMap{1, 1, {0}}, {}, kSeed, std::nullopt).value();
    const nlohmann::json parsed = nlohmann::json::parse(manifest);
    EXPECT_EQ(manifest.substr(0, 50), "{\n  \"albedo_family_index\": 0,\n  \"image_dims\": [\n  ");
    EXPECT_NE(manifest.find("\n  \"leaves\": [],\n"), std::string::npos);
    EXPECT_EQ(manifest.back(), '}');
    EXPECT_EQ(parsed["schema_version"], 1);
    EXPECT_FALSE(parsed.contains("image_sha256"));
    EXPECT_EQ(parsed["source_map_encoding"], "u32le-row-major");
    // nlohmann::json keeps object keys sorted, so an identical dump shows sorted keys, an indent
    // of two and no trailing newline.
    EXPECT_EQ(parsed.dump(2), manifest);
}

TEST(Seal, DistinctTilesInLeafOrderAndASourceTable) {
    const std::string manifest = seal_provenance(map_2x3(), covering_tiles(), kSeed, kImage).value();
    const nlohmann::json parsed = nlohmann::json::parse(manifest);
    EXPECT_EQ(parsed["schema_version"], 2);
    EXPECT_EQ(parsed["image_dims"], nlohmann::json::array({3, 2}));
    EXPECT_EQ(parsed["image_sha256"], to_hex(sha256(kImage)));
    ASSERT_EQ(parsed["leaves"].size(), 3u);
    // Leaves are ordered by family slot and then by source: (0, 5), (0, 9), (1, 5).
    EXPECT_EQ(parsed["leaves"][0]["source_id"], 5);
    EXPECT_EQ(parsed["leaves"][0]["family"], "albedo");
    EXPECT_EQ(parsed["leaves"][1]["source_id"], 9);
    EXPECT_EQ(parsed["leaves"][2]["family"], "normal");
    // The tiles name only the sources 5 and 9, so the third entry shows that the table also covers
    // the map's id 0.
    ASSERT_EQ(parsed["source_table"].size(), 3u);
    EXPECT_EQ(parsed["source_table"][0].size(), 3u);
    EXPECT_EQ(parsed["source_table"][2]["source_id"], 9);

    // Rebuilds the root without the sealing code. The order is part of the result: the distinct
    // tiles as listed in the manifest, then the map, then the image.
    std::vector<MerkleLeaf> leaves;
    for (const ContributingTile& t : {covering_tile(0, 5), covering_tile(1, 5), covering_tile(0, 9)}) {
        const auto leaf = tile_leaf(t);
        leaves.emplace_back(leaf.begin(), leaf.end());
    }
    const auto map_leaf = source_map_leaf(3, 2, source_map_digest(map_2x3()));
    const auto picture_leaf = image_leaf(sha256(kImage));
    leaves.emplace_back(map_leaf.begin(), map_leaf.end());
    leaves.emplace_back(picture_leaf.begin(), picture_leaf.end());
    EXPECT_EQ(parsed["merkle_root"], to_hex(merkle_root(leaves)));
}

TEST(Seal, SameInputsGiveTheSameBytes) {
    auto reordered = covering_tiles();
    std::reverse(reordered.begin(), reordered.end());
    // The signature is inside the compared text, so it too must be the same for equal content.
    // Ed25519 signatures are deterministic, which makes this possible.
    EXPECT_EQ(seal_provenance(map_2x3(), covering_tiles(), kSeed, kImage).value(),
              seal_provenance(map_2x3(), reordered, kSeed, kImage).value());
}

TEST(Seal, Refusals) {
    EXPECT_EQ(check_seal_arguments(std::vector<std::uint8_t>(31), map_2x3()).error().message(),
              "private_key must be a 32-byte Ed25519 seed");
    EXPECT_EQ(check_seal_arguments(kSeed, SourceMap{0, 4, {}}).error().message(), "source_map must be non-empty");
    const SourceMap map{4, 1, {3, 17, 0, 40}};
    // Source 17 has a tile, but in slot 1, the normal family, so it still counts as uncovered.
    // Source 40 has none, and 0 is exempt.
    EXPECT_EQ(check_albedo_coverage(map, std::vector{covering_tile(0, 3), covering_tile(1, 17)}).error().message(),
              "source ids without contributing albedo tiles: [17, 40]");
    // The full sealing call applies the same coverage check; here 17 alone is left without a tile.
    EXPECT_EQ(seal_provenance(map, {covering_tile(0, 3), covering_tile(0, 40)}, kSeed, kImage).error().message(),
              "source ids without contributing albedo tiles: [17]");
}

TEST(Verify, SealedManifestVerifiesAndAnyChangeFails) {
    const std::string manifest = seal_provenance(map_2x3(), covering_tiles(), kSeed, kImage).value();
    EXPECT_TRUE(verify(manifest, map_2x3(), kImage).value());

    SourceMap changed_pixel = map_2x3();
    // Changes a 0 into 9, an id the manifest already knows, so the mismatch shows in the map's
    // digest and not as an unknown source.
    changed_pixel.values[4] = 9;
    EXPECT_FALSE(verify(manifest, changed_pixel, kImage).value());
    std::vector<std::uint8_t> changed_image = kImage;
    changed_image.back() ^= 1;
    EXPECT_FALSE(verify(manifest, map_2x3(), changed_image).value());
    // The values and so their digest are unchanged; only the swapped width and height can make
    // this fail.
    EXPECT_FALSE(verify(manifest, SourceMap{2, 3, map_2x3().values}, kImage).value());
    // With version 2 a missing image is an error and not false, because the check can't be carried
    // out.
    EXPECT_EQ(verify(manifest, map_2x3(), std::nullopt).error().message(),
              "image_bytes is required for schema_version 2 provenance");
}

TEST(Verify, LegacyManifestIgnoresImageBytes) {
    // Sealed without an image, so there is no image digest that later bytes could contradict.
    const std::string manifest = seal_provenance(map_2x3(), covering_tiles(), kSeed, std::nullopt).value();
    EXPECT_TRUE(verify(manifest, map_2x3(), std::nullopt).value());
    EXPECT_TRUE(verify(manifest, map_2x3(), kImage).value());
}

TEST(Verify, StructuralFaults) {
    const nlohmann::json sealed =
        nlohmann::json::parse(seal_provenance(map_2x3(), covering_tiles(), kSeed, kImage).value());
    // Edits a copy, so each case has one fault in an otherwise valid manifest.
    const auto with = [&](const std::function<void(nlohmann::json&)>& edit) {
        nlohmann::json copy = sealed;
        edit(copy);
        return copy.dump();
    };
    // A member of the wrong type or sign is reported as missing, as with version -1 or the
    // image_sha256 of 5. Hex is decoded before its length is checked: "abc" fails in the decoder,
    // while "abcd" decodes to two bytes and fails on size.
    const std::pair<std::string, std::string> cases[] = {
        {"[1]", "manifest missing schema_version"},
        {with([](auto& m) { m["schema_version"] = 3; }), "unsupported provenance schema_version 3 (expected 1 or 2)"},
        {with([](auto& m) { m["schema_version"] = -1; }), "manifest missing schema_version"},
        {with([](auto& m) { m.erase("signature"); }), "manifest missing 'signature'"},
        {with([](auto& m) { m["merkle_root"] = "zz"; }), "bad 'merkle_root': invalid hex byte at offset 0"},
        {with([](auto& m) { m["public_key"] = "00"; }), "'public_key' must be 32 bytes"},
        {with([](auto& m) { m["image_sha256"] = 5; }), "manifest missing 'image_sha256'"},
        {with([](auto& m) { m.erase("image_dims"); }), "manifest missing image_dims"},
        {with([](auto& m) { m["image_dims"] = {3, 2, 1}; }), "image_dims must be [width, height]"},
        {with([](auto& m) { m["leaves"] = "none"; }), "manifest missing leaves"},
        {with([](auto& m) { m["leaves"][1].erase("content_hash"); }), "leaf 1 missing content_hash"},
        {with([](auto& m) { m["leaves"][0]["content_hash"] = "abc"; }), "leaf 0: hex string has odd length"},
        {with([](auto& m) { m["leaves"][0]["content_hash"] = "abcd"; }), "leaf 0: content_hash must be 32 bytes"},
        {with([](auto& m) { m["leaves"][2]["tile_y"] = -1; }), "leaf 2 missing 'tile_y'"},
    };
    for (const auto& [text, message] : cases) {
        const auto result = verify(text, map_2x3(), kImage);
        ASSERT_FALSE(result.ok()) << text;
        // full_text() joins the message and its cause with a colon; message() below gives the
        // outer part alone.
        EXPECT_EQ(result.error().full_text(), message);
    }
    // A member that does not decode keeps the decoder's error as its cause.
    const auto bad_root = verify(with([](auto& m) { m["merkle_root"] = "zz"; }), map_2x3(), kImage);
    ASSERT_FALSE(bad_root.ok());
    EXPECT_EQ(bad_root.error().message(), "bad 'merkle_root'");
    ASSERT_NE(bad_root.error().cause(), nullptr);
    EXPECT_EQ(bad_root.error().cause()->message(), "invalid hex byte at offset 0");
    const auto not_json = ProvenanceManifest::parse(bytes_of("{"));
    ASSERT_FALSE(not_json.ok());
    // rfind from position 0 tests for a prefix, which leaves the wording of the JSON parser's own
    // message open.
    EXPECT_EQ(not_json.error().message().rfind("malformed provenance manifest: ", 0), 0u);
    std::string deep = "{\"schema_version\":1,\"leaves\":";
    // The outer object is level 1 and the first bracket level 2, so the bracket 511 places further
    // on is level 513, the first past the limit of 512. The error must name that byte.
    const std::size_t first_bracket = deep.size();
    deep += std::string(20000, '[') + std::string(20000, ']') + "}";
    const auto too_deep = ProvenanceManifest::parse(bytes_of(deep));
    ASSERT_FALSE(too_deep.ok());
    EXPECT_EQ(too_deep.error().message(), "malformed provenance manifest: JSON nesting deeper than 512 levels at byte " +
                                              std::to_string(first_bracket + 511));
}

}  // namespace
}  // namespace qv::repro::provenance
