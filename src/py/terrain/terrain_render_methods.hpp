// The frame methods of TerrainRenderer: the one-shot render, the AOV
// render, the cache report of the latest one-shot render and the probe
// memory reports.
#pragma once

#include <pybind11/pybind11.h>

#include "terrain/renderer/renderer.hpp"

namespace qv::py::terrain {

namespace pyb = pybind11;

pyb::object render_terrain_pbr_pom(qv::terrain::renderer::TerrainRenderer& renderer, const pyb::object& material_set,
                                   const pyb::object& env_maps, const pyb::object& params,
                                   const pyb::object& heightmap, const pyb::object& target,
                                   const pyb::object& water_mask, const pyb::object& time_seconds,
                                   const pyb::object& certificate, const pyb::object& cache);

// render_with_aov: (Frame, AovFrame) from one forward pass.
pyb::object render_with_aov(qv::terrain::renderer::TerrainRenderer& renderer, const pyb::object& material_set,
                           const pyb::object& env_maps, const pyb::object& params, const pyb::object& heightmap,
                           const pyb::object& water_mask, const pyb::object& time_seconds,
                           const pyb::object& certificate, const pyb::object& cache);

// The GPU memory the probes hold, as dictionaries.
pyb::dict probe_memory_report(qv::terrain::renderer::TerrainRenderer& renderer);
pyb::dict reflection_probe_memory_report(qv::terrain::renderer::TerrainRenderer& renderer);

pyb::dict last_cache_report(const qv::terrain::renderer::TerrainRenderer& renderer);

}  // namespace qv::py::terrain
