// The picking structures of the vector layers a scene review installs. Only
// the layers the review added are built (the others of the staged stack
// keep the structures they were registered with), in the stack's order;
// a layer that yields none (not an indexed triangle list) is left out.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "render/picking/types.hpp"
#include "viewer/terrain/vector_overlay_stack.hpp"

namespace qv::viewer::scene_review {

// `staged` is any range of entries with an `id` and a `layer`
// (terrain::VectorOverlayLayer), as the staged vector stack holds them.
template <class Entries>
std::vector<render::picking::LayerBvhData> collect_review_layer_bvhs(const Entries& staged,
                                                             const std::vector<std::uint32_t>& new_ids) {
    std::vector<render::picking::LayerBvhData> out;
    for (const auto& entry : staged) {
        if (std::find(new_ids.begin(), new_ids.end(), entry.id) == new_ids.end()) continue;
        const terrain::VectorOverlayLayer& l = entry.layer;
        if (auto bvh = terrain::build_layer_bvh(entry.id, l.name, l.vertices.values(), l.indices.values(), l.primitive))
            out.push_back(std::move(*bvh));
    }
    return out;
}

}  // namespace qv::viewer::scene_review
