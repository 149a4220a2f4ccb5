// The viewer terrain's offscreen snapshot, timed on a headless device: the
// DEM load (decode, heightmap, grid, buffers) and one snapshot of the given
// size rendered and read back, best of N, on the basic pipeline or, given a
// shadow technique, the PBR one with its cascaded shadows (the first
// snapshot, which builds the PBR and shadow pipelines, is one of the N).
// viewer_terrain_bench.py writes the DEM and times the VTK peer beside this.
//
//     quarvex_bench_viewer_terrain_snapshot DEM.tif [WIDTH HEIGHT] [REPEAT] [OUT.png] [TECHNIQUE]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "formats/files/png_writer.hpp"
#include "gpu/webgpu/adapter.hpp"
#include "gpu/webgpu/device.hpp"
#include "gpu/webgpu/instance.hpp"
#include "gpu/webgpu/sync.hpp"
#include "gpu/webgpu/texture_readback.hpp"
#include "viewer/terrain/gpu/terrain_scene.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Returns the exit status, so that main can report a failure and leave in one statement.
int fail(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace qv;
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s DEM.tif [WIDTH HEIGHT] [REPEAT] [OUT.png]\n", argv[0]);
        return 2;
    }
    // Both sizes are read once the two are there; a width given alone is ignored and the snapshot
    // is 1920 x 1080.
    const std::uint32_t width = argc > 3 ? static_cast<std::uint32_t>(std::atoi(argv[2])) : 1920;
    const std::uint32_t height = argc > 3 ? static_cast<std::uint32_t>(std::atoi(argv[3])) : 1080;
    const int repeat = argc > 4 ? std::atoi(argv[4]) : 3;
    // An empty argument in this place means no PNG, which lets a caller name a technique without
    // writing the image.
    const char* out = argc > 5 && argv[5][0] ? argv[5] : nullptr;
    const char* technique = argc > 6 ? argv[6] : nullptr;

    auto instance = gpu::create_instance({gpu::BackendSet::of(gpu::Backend::Vulkan), {}});
    if (!instance) return fail(instance.error().display());
    auto adapters = gpu::enumerate_adapters(*instance, gpu::BackendSet::of(gpu::Backend::Vulkan));
    if (!adapters) return fail(adapters.error().display());
    if (adapters->empty()) return fail("no Vulkan adapter");
    auto context = gpu::request_device(adapters->front());
    if (!context) return fail(context.error().display());
    const gpu::Device& device = context->device();
    const gpu::Queue& queue = context->queue();

    auto scene = viewer::terrain::ViewerTerrainScene::create(device, queue, WGPUTextureFormat_RGBA8Unorm,
                                                             gpu::Backend::Vulkan);
    if (!scene) return fail(scene.error().display());
    auto start = Clock::now();
    if (auto loaded = scene->load_terrain(argv[1]); !loaded) return fail(loaded.error().display());
    const double load = seconds_since(start);

    // The settings go in after the load and before the loop, so this call counts in neither the
    // load time nor the snapshot time.
    if (technique) {
        viewer::commands::cmd::SetTerrainPbr pbr;
        pbr.enabled = true;
        pbr.shadow_technique = technique;
        if (auto set = scene->set_terrain_pbr(pbr); !set) return fail(set.error().full_text());
    }
    // Read after load_terrain has succeeded; the camera below takes its target, orbit radius,
    // angles and field of view from these values.
    const viewer::terrain::TerrainValues& t = *scene->terrain();
    viewer::camera::FrameCamera camera;
    camera.target = foundation::math::from_array(t.cam_target);
    camera.eye = viewer::terrain::orbit_eye(camera.target, t.cam_radius, t.cam_phi_deg, t.cam_theta_deg);
    // The anchor lies under the camera's target: the same x and z, with the height set to 0.
    camera.anchor.origin = {t.cam_target[0], 0.0, t.cam_target[2]};
    camera.fov_y_deg = t.cam_fov_deg;
    camera.znear = 0.1f;
    // The far plane grows with the orbit radius: a radius of 1000 puts it at 10000.
    camera.zfar = 10.0f * t.cam_radius;
    camera.role = viewer::camera::FrameCameraRole::Terrain;

    double best = 1e300;
    std::vector<std::uint8_t> pixels;
    for (int i = 0; i < repeat; ++i) {
        start = Clock::now();
        const gpu::CommandEncoder encoder = gpu::create_command_encoder(device, "bench snapshot");
        auto image = scene->render_to_texture(encoder, WGPUTextureFormat_RGBA8Unorm, width, height, 0, camera);
        if (!image) return fail("the snapshot returned no image");
        auto commands = gpu::finish_commands(device, encoder);
        if (!commands) return fail(commands.error().display());
        // The wait for the submitted work belongs to the timed span, as does the readback after
        // it; without the wait the clock would measure little more than recording.
        gpu::poll_until(device, gpu::submit(queue, {&*commands}));
        auto read = gpu::read_texture(device, queue, image->texture(), 4);
        if (!read) return fail(read.error().display());
        best = std::min(best, seconds_since(start));
        // Kept after the time is taken. Each round replaces the pixels, so the PNG shows the last
        // snapshot, not the fastest one.
        pixels = std::move(*read);
    }
    if (out) {
        if (auto written = formats::files::write_png_rgba8_with_settings(out, pixels, width, height, {}); !written)
            return fail(written.error().display());
    }
    // The grid figure is worked back from the index count, six indices a cell on a square grid:
    // 390150 indices are 65025 cells, 255 a side, so 256 vertices a side.
    std::printf("quarvex dem=%ux%u grid=%u load=%.3fs snapshot+readback=%.3fs (%ux%u, best of %d%s%s)\n", t.width,
                t.height, static_cast<unsigned>(std::sqrt(t.index_count / 6.0)) + 1, load, best, width, height,
                repeat, technique ? ", PBR shadow=" : "", technique ? technique : "");
    return 0;
}
