/*
 * Seals a frame by reducing its tiles, source map and optional image bytes to Merkle leaves,
 * signing the root and writing everything a checker needs as JSON. Verification goes the other
 * way: parse accepts the text and its schema version, then verify rebuilds the leaves from the
 * stored records and the caller's map and image, and compares root, digests and signature. Both
 * directions share the same leaf encoders and choose the signing domain by schema, so a change to
 * a leaf layout or domain on either side makes existing manifests fail. Malformed input comes back
 * as an error, while a well-formed manifest that does not match yields false.
 */
#include "repro/provenance/manifest.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>

#include "repro/provenance/merkle.hpp"
#include "repro/provenance/signature.hpp"

#include "repro/provenance/little_endian.hpp"
#include "foundation/util/json_nesting.hpp"
#include "foundation/util/json_text_end.hpp"

namespace qv::repro::provenance {

namespace {

using Json = nlohmann::json;

// Written into the manifest to name the byte layout that source_map_digest hashes, so the two have
// to change together.
constexpr std::string_view kSourceMapEncoding = "u32le-row-major";

Error manifest_error(std::string message) { return Error::render(message); }

// An empty list gives "[]"; the separator goes before every id but the first.
std::string id_list_text(const std::vector<std::uint32_t>& ids) {
    std::string text = "[";
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (i > 0) text += ", ";
        text += std::to_string(ids[i]);
    }
    return text + "]";
}

Json source_table(const std::vector<ContributingTile>& tiles) {
    // The set merges tiles that share source, slot and content, so a source whose one content
    // appears at ten tile positions gets one row, and it also fixes the row order whatever order
    // the tiles came in.
    std::set<SourceTableEntry> entries;
    for (const ContributingTile& tile : tiles) entries.insert(source_table_entry(tile));
    Json table = Json::array();
    for (const SourceTableEntry& entry : entries) {
        Json row = Json::object();
        row["content_hash"] = to_hex(entry.content_hash);
        row["family"] = std::string(family_name(entry.family_slot));
        row["source_id"] = entry.source_id;
        table.push_back(std::move(row));
    }
    return table;
}

// Compares digest texts, since to_hex writes lower case but a stored text may use either: "AB"
// equals "ab". Texts of different length are unequal, because std::equal is given both ends.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

// A hexadecimal member of the manifest, decoded to exactly `size` bytes.
Result<std::vector<std::uint8_t>> hex_member(const Json& manifest, const char* key, std::size_t size) {
    const auto found = manifest.find(key);
    if (found == manifest.end() || !found->is_string()) {
        return unexpected(manifest_error(std::string("manifest missing '") + key + "'"));
    }
    auto bytes = from_hex(found->get_ref<const std::string&>());
    if (!bytes) return unexpected(manifest_error(std::string("bad '") + key + "'").caused_by(std::move(bytes).error()));
    // from_hex accepts any even number of digits, so the length is checked here; verify relies on
    // it when it makes fixed-size spans over the signature and key.
    if (bytes->size() != size) {
        return unexpected(manifest_error(std::string("'") + key + "' must be " + std::to_string(size) + " bytes"));
    }
    return bytes;
}

// The low 32 bits of a non-negative integer; nothing for any other value.
std::optional<std::uint32_t> low_u32(const Json& value) {
    // The JSON reader stores a non-negative integer as unsigned, so 5 passes while -5, 5.0 and "5"
    // give nothing.
    if (!value.is_number_unsigned()) return std::nullopt;
    return static_cast<std::uint32_t>(value.get<std::uint64_t>());
}

// Goes back through ContributingTile and tile_leaf rather than laying out bytes itself, so a
// record written by tile_record yields the same leaf that was sealed. The "family" text is not
// read; the slot number is what enters the leaf.
Result<MerkleLeaf> leaf_of_record(const Json& record, std::size_t index) {
    const std::string leaf_name = "leaf " + std::to_string(index);
    // A record that is not an object gets the end iterator and is reported as lacking
    // content_hash.
    const auto hash = record.is_object() ? record.find("content_hash") : record.end();
    if (hash == record.end() || !hash->is_string()) {
        return unexpected(manifest_error(leaf_name + " missing content_hash"));
    }
    auto content = from_hex(hash->get_ref<const std::string&>());
    if (!content) return unexpected(manifest_error(leaf_name).caused_by(std::move(content).error()));
    // Must come before the copy below, which writes as many bytes as were decoded into a 32-byte
    // array.
    if (content->size() != 32) return unexpected(manifest_error(leaf_name + ": content_hash must be 32 bytes"));
    ContributingTile tile;
    std::copy(content->begin(), content->end(), tile.content_hash.begin());
    // The keys must match those tile_record writes, and their order decides which field is
    // reported when several are missing.
    const std::pair<const char*, std::uint32_t*> fields[] = {{"family_slot", &tile.family_slot},
                                                             {"source_id", &tile.source_id},
                                                             {"tile_x", &tile.tile_x},
                                                             {"tile_y", &tile.tile_y},
                                                             {"mip_level", &tile.mip_level}};
    for (const auto& [key, target] : fields) {
        const auto found = record.find(key);
        const auto value = found == record.end() ? std::nullopt : low_u32(*found);
        if (!value) return unexpected(manifest_error(leaf_name + " missing '" + key + "'"));
        *target = *value;
    }
    const TileLeaf leaf = tile_leaf(tile);
    return MerkleLeaf(leaf.begin(), leaf.end());
}

}  // namespace

