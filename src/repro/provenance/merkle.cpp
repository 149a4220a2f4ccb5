#include "repro/provenance/merkle.hpp"

#include <algorithm>
#include <array>
#include <cstring>

namespace qv::repro::provenance {

namespace {

// Bytes compared unsigned, the first difference deciding; a leaf that is a
// prefix of another comes first.
bool leaf_bytes_less(const MerkleLeaf& a, const MerkleLeaf& b) {
    const std::size_t common = std::min(a.size(), b.size());
    if (common != 0) {
        const int order = std::memcmp(a.data(), b.data(), common);
        if (order != 0) return order < 0;
    }
    return a.size() < b.size();
}

}  // namespace

Digest merkle_root(std::vector<MerkleLeaf> leaves) {
    if (leaves.empty()) return sha256(kEmptyRootText);
    std::stable_sort(leaves.begin(), leaves.end(), leaf_bytes_less);
    std::vector<Digest> level;
    level.reserve(leaves.size());
    for (const MerkleLeaf& leaf : leaves) level.push_back(sha256(leaf));
    while (level.size() > 1) {
        std::vector<Digest> next;
        next.reserve((level.size() + 1) / 2);
        for (std::size_t i = 0; i + 1 < level.size(); i += 2) {
            std::array<std::uint8_t, 64> pair;
            std::copy(level[i].begin(), level[i].end(), pair.begin());
            std::copy(level[i + 1].begin(), level[i + 1].end(), pair.begin() + 32);
            next.push_back(sha256(pair));
        }
        // Carried up as it is: pairing a node with itself would let two
        // different leaf sets share a root.
        if (level.size() % 2 == 1) next.push_back(level.back());
        level = std::move(next);
    }
    return level.front();
}

}  // namespace qv::repro::provenance
