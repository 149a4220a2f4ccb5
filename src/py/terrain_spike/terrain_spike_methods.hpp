// The groups of TerrainSpike methods defined outside the class's own file,
// each attached to the one class when it is built.
#pragma once

#include <pybind11/pybind11.h>

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "py/exceptions.hpp"
#include "terrain/spike/gpu/spike_renderer.hpp"

namespace qv::py::terrain_spike {

using TerrainSpikeClass =
    pybind11::class_<qv::terrain::spike::SpikeRenderer, std::unique_ptr<qv::terrain::spike::SpikeRenderer>>;

// A RuntimeError with exactly this message: what this class's refusals are.
[[noreturn]] void raise_runtime_text(const std::string& message);

// Refusals of the mosaic methods are RuntimeErrors with the bare message;
// budget refusals keep their own type.
template <class T>
T unwrap_runtime(Result<T>&& result) {
    if (!result.ok()) {
        if (result.error().kind() == ErrorKind::Budget) raise(result.error(), ErrorText::Bare);
        raise_as(PyExc_RuntimeError, result.error(), ErrorText::Bare);
    }
    if constexpr (!std::is_void_v<T>) return std::move(result).value();
}

// A streaming step of the renderer: the tiles of a level a camera sees.
using StreamStep = Result<std::vector<geo::height_tiles::TileId>> (qv::terrain::spike::SpikeRenderer::*)(
    const geo::height_tiles::TileCamera&, std::uint32_t, std::size_t);
// Defines the method `name`($self, camera_pos, camera_dir, lod, fov_deg=45.0,
// aspect=1.0, near=0.1, far=1000.0, max_uploads=8) running `step` with the
// renderer held exclusively, returning (lod, x, y) tuples in its order.
void def_stream_step(TerrainSpikeClass& cls, const char* name, StreamStep step);

// Contours, slope/aspect and the level-of-detail arithmetic.
void add_terrain_spike_analysis_methods(TerrainSpikeClass& cls);
// The height-tile quadtree, its cache and the level-of-detail arithmetic.
void add_terrain_spike_tiling_methods(TerrainSpikeClass& cls);
// The background height and colour tile loaders and their counters.
void add_terrain_spike_loader_methods(TerrainSpikeClass& cls);
// The GPU height mosaic, its page table and the streaming step.
void add_terrain_spike_mosaic_methods(TerrainSpikeClass& cls);
// The colour overlay mosaic and its streaming step.
void add_terrain_spike_overlay_methods(TerrainSpikeClass& cls);

}  // namespace qv::py::terrain_spike
