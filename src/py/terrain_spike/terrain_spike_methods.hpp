// The groups of TerrainSpike methods defined outside the class's own file,
// each attached to the one class when it is built.
#pragma once

#include <pybind11/pybind11.h>

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "py/exceptions.hpp"
#include "terrain_spike/spike_renderer.hpp"

namespace qv::py {

using TerrainSpikeClass =
    pybind11::class_<terrain_spike::SpikeRenderer, std::unique_ptr<terrain_spike::SpikeRenderer>>;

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

// The arguments both streaming steps take: camera position and direction,
// level, field of view, aspect, near, far and upload budget (None gives the
// defaults 45, 1, 0.1, 1000 and 8).
struct StreamStepArguments {
    height_tiles::TileCamera camera;
    std::uint32_t lod = 0;
    std::size_t max_uploads = 8;
};
StreamStepArguments stream_step_arguments(const pybind11::object& camera_pos, const pybind11::object& camera_dir,
                                          const pybind11::object& lod, const pybind11::object& fov_deg,
                                          const pybind11::object& aspect, const pybind11::object& near,
                                          const pybind11::object& far, const pybind11::object& max_uploads);
// (lod, x, y) tuples in the given order.
pybind11::list tile_list(const std::vector<height_tiles::TileId>& tiles);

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

}  // namespace qv::py