// Four bytes per value, low byte first: the id 258 is hashed as 02 01 00 00.
Digest source_map_digest(const SourceMap& map) {
    std::vector<std::uint8_t> bytes(map.values.size() * 4);
    for (std::size_t i = 0; i < map.values.size(); ++i) put_u32_le(bytes.data() + 4 * i, map.values[i]);
    return sha256(bytes);
}

// The dimensions are put here because the map digest leaves them out: a 2 by 3 map and a 3 by 2
// map with the same values share a digest but get different leaves.
std::array<std::uint8_t, 44> source_map_leaf(std::uint32_t width, std::uint32_t height, const Digest& map_digest) {
    std::array<std::uint8_t, 44> leaf{'V', 'T', 'S', 'M'};
    put_u32_le(leaf.data() + 4, width);
    put_u32_le(leaf.data() + 8, height);
    std::copy(map_digest.begin(), map_digest.end(), leaf.begin() + 12);
    return leaf;
}

// The tag, like the differing leaf lengths, keeps an image leaf from equalling a tile or
// source-map leaf.
std::array<std::uint8_t, 36> image_leaf(const Digest& image_digest) {
    std::array<std::uint8_t, 36> leaf{'V', 'T', 'I', 'M'};
    std::copy(image_digest.begin(), image_digest.end(), leaf.begin() + 4);
    return leaf;
}

Result<void> check_seal_arguments(std::span<const std::uint8_t> seed, const SourceMap& map) {
    // seal_provenance later views the seed as a span of exactly 32 bytes, which is valid only
    // after this check.
    if (seed.size() != 32) return unexpected(manifest_error("private_key must be a 32-byte Ed25519 seed"));
    if (map.width == 0 || map.height == 0) return unexpected(manifest_error("source_map must be non-empty"));
    return {};
}

Result<void> check_albedo_coverage(const SourceMap& map, std::span<const ContributingTile> tiles) {
    std::set<std::uint32_t> albedo_sources;
    for (const ContributingTile& tile : tiles) {
        // Tiles of the other families do not count: a source with just a normal tile stays
        // uncovered.
        if (tile.family_slot == kAlbedoFamilySlot) albedo_sources.insert(tile.source_id);
    }
    // A set, so the message names each id once and in ascending order. With map values 0, 17, 3,
    // 5, 17 and an albedo tile for source 5 alone, it lists [3, 17].
    std::set<std::uint32_t> uncovered;
    for (const std::uint32_t id : map.values) {
        if (id != 0 && !albedo_sources.contains(id)) uncovered.insert(id);
    }
    if (uncovered.empty()) return {};
    return unexpected(manifest_error("source ids without contributing albedo tiles: " +
                                     id_list_text({uncovered.begin(), uncovered.end()})));
}

