#include "terrain_bench.hpp"

#include <gtest/gtest.h>

#include "gpu/context/gpu_context.hpp"
#include "gpu/webgpu/optional_features.hpp"
#include "support/temp_dir.hpp"
#include "terrain/renderer/base/try_assign.hpp"

namespace qv::terrain::renderer::testing {

namespace {

TerrainBench& build_scene(TerrainBench& bench, const gpu::Device& device, const gpu::Queue& queue) {
    auto scene = TerrainScene::create(device, queue, bench.adapter);
    if (scene) {
        bench.scene = std::move(*scene);
    } else {
        bench.error = scene.error();
    }
    return bench;
}

}  // namespace

TerrainBench& terrain_bench(gpu::Backend backend) {
    static auto* benches = new std::map<gpu::Backend, std::unique_ptr<TerrainBench>>();
    auto& slot = (*benches)[backend];
    if (slot) return *slot;
    slot = std::make_unique<TerrainBench>();
    TerrainBench& bench = *slot;
    auto ctx = gpu::context::try_ctx();
    if (ctx) {
        auto info = gpu::adapter_info((*ctx)->adapter);
        if (info && info->backend == backend) {
            bench.adapter = (*ctx)->adapter;
            return build_scene(bench, (*ctx)->device(), (*ctx)->queue());
        }
    }
    auto instance = gpu::create_instance({gpu::BackendSet::of(backend), {}});
    if (!instance) {
        bench.no_adapter = true;
        return bench;
    }
    bench.instance = std::move(*instance);
    auto adapters = gpu::enumerate_adapters(bench.instance, gpu::BackendSet::of(backend));
    if (!adapters || adapters->empty()) {
        bench.no_adapter = true;
        return bench;
    }
    bench.adapter = adapters->front();
    gpu::DeviceOptions options;
    options.label = "terrain test device";
    options.required_features =
        gpu::requestable_features(gpu::optional_features_in(gpu::adapter_features(bench.adapter)));
    options.required_limits = *gpu::adapter_limits(bench.adapter);
    auto device = gpu::request_device(bench.adapter, options);
    if (!device) {
        bench.error = device.error();
        return bench;
    }
    bench.own_device.emplace(std::move(*device));
    return build_scene(bench, bench.own_device->device(), bench.own_device->queue());
}

TerrainScene* shared_terrain_scene(gpu::Backend backend) {
    TerrainBench& bench = terrain_bench(backend);
    // A device whose binding limits the terrain cannot live with is a
    // skip; anything else is a fault, and a fatal one: gtest runs the body
    // of a test whose SetUp skipped after a non-fatal failure, which would
    // then use the null scene.
    if (bench.error && bench.error->kind() != ErrorKind::Unsupported)
        [&] { FAIL() << "terrain scene: " << bench.error->message(); }();
    return bench.scene.get();
}

const gpu::BindGroup* shared_ibl_group(gpu::Backend backend, float intensity) {
    TerrainBench& bench = terrain_bench(backend);
    if (!bench.scene || bench.ibl_maps_failed) return nullptr;
    if (!bench.ibl_maps) {
        bench.ibl_maps_failed = true;
        auto maps = small_ibl_maps(*bench.scene);
        if (!maps) return nullptr;
        bench.ibl_maps.emplace(std::move(*maps));
        bench.ibl_maps_failed = false;
    }
    auto found = bench.ibl_groups.find(intensity);
    if (found == bench.ibl_groups.end()) {
        auto group = terrain_ibl_bind_group(*bench.scene, *bench.ibl_maps, intensity, 0.0f);
        if (!group) return nullptr;
        found = bench.ibl_groups.emplace(intensity, std::move(*group)).first;
    }
    return &found->second.group;
}

Result<render::ibl::IBLRenderer> small_ibl_maps(const TerrainScene& scene) {
    // Removed at exit, with the one cache file in it.
    static qv::testing::TempDir folder{"terrain-test-ibl"};
    QV_TRY_ASSIGN(maps, render::ibl::IBLRenderer::create(scene.device(), render::ibl::IBLQuality::Low));
    maps.set_base_resolution(16);
    maps.set_irradiance_size(32);
    maps.set_specular_mip_levels(2);
    maps.set_brdf_size(16);
    // Without a folder the maps are computed each time, as they would be.
    if (folder.ok()) QV_TRY(maps.configure_cache(folder.path().string(), "terrain-test-environment"));
    QV_TRY(maps.initialize(scene.device(), scene.queue()));
    return maps;
}

}  // namespace qv::terrain::renderer::testing
