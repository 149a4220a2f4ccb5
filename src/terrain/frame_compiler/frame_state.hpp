// What a compiled-frame payload says about its frame, read back from the
// payload object: the numeric state (seeds, samples, levels, pages) and the
// frozen label set with its hash.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "foundation/core/error.hpp"
#include "terrain/frame_compiler/canonical_json.hpp"
#include "terrain/frame_compiler/labels.hpp"
#include "terrain/frame_compiler/residency.hpp"

namespace qv::terrain::frame_compiler {

struct VidovezFrameState {
    std::vector<VidovezResidencyRecord> residency;       // payload order
    std::vector<std::pair<std::uint32_t, float>> lod;    // (ring, morph factor), payload order
    std::uint64_t frame_index = 0;
    std::uint64_t base_seed = 0;
    std::uint64_t frame_seed = 0;
    std::uint64_t samples = 0;
};

struct FrozenLabelSet {
    std::vector<FrozenLabel> labels;  // payload order
    std::string hash;                 // the payload's "label_set_hash"
};

// Reads the state; the frame seed must be the one the base seed and frame
// index give ("compiled frame_seed does not match base_seed/frame_index").
Result<VidovezFrameState> parse_state(const Json& payload);

// Reads the "labels" array and checks "label_set_hash" against it.
Result<FrozenLabelSet> parse_frozen_label_set(const Json& payload);

}  // namespace qv::terrain::frame_compiler
