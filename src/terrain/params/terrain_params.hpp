// The native values of one terrain render's settings: the core values, the
// compiled animation frame the render must match, every decoded settings
// group and the water optics. Immutable once decoded; copies share the
// compiled frame, the height-curve table and the atmosphere tables, and
// copy everything else.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "foundation/core/error.hpp"
#include "terrain/frame_compiler/compiled_frame.hpp"
#include "terrain/params/core_settings.hpp"
#include "terrain/params/decoded_settings.hpp"
#include "terrain/params/water_optics.hpp"

namespace qv::render::overlay {
// Held only by reference here: the layers own GPU colour tables, which the
// settings carry to the renderer without depending on the GPU layer.
class OverlayLayer;
}  // namespace qv::render::overlay

namespace qv::terrain::params {

struct TerrainParams : CoreSettings {
    std::shared_ptr<const terrain::frame_compiler::CompiledFrame> compiled_frame;
    DecodedTerrainSettings decoded;
    WaterOpticsSettingsNative water_optics;
    // The overlay layers, first to last; the renderer colours the terrain by
    // height with the first colour-ramp layer's table.
    std::vector<std::shared_ptr<const render::overlay::OverlayLayer>> overlays;
};

// Parses a compiled frame's canonical text (its own refusals, such as
// "compiled frame JSON parse failed: ...") and checks that the render's
// accumulation seed and sample count are the frame's: "vidovez frame
// mismatch: aa_seed Some(5) != compiled frame_seed 7" (None for no seed),
// then "vidovez frame mismatch: aa_samples 4 != compiled samples 16".
Result<std::shared_ptr<const terrain::frame_compiler::CompiledFrame>> matching_compiled_frame(
    std::string_view canonical_json, std::optional<std::uint64_t> aa_seed, std::uint32_t aa_samples);

}  // namespace qv::terrain::params
