// Merkle roots over sets of leaves: the leaves are sorted by their bytes
// first, so a root names a set, not a list.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "repro/provenance/digest.hpp"

namespace qv::repro::provenance {

using MerkleLeaf = std::vector<std::uint8_t>;

// Hashed for the root of an empty leaf set.
inline constexpr std::string_view kEmptyRootText = "quarvex.provenance.v2.empty";

// Leaves ordered by their bytes (unsigned, a prefix first; equal leaves are
// all kept), each hashed with SHA-256; each level then hashes consecutive
// pairs (left digest, right digest), an odd last node moving up unchanged,
// until one node is left. No leaves give SHA-256 of kEmptyRootText.
Digest merkle_root(std::vector<MerkleLeaf> leaves);

}  // namespace qv::repro::provenance
