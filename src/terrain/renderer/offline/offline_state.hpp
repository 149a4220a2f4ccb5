// What an open offline session keeps: the inputs frozen at begin (the
// settings, materials, lighting group, heights and water), the running sum
// and its luminance image, the jitter sequence and the tile history of the
// convergence metrics. The scene holds it while the session is open.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "render/material/material_set.hpp"
#include "terrain/frame_values/float_grid.hpp"
#include "terrain/offline/convergence_metrics.hpp"
#include "terrain/offline/jitter_sequence.hpp"
#include "terrain/params/terrain_params.hpp"
#include "terrain/renderer/offline/offline_pipelines.hpp"
#include "terrain/renderer/scene/ibl_bind_group.hpp"

namespace qv::terrain::renderer {

using frame_values::FloatGrid;

// A grid the session keeps: its values with their own shape.
struct OwnedFloatGrid {
    std::vector<float> values;  // rows x columns, row-major
    std::uint32_t rows = 0, columns = 0;

    static OwnedFloatGrid copy_of(const FloatGrid& grid) {
        return {{grid.values.begin(), grid.values.end()}, grid.rows, grid.columns};
    }
    FloatGrid view() const { return {.values = values, .rows = rows, .columns = columns}; }
};

// The session record; it owns every GPU object of the session.
struct OfflineAccumulationState {
    terrain::params::TerrainParams params;
    render::material::MaterialSet materials;
    IblBindGroup ibl;
    OwnedFloatGrid heights;
    std::optional<OwnedFloatGrid> water;  // only a mask of the heights' shape
    AccumulationBuffer beauty_accumulation;
    OwnedTexture luminance;
    std::uint32_t luminance_width = 0, luminance_height = 0;
    terrain::offline::JitterSequence jitter;
    std::uint32_t total_samples = 0;
    std::uint32_t width = 0, height = 0;                // internal render size
    std::uint32_t output_width = 0, output_height = 0;  // the settings' size_px
    bool resample_to_output = false;
    terrain::offline::TileMeanHistory tile_history;
};

}  // namespace qv::terrain::renderer
