// Provenance seals of rendered frames: the manifest ("provenance.json") that
// binds a frame's per-pixel source-id map, the material tiles that
// contributed to it and (schema 2) the exact published image bytes under
// one Ed25519-signed Merkle root, and its verification.
//
// Leaves: one 56-byte tile leaf per distinct tile, the 44-byte source-map
// leaf ("VTSM", width, height, digest of the map) and, for schema 2, the
// 36-byte image leaf ("VTIM", SHA-256 of the image bytes).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "foundation/core/error.hpp"
#include "repro/provenance/contributing_tile.hpp"
#include "repro/provenance/digest.hpp"

namespace qv::repro::provenance {

// A frame's source-id map: each pixel holds the id of the material source
// that produced it, 0 meaning none.
struct SourceMap {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint32_t> values;  // height rows of width values, top row first
};

// SHA-256 of the values as 32-bit little-endian integers in row-major
// order; nothing else (no dimensions) enters it.
Digest source_map_digest(const SourceMap& map);

std::array<std::uint8_t, 44> source_map_leaf(std::uint32_t width, std::uint32_t height, const Digest& map_digest);
std::array<std::uint8_t, 36> image_leaf(const Digest& image_digest);

// The checks made before the tiles are read: "private_key must be a 32-byte
// Ed25519 seed", then "source_map must be non-empty".
Result<void> check_seal_arguments(std::span<const std::uint8_t> seed, const SourceMap& map);

// Every non-zero id of the map needs an albedo tile: "source ids without
// contributing albedo tiles: [3, 17]".
Result<void> check_albedo_coverage(const SourceMap& map, std::span<const ContributingTile> tiles);

// The manifest text: schema 2 signed under the v2 domain with image bytes,
// schema 1 under v1 without. Fails with the messages of the two checks
// above; any other failure is the crypto library's or the writer's own.
Result<std::string> seal_provenance(const SourceMap& map, std::vector<ContributingTile> tiles,
                                          std::span<const std::uint8_t> seed,
                                          std::optional<std::span<const std::uint8_t>> image_bytes);

// A parsed manifest whose schema version is known (1 or 2).
class ProvenanceManifest {
public:
    // "malformed provenance manifest: {}" (the reader's message, or the
    // nesting fault of a text nested deeper than foundation::util::json::kMaxNestingDepth
    // levels), "manifest missing schema_version", "unsupported provenance
    // schema_version {} (expected 1 or 2)".
    static Result<ProvenanceManifest> parse(std::span<const std::uint8_t> bytes);

    std::uint64_t schema_version() const noexcept { return schema_version_; }

    // Rebuilds the root from the manifest's tile records, the map and the
    // image bytes and checks it, the image and map digests and the signature
    // against the embedded public key: false on any mismatch. An error only
    // for a manifest that is malformed, or of schema 2 without image bytes.
    // Image bytes given for a schema 1 manifest are not used.
    // With `trusted_public_key`, a manifest whose public key differs is
    // false: without it the signature only proves that the key the manifest
    // itself carries signed it.
    Result<bool> verify(const SourceMap& map, std::optional<std::span<const std::uint8_t>> image_bytes,
                        std::optional<std::span<const std::uint8_t>> trusted_public_key = std::nullopt) const;

private:
    ProvenanceManifest(std::shared_ptr<const nlohmann::json> json, std::uint64_t schema_version)
        : json_(std::move(json)), schema_version_(schema_version) {}

    std::shared_ptr<const nlohmann::json> json_;
    std::uint64_t schema_version_;
};

}  // namespace qv::repro::provenance
