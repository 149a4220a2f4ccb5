// The one-shot render behind TerrainRenderer.render_terrain_pbr_pom: the
// pass cache's options when the render is cached (built before the frame,
// so that their refusals are told apart from the frame's failures), then
// the frame's image-based lighting group and the frame itself.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "foundation/core/error.hpp"
#include "render/lighting/gpu/ibl_wrapper.hpp"
#include "render/material/material_set.hpp"
#include "terrain/cache/gpu/cache_options.hpp"
#include "terrain/frame_values/float_grid.hpp"
#include "terrain/frame_values/frame_result.hpp"
#include "terrain/frame_values/height_paging.hpp"
#include "terrain/params/terrain_params.hpp"

namespace qv::terrain::renderer {

class TerrainScene;

using frame_values::FloatGrid;
using frame_values::HeightPagingBinding;
using frame_values::TerrainFrameResult;
using terrain::cache::TerrainCacheOptions;

// A cached render: where the store lives. The render is keyed by its
// decoded settings (terrain/params/settings_record.hpp), not by the object
// they came from.
struct OneShotCache {
    std::filesystem::path root;
};

struct OneShotRender {
    const render::material::MaterialSet* material_set = nullptr;
    const render::lighting::IBL* environment = nullptr;
    const terrain::params::TerrainParams* params = nullptr;
    FloatGrid heightmap;
    std::optional<FloatGrid> water_mask;
    float time_seconds = 0.0f;
    // The renderer's streamed heights for this frame, if any.
    std::optional<HeightPagingBinding> height_pages;
    // Whether the renderer streams heights at all (whatever this frame's
    // camera mode): its frames then depend on more than their arguments.
    bool height_streaming = false;
};

// Refuses what a cached render cannot key: the moment-shadow techniques,
// whose moment texture is not a declared output of the frame graph.
Result<void> check_cacheable(const terrain::params::TerrainParams& params);

// The options a cached render is keyed and stored by: the input records
// of the render's arguments (its decoded settings with the overlay layers,
// and for the shadow pass their shadow subset) and the scene's external state, then the device
// and engine identities. Failures are the records' and the options' own
// errors, which the caller reports as they are.
Result<TerrainCacheOptions> one_shot_cache_options(TerrainScene& scene, const OneShotRender& render,
                                                   const OneShotCache& cache);

// Renders the frame; with cache options it opens their content store and
// restores or stores each pass there, without them every pass runs and
// nothing is stored. Any failure is the frame's error (the caller adds
// "Rendering failed: ").
Result<TerrainFrameResult> render_one_shot(TerrainScene& scene, const OneShotRender& render,
                                           std::optional<TerrainCacheOptions> cache = std::nullopt);

}  // namespace qv::terrain::renderer
