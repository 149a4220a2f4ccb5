// The frozen label set of a compiled frame: which labels exist in the frame,
// in a fixed order, and how opaque each is while it fades in after its
// appearance frame and out before its disappearance frame.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/core/error.hpp"
#include "terrain/frame_compiler/canonical_json.hpp"

namespace qv::terrain::frame_compiler {

struct FrozenLabel {
    std::optional<std::uint64_t> appearance_frame;     // first frame of the label's life
    std::optional<std::uint64_t> disappearance_frame;  // first frame after it
    std::string layer_id;
    std::string label_id;
    // The label's payload in canonical form (null without one); shared, as
    // the label is immutable once frozen.
    std::shared_ptr<const Json> payload;
    double alpha = 0.0;   // opacity at the frame, in [0, 1]
    bool visible = false;
};

// Frames a label takes to fade in or out: "label_fade_frames" of the scene,
// 8 when absent or null.
Result<std::uint64_t> label_fade_frames(const Json& scene);

// Opacity at `frame` of a visible label with the given fade length and
// optional start and end.
double label_alpha(bool visible, std::uint64_t frame, std::uint64_t fade_frames,
                   std::optional<std::uint64_t> appearance, std::optional<std::uint64_t> disappearance);

// The scene's labels frozen at `frame_index`, sorted by layer, then label
// identifier (bytewise); the scene must be in canonical form.
Result<std::vector<FrozenLabel>> parse_labels(const Json& scene, std::uint64_t frame_index);

// The payload's "labels" array: one object per label with "alpha",
// "appearance_frame", "disappearance_frame", "label_id", "layer_id",
// "payload" and "visible".
Json label_entries(const std::vector<FrozenLabel>& labels);

// The payload's "lod" array: the morph factor of each clipmap ring at the
// scene's camera distance ({"lod", "morph", "tile_id"}), empty without a
// clipmap.
Result<Json> clipmap_levels(const Json& scene);

}  // namespace qv::terrain::frame_compiler
