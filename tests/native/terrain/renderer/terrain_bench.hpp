// One device and one terrain scene per backend for the whole test binary,
// with small image-based lighting maps beside it. Building a scene compiles
// every terrain pipeline, which dominated the binary's time while each test
// file built its own. A test that changes what the scene keeps between
// frames (shadow atlas, lights, scatter batches) puts it back when it ends;
// a test that asserts the state of a freshly built scene builds its own.
#pragma once

#include <map>
#include <memory>
#include <optional>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/adapter.hpp"
#include "gpu/webgpu/device.hpp"
#include "gpu/webgpu/instance.hpp"
#include "render/ibl/renderer.hpp"
#include "terrain/renderer/scene/ibl_group.hpp"
#include "terrain/renderer/scene/scene.hpp"

namespace qv::terrain::renderer::testing {

struct TerrainBench {
    gpu::Instance instance;
    gpu::Adapter adapter;
    // The scene's device: the process context's where that runs on this
    // backend, so the renderers tests make on the process context share
    // the scene's compiled pipelines; else one of the bench's own.
    std::optional<gpu::DeviceContext> own_device;
    std::unique_ptr<TerrainScene> scene;
    // Why there is no scene although the backend has an adapter here.
    std::optional<Error> error;
    bool no_adapter = false;
    std::optional<render::ibl::IBLRenderer> ibl_maps;
    bool ibl_maps_failed = false;
    // Group 2 of the terrain pass, one per lighting intensity asked for.
    std::map<float, TerrainIblGroup> ibl_groups;
};

// Built on first use, never destroyed: the Vulkan driver is gone by the
// time static destructors would release the device at exit.
TerrainBench& terrain_bench(gpu::Backend backend);

// The shared scene, or null (no adapter, or a device whose binding limits
// the terrain cannot live with). Any other failure to build is reported
// as a fatal test failure, so that a fixture whose SetUp finds no scene
// never runs its body.
TerrainScene* shared_terrain_scene(gpu::Backend backend);

// Group 2 of the shared scene for an environment of `intensity` (rotation
// 0), on 16-texel maps; null where the scene or the maps cannot be built.
const gpu::BindGroup* shared_ibl_group(gpu::Backend backend, float intensity);

// The 16-texel maps of the built-in environment on `scene`'s device. They
// cost seconds of compute on a software device, so the first computes them
// into the binary's own IBL cache folder and every later one, a scene on a
// device of its own included, restores the same texels from there.
Result<render::ibl::IBLRenderer> small_ibl_maps(const TerrainScene& scene);

}  // namespace qv::terrain::renderer::testing
