// Faults a test build can put into the scene the adjudication pair hands its
// raster side: the scene is fixed and no caller can change it, so without
// them its refusals of flat spheres and non-finite values, and a key that
// follows a material, could not be seen through the pair. Release builds
// compile none of this.
#pragma once

#ifdef QUARVEX_TRACE_FAILPOINTS
#include <cstdint>
#include <optional>

#include "trace/adjudication/reference_scene.hpp"

namespace qv::trace::adjudication::adjudication_pair::failpoints {

struct SceneFaults {
    std::optional<std::uint32_t> flat_sphere;     // this sphere's radius becomes 0
    bool nan_sun_intensity = false;               // the sun intensity becomes NaN
    std::optional<std::uint32_t> rougher_sphere;  // this sphere's roughness becomes 1
};

// Process-wide; the pair reads them as it starts its raster side.
void arm_scene_faults(SceneFaults faults);
SceneFaults armed_scene_faults();

// The scene with the armed faults applied (sphere indices past 2 ignored).
adjudication::reference_scene::ReferenceSceneDesc with_scene_faults(adjudication::reference_scene::ReferenceSceneDesc desc);

}  // namespace qv::trace::adjudication::adjudication_pair::failpoints
#endif
