// TerrainSpike's CPU analyses: nothing here touches the renderer's device.
#include "py/terrain_spike/terrain_spike_methods.hpp"

namespace qv::py {

void add_terrain_spike_analysis_methods(TerrainSpikeClass&) {}

}  // namespace qv::py
