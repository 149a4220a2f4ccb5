/*
 * Keeps one process-wide set of faults behind a mutex and applies a snapshot of it to a copy of
 * the scene.
 */
#include "trace/adjudication/scene_faults.hpp"

#ifdef QUARVEX_TRACE_FAILPOINTS
#include <limits>
#include <mutex>

namespace qv::trace::adjudication::adjudication_pair::failpoints {

namespace {
std::mutex faults_mutex;
SceneFaults armed;
}  // namespace

void arm_scene_faults(SceneFaults faults) {
    std::lock_guard lock(faults_mutex);
    // Replaces the whole set, so arming a default SceneFaults clears every fault.
    armed = faults;
}

SceneFaults armed_scene_faults() {
    std::lock_guard lock(faults_mutex);
    return armed;
}

adjudication::reference_scene::ReferenceSceneDesc with_scene_faults(adjudication::reference_scene::ReferenceSceneDesc desc) {
    const SceneFaults faults = armed_scene_faults();
    // The bound of 3 keeps entry 3, the ground's material, out of reach.
    if (faults.flat_sphere && *faults.flat_sphere < 3) desc.spheres[*faults.flat_sphere].radius = 0.0f;
    if (faults.nan_sun_intensity) desc.sun_intensity = std::numeric_limits<float>::quiet_NaN();
    if (faults.rougher_sphere && *faults.rougher_sphere < 3) desc.spheres[*faults.rougher_sphere].roughness = 1.0f;
    return desc;
}

}  // namespace qv::trace::adjudication::adjudication_pair::failpoints
#endif
