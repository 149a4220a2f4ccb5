// Point pages over the octree of a COPC dataset: each non-empty node's box
// by bisection of the root cube, in the scene's frame; large nodes cut into
// pages of their own, small nodes of one level packed together in the
// Z-order of their keys, so that a page covers a compact region.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/core/result.hpp"
#include "formats/copc/copc_dataset.hpp"
#include "points/splat/bvh.hpp"
#include "points/splat/copc_page_source.hpp"

namespace qv::points::splat {

struct CopcNode {
    formats::copc::OctreeKey key;
    std::uint32_t count = 0;
    Aabb box;  // in the scene's frame
};

// The box of `key` inside the root cube [root_min, root_max], moved into
// `frame` (origin subtracted in double precision, then narrowed, then
// (x, y, z) -> (x, z, -y) when swapped).
Aabb copc_key_box(const formats::copc::OctreeKey& key, const std::array<double, 3>& root_min,
                  const std::array<double, 3>& root_max, const CopcFrame& frame);

// The non-empty nodes of the dataset's hierarchy with their boxes in
// `frame`, in the hierarchy's order; `total` receives their point count.
std::vector<CopcNode> copc_nodes(const formats::copc::CopcDataset& dataset, const CopcFrame& frame,
                                 std::uint64_t& total);

// Pages of at most `capacity` points: every node of at least capacity / 2
// points gets pages of its own, in key order; smaller nodes share pages,
// level by level in Z-order. Upload errors for a capacity of 0, for no
// nodes at all and for 2^32 pages or more, which no page source numbers
// (naming `path`), all before the list is made; then the ledger's Budget
// error for the list.
Result<std::vector<CopcPage>> pack_copc_nodes(std::vector<CopcNode> nodes, std::uint32_t capacity,
                                              std::string_view path);

// Opens the dataset at `path` and builds its page source; the origin must
// be finite. Upload errors "COPC <path>: <reader's text>" for a file the
// reader refuses.
Result<std::shared_ptr<const CopcPageSource>> open_copc_page_source(const std::string& path,
                                                                    const std::array<double, 3>& origin, bool z_up,
                                                                    std::uint32_t capacity);

}  // namespace qv::points::splat
