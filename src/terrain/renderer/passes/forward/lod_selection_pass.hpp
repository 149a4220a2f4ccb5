// The forward pass's GPU level-of-detail selection: when the settings cull
// and the geometry is a clipmap, the selection is recorded into the frame's
// encoder and the terrain is drawn from the draw arguments it writes. The
// frame hands its readback ticket on once the encoder was submitted, or
// gives the slot back when the frame fails before that.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "foundation/core/capabilities.hpp"
#include "foundation/core/error.hpp"
#include "gpu/webgpu/commands.hpp"
#include "terrain/renderer/draw/draw_source.hpp"
#include "terrain/renderer/passes/forward/draw_path.hpp"
#include "terrain/renderer/passes/frame_run.hpp"

namespace qv::terrain::renderer {

// The device features indirect terrain draws depend on.
struct IndirectDrawFeatures {
    bool first_instance = false;
    bool multi_draw_indirect = false;
    bool multi_draw_indirect_count = false;

    static IndirectDrawFeatures from(const FeatureSet& granted) noexcept;
    // One GPU multi-draw needs all three.
    bool multi_draw() const noexcept { return first_instance && multi_draw_indirect && multi_draw_indirect_count; }
};

// What drawing a selection without some of those features costs, as the
// rendering fallbacks a frame records: "terrain_indirect_first_instance"
// without first instance, then "terrain_multi_draw_indirect" unless all
// three are granted.
std::vector<DrawPathFallback> indirect_draw_fallbacks(const IndirectDrawFeatures& features);

// Records the selection when `culling` is not "none" and the frame's
// geometry is a clipmap with a selector (flat, or in the planet's space
// when the geometry holds a globe frame), keeps it as the frame's pending
// selection, records the fallbacks above and returns the draw source over
// the selection's draw arguments. No selection: the direct draw source.
// Fails with "terrain geometry provider not prepared for this frame"
// without geometry, or with "planetary GPU LOD setup failed: ..." when the
// planet's space cannot be formed.
Result<TerrainDrawSource> encode_frame_lod_selection(FrameRun& frame, const gpu::CommandEncoder& encoder,
                                                     const IndirectDrawFeatures& features);

// After the forward encoder was submitted: the pending selection becomes
// the submitted one and, when it holds a ticket, the geometry is told the
// ticket was submitted. Fails with "terrain geometry provider not prepared
// for this frame" without geometry, and with "submitted terrain LOD command
// buffer lost its exact readback ticket" when the geometry refuses the
// ticket.
Result<std::optional<FrameLodSelection>> settle_submitted_lod_selection(TerrainScene& scene,
                                                                        std::optional<FrameLodSelection> pending);

// On a failure before submission: the pending selection's slot is given
// back (a ticket already submitted keeps its slot).
void abandon_pending_lod_selection(TerrainScene& scene, const std::optional<FrameLodSelection>& pending);

}  // namespace qv::terrain::renderer