Result<std::string> seal_provenance(const SourceMap& map, std::vector<ContributingTile> tiles,
                                          std::span<const std::uint8_t> seed,
                                          std::optional<std::span<const std::uint8_t>> image_bytes) {
    QV_TRY(check_seal_arguments(seed, map));
    // The leaf order, so that the manifest's tile list and its Merkle leaves
    // agree; a tile listed twice contributed once.
    std::stable_sort(tiles.begin(), tiles.end(), leaf_order_less);
    // unique removes only neighbouring duplicates, so it depends on the sort above. The leaf
    // encodes every field of a tile, hence equal tiles end up adjacent; tiles at the same position
    // with different content both stay.
    tiles.erase(std::unique(tiles.begin(), tiles.end()), tiles.end());
    QV_TRY(check_albedo_coverage(map, tiles));

    const Digest map_digest = source_map_digest(map);
    const std::optional<Digest> image_digest =
        image_bytes ? std::optional<Digest>(sha256(*image_bytes)) : std::nullopt;

    std::vector<MerkleLeaf> leaves;
    // Room for the tiles plus the map leaf and a possible image leaf. The order of appending does
    // not affect the root, as merkle_root sorts the leaves.
    leaves.reserve(tiles.size() + 2);
    for (const ContributingTile& tile : tiles) {
        const TileLeaf leaf = tile_leaf(tile);
        leaves.emplace_back(leaf.begin(), leaf.end());
    }
    const auto map_leaf = source_map_leaf(map.width, map.height, map_digest);
    leaves.emplace_back(map_leaf.begin(), map_leaf.end());
    if (image_digest) {
        const auto leaf = image_leaf(*image_digest);
        leaves.emplace_back(leaf.begin(), leaf.end());
    }
    // Decided by whether image bytes were passed, not by their length: an empty span still gives
    // schema 2, with the digest of zero bytes.
    const std::uint64_t schema_version = image_digest ? 2 : 1;
    const Digest root = merkle_root(std::move(leaves));
    // The schema picks the domain here and again in verify, so a signature has to be checked under
    // the same schema it was made for.
    auto signed_root = sign_root(root, std::span<const std::uint8_t, 32>(seed.data(), 32),
                                 image_digest ? kDomainV2 : kDomainV1);
    if (!signed_root) return unexpected(std::move(signed_root).error());

    // verify and leaf_of_record look members up by these names; renaming one here without changing
    // them there breaks verification of new seals.
    Json manifest = Json::object();
    manifest["albedo_family_index"] = kAlbedoFamilySlot;
    manifest["image_dims"] = Json::array({map.width, map.height});
    if (image_digest) manifest["image_sha256"] = to_hex(*image_digest);
    Json records = Json::array();
    for (const ContributingTile& tile : tiles) records.push_back(tile_record(tile));
    manifest["leaves"] = std::move(records);
    manifest["merkle_root"] = to_hex(root);
    manifest["public_key"] = to_hex(signed_root->public_key);
    manifest["schema_version"] = schema_version;
    manifest["signature"] = to_hex(signed_root->signature);
    manifest["source_map_encoding"] = std::string(kSourceMapEncoding);
    manifest["source_map_sha256"] = to_hex(map_digest);
    manifest["source_table"] = source_table(tiles);
    try {
        // Two-blank indentation, members in key order, no final newline.
        return manifest.dump(2);
    } catch (const Json::exception& e) {
        return unexpected(manifest_error(std::string("failed to serialize manifest: ") + e.what()));
    }
}

Result<ProvenanceManifest> ProvenanceManifest::parse(std::span<const std::uint8_t> bytes) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // Examines the raw text before the reader builds a document from it.
    if (auto fault = foundation::util::json::nesting_fault(text)) {
        return unexpected(manifest_error("malformed provenance manifest: " + *fault));
    }
    Json manifest;
    try {
        manifest = Json::parse(bytes.begin(), bytes.end());
    } catch (const Json::exception& e) {
        return unexpected(manifest_error("malformed provenance manifest: " +
                                         foundation::util::json::parse_failure_text(text, e.what())));
    }
    if (auto fault = foundation::util::json::bytes_after_document(text)) {
        return unexpected(manifest_error("malformed provenance manifest: " + *fault));
    }
    // A document that is not an object, such as [1], is reported as lacking schema_version, as is
    // a version written as "1", 1.0 or -1.
    const auto version = manifest.is_object() ? manifest.find("schema_version") : manifest.end();
    if (version == manifest.end() || !version->is_number_unsigned()) {
        return unexpected(manifest_error("manifest missing schema_version"));
    }
    // Read at its full 64 bits, so 4294967297 is refused as unsupported rather than taken for 1.
    const std::uint64_t schema_version = version->get<std::uint64_t>();
    if (schema_version != 1 && schema_version != 2) {
        return unexpected(manifest_error("unsupported provenance schema_version " + std::to_string(schema_version) +
                                         " (expected 1 or 2)"));
    }
    // Copies of the manifest share this one constant document. Nothing beyond the version has been
    // checked yet; verify reports other missing or badly formed members when it reaches them.
    return ProvenanceManifest(std::make_shared<const Json>(std::move(manifest)), schema_version);
}

