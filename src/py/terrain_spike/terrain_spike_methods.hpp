// The groups of TerrainSpike methods defined outside the class's own file,
// each attached to the one class when it is built.
#pragma once

#include <pybind11/pybind11.h>

#include <memory>
#include <string>

#include "terrain_spike/spike_renderer.hpp"

namespace qv::py {

using TerrainSpikeClass =
    pybind11::class_<terrain_spike::SpikeRenderer, std::unique_ptr<terrain_spike::SpikeRenderer>>;

// A RuntimeError with exactly this message: what this class's refusals are.
[[noreturn]] void raise_runtime_text(const std::string& message);

// Contours, slope/aspect and the level-of-detail arithmetic.
void add_terrain_spike_analysis_methods(TerrainSpikeClass& cls);
// The height-tile quadtree, its cache and the level-of-detail arithmetic.
void add_terrain_spike_tiling_methods(TerrainSpikeClass& cls);
// The background height and colour tile loaders and their counters.
void add_terrain_spike_loader_methods(TerrainSpikeClass& cls);
// The GPU height mosaic, its page table and the streaming step.
void add_terrain_spike_mosaic_methods(TerrainSpikeClass& cls);

}  // namespace qv::py
