// Rendering whole terrain frames on the binary's shared scene for the
// tests that look at the pictures: a lit synthetic hill, its settings, the
// frame read back as RGBA8, and the clear colour no terrain covers.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "foundation/core/error.hpp"
#include "formats/files/png_writer.hpp"
#include "gpu/webgpu/instance.hpp"
#include "render/material/material_set.hpp"
#include "terrain_bench.hpp"
#include "terrain/renderer/frame/frame.hpp"
#include "terrain/renderer/scene/scene.hpp"

namespace qv::terrain::renderer::testing {

using gpu::Backend;

// The binary's shared scene and its lighting (terrain_bench.hpp).
struct FrameBench {
    TerrainScene* scene = nullptr;
    const gpu::BindGroup* ibl = nullptr;
    const gpu::BindGroup& ibl_group() const { return *ibl; }
};

inline FrameBench* frame_bench(Backend backend) {
    static auto* benches = new std::map<Backend, FrameBench>();
    FrameBench& bench = (*benches)[backend];
    bench.scene = shared_terrain_scene(backend);
    bench.ibl = shared_ibl_group(backend, 0.3f);
    return bench.scene && bench.ibl ? &bench : nullptr;
}

// A Gaussian terrain_hill_heights in the middle of an n x n grid, heights 0 to 1.
inline std::vector<float> terrain_hill_heights(std::uint32_t n) {
    std::vector<float> h(std::size_t(n) * n);
    for (std::uint32_t y = 0; y < n; ++y) {
        for (std::uint32_t x = 0; x < n; ++x) {
            const float u = (x + 0.5f) / n - 0.5f, v = (y + 0.5f) / n - 0.5f;
            h[std::size_t(y) * n + x] = std::exp(-(u * u + v * v) / 0.02f);
        }
    }
    return h;
}

// Seen from the south (the camera's right is +X), lit from the east.
inline terrain::params::TerrainParams terrain_hill_params(std::uint32_t width, std::uint32_t height) {
    terrain::params::TerrainParams p;
    p.size_px = {width, height};
    p.camera_mode = "mesh:zup";
    p.terrain_span = 2.0f;
    p.z_scale = 0.6f;
    p.cam_target = {0.0f, 0.0f, 0.0f};
    p.cam_radius = 2.6f;
    p.cam_theta_deg = 55.0f;
    p.cam_phi_deg = -90.0f;
    p.fov_y_deg = 45.0f;
    p.clip = {0.05f, 50.0f};
    p.albedo_mode = "material";
    p.decoded.clamp.height_range = {0.0f, 1.0f};
    const float len = std::sqrt(1.0f + 0.36f);
    p.decoded.light.direction = {1.0f / len, 0.0f, 0.6f / len};
    p.decoded.light.intensity = 3.0f;
    return p;
}

struct RenderedTerrainFrame {
    std::vector<std::uint8_t> rgba;
    std::uint32_t width = 0, height = 0;
    TerrainFrameResult frame;
};

// Drawn with `materials`, or without them with one flat grey layer.
inline Result<RenderedTerrainFrame> render_terrain_frame_rgba(FrameBench& b, const terrain::params::TerrainParams& params, const std::vector<float>& heights,
                        std::uint32_t n, const std::vector<float>* water = nullptr,
                        const render::material::MaterialSet* materials = nullptr) {
    auto set = render::material::MaterialSet::custom({0.6f, 0.6f, 0.6f}, 0.0f, 0.8f);
    if (!set) return unexpected(set.error());
    std::optional<FloatGrid> mask;
    if (water) mask = FloatGrid{*water, n, n};
    TerrainFrameInputs in{materials ? materials : &*set, &b.ibl_group(), &params, FloatGrid{heights, n, n}, mask, 0.0f};
    auto frame = render_internal(*b.scene, in);
    if (!frame) return unexpected(frame.error());
    auto rgba = read_frame_rgba8(*b.scene, *frame);
    if (!rgba) return unexpected(rgba.error());
    return RenderedTerrainFrame{std::move(*rgba), frame->width, frame->height, std::move(*frame)};
}

// Saves an RGBA8 frame as `name` in QV_TERRAIN_TEST_PNG_DIR, for a look;
// nothing without that variable.
inline void save_terrain_test_png(const std::string& name, const std::vector<std::uint8_t>& rgba, std::uint32_t width,
                                  std::uint32_t height) {
    if (const char* dir = std::getenv("QV_TERRAIN_TEST_PNG_DIR"))
        (void)formats::files::write_png_rgba8_with_settings(std::string(dir) + "/" + name, rgba, width, height, {});
}

inline bool is_terrain_clear_colour(const std::uint8_t* px) {
    return std::abs(px[0] - 26) <= 1 && std::abs(px[1] - 26) <= 1 && std::abs(px[2] - 38) <= 1 && px[3] == 255;
}


}  // namespace qv::terrain::renderer::testing