// The order of the steps decides between an error and false. Root, signature and key are decoded
// first, so a bad one is an error even when the map does not match, whereas wrong dimensions
// return false before the tile records are looked at.
Result<bool> ProvenanceManifest::verify(const SourceMap& map, std::optional<std::span<const std::uint8_t>> image_bytes,
                                        std::optional<std::span<const std::uint8_t>> trusted_public_key) const {
    const Json& manifest = *json_;
    const bool binds_image = schema_version_ == 2;
    if (binds_image && !image_bytes) {
        return unexpected(manifest_error("image_bytes is required for schema_version 2 provenance"));
    }
    auto stored_root = hex_member(manifest, "merkle_root", 32);
    if (!stored_root) return unexpected(std::move(stored_root).error());
    auto signature = hex_member(manifest, "signature", 64);
    if (!signature) return unexpected(std::move(signature).error());
    auto public_key = hex_member(manifest, "public_key", 32);
    if (!public_key) return unexpected(std::move(public_key).error());
    std::vector<std::uint8_t> stored_image_digest;
    if (binds_image) {
        auto digest = hex_member(manifest, "image_sha256", 32);
        if (!digest) return unexpected(std::move(digest).error());
        stored_image_digest = std::move(*digest);
    }

    const auto dims = manifest.find("image_dims");
    if (dims == manifest.end() || !dims->is_array()) return unexpected(manifest_error("manifest missing image_dims"));
    if (dims->size() != 2) return unexpected(manifest_error("image_dims must be [width, height]"));
    // An entry that is not a non-negative integer becomes 0, which differs from the dimension of
    // any non-empty map: ["640", 480] against a 640 by 480 map gives false, not an error.
    const std::uint32_t width = low_u32((*dims)[0]).value_or(0);
    const std::uint32_t height = low_u32((*dims)[1]).value_or(0);
    if (width != map.width || height != map.height) return false;

    const auto records = manifest.find("leaves");
    if (records == manifest.end() || !records->is_array()) return unexpected(manifest_error("manifest missing leaves"));
    std::vector<MerkleLeaf> leaves;
    leaves.reserve(records->size() + 2);
    // The records may stand in any order, since merkle_root sorts their leaves; dropping one,
    // repeating one or altering an encoded field changes the leaf set and so the root.
    for (std::size_t i = 0; i < records->size(); ++i) {
        auto leaf = leaf_of_record((*records)[i], i);
        if (!leaf) return unexpected(std::move(leaf).error());
        leaves.push_back(std::move(*leaf));
    }

    // Computed from the caller's map, not taken from the manifest, so a changed pixel id changes
    // the map leaf and with it the root.
    const Digest map_digest = source_map_digest(map);
    const auto map_leaf = source_map_leaf(width, height, map_digest);
    leaves.emplace_back(map_leaf.begin(), map_leaf.end());
    if (binds_image) {
        const Digest image_digest = sha256(*image_bytes);
        // The stored digest is compared on its own as well, and the leaf is then built from the
        // digest just computed.
        if (!std::equal(image_digest.begin(), image_digest.end(), stored_image_digest.begin(),
                        stored_image_digest.end())) {
            return false;
        }
        const auto leaf = image_leaf(image_digest);
        leaves.emplace_back(leaf.begin(), leaf.end());
    }
    const Digest root = merkle_root(std::move(leaves));
    if (!std::equal(root.begin(), root.end(), stored_root->begin(), stored_root->end())) return false;

    const auto map_text = manifest.find("source_map_sha256");
    // This member is optional here: if absent or not a string it is skipped, because the map is
    // already bound through the root. When present it has to agree with the map.
    if (map_text != manifest.end() && map_text->is_string() &&
        !equal_ignoring_ascii_case(map_text->get_ref<const std::string&>(), to_hex(map_digest))) {
        return false;
    }
    // Both ends are passed, so a given key of another length compares unequal instead of being
    // read past its end.
    if (trusted_public_key && !std::equal(public_key->begin(), public_key->end(), trusted_public_key->begin(),
                                          trusted_public_key->end())) {
        return false;
    }
    // The signature is checked over the recomputed root, which equals the stored one by now. The
    // fixed-size spans are valid because hex_member enforced 64 and 32 bytes.
    return verify_root(root, std::span<const std::uint8_t, 64>(signature->data(), 64),
                       std::span<const std::uint8_t, 32>(public_key->data(), 32), binds_image ? kDomainV2 : kDomainV1);
}

}  // namespace qv::repro::provenance
