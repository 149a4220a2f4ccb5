// The aerial-perspective table on a real device: the fill, which marches
// each direction once for all its lengths and shares one march among the
// lengths that reach the top of the atmosphere, leaves every texel of all
// three blocks bit for bit as a plain march of each texel's own segment
// does. The plain march is written out below, step by step, as its own
// entry point beside the fill's (same bindings); a third kernel compares
// the two tables on the device (neither table can be copied out).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/sync.hpp"
#include "gpu/webgpu/textures.hpp"
#include "shaders/terrain_sources.hpp"
#include "terrain/renderer/lighting_scene.hpp"
#include "terrain/renderer/passes/sky/aerial_table_pass.hpp"
#include "terrain/renderer/scene/scene.hpp"
#include "terrain/renderer/scene/scene_resources.hpp"

namespace qv::terrain::renderer {
namespace {

using testing::submit_encoder;

class AerialTablePassGpuTest : public testing::TerrainLightingTest {};

// Each texel's segment marched on its own, one invocation a texel: the
// densities, extinction and both step counts spelled out at every sample.
constexpr const char* kPlainFill = R"(
fn plain_densities(altitude: f32, params: AtmosphereParams) -> vec2<f32> {
    let h = max(altitude, 0.0);
    return vec2<f32>(det_exp(det_div(-h, params.rayleigh_scale_height)), det_exp(det_div(-h, params.mie_scale_height)));
}

fn plain_extinction(densities: vec2<f32>, params: AtmosphereParams) -> vec3<f32> {
    let mie = det_barrier(ATMO_MIE_EXTINCTION * atmo_mie_scale(params.turbidity));
    let ozone = det_barrier3(ATMO_OZONE_ABSORPTION_PER_DU * params.ozone_du) * densities.x;
    return det_barrier3(ATMO_RAYLEIGH_SCATTERING * densities.x) + vec3<f32>(det_barrier(mie * densities.y)) + ozone;
}

fn plain_transmittance(origin: vec3<f32>, dir: vec3<f32>, distance: f32, params: AtmosphereParams) -> vec3<f32> {
    let dt = det_div(distance, 8.0);
    var optical = vec3<f32>(0.0);
    for (var i = 0u; i < 8u; i = i + 1u) {
        let t = det_barrier((f32(i) + 0.5) * dt);
        let p = origin + det_barrier3(dir * t);
        let d = plain_densities(atmo_altitude(p, params), params);
        optical = optical + det_barrier3(plain_extinction(d, params) * dt);
    }
    return det_exp3(-optical);
}

fn plain_sums(origin: vec3<f32>, view_dir: vec3<f32>, sun_dir: vec3<f32>, max_distance: f32,
              params: AtmosphereParams) -> AtmoScatteringSums {
    let distance = min(atmo_distance_to_top(origin, view_dir, params), max_distance);
    let dt = det_div(distance, 12.0);
    let mie_scattering = det_barrier(ATMO_MIE_SCATTERING * atmo_mie_scale(params.turbidity));
    var optical = vec3<f32>(0.0);
    var rayleigh = vec3<f32>(0.0);
    var mie = vec3<f32>(0.0);
    for (var i = 0u; i < 12u; i = i + 1u) {
        let t = det_barrier((f32(i) + 0.5) * dt);
        let p = origin + det_barrier3(view_dir * t);
        let d = plain_densities(atmo_altitude(p, params), params);
        optical = optical + det_barrier3(plain_extinction(d, params) * dt);
        let sun_t = plain_transmittance(p, sun_dir, atmo_distance_to_top(p, sun_dir, params), params);
        let lit = det_barrier3(det_barrier3(det_exp3(-optical) * sun_t) * dt);
        rayleigh = rayleigh + det_barrier3(lit * det_barrier3(ATMO_RAYLEIGH_SCATTERING * d.x));
        mie = mie + det_barrier3(lit * det_barrier(mie_scattering * d.y));
    }
    return AtmoScatteringSums(rayleigh, mie, det_exp3(-optical));
}

@compute @workgroup_size(4, 4, 4)
fn cs_plain_fill(@builtin(global_invocation_id) id: vec3<u32>) {
    _ = det_seed(f32(id.x));
    if (id.x >= AERIAL_AZIMUTH_SIZE || id.y >= AERIAL_ELEVATION_SIZE || id.z >= AERIAL_DISTANCE_SIZE) {
        return;
    }
    let sun_dir = aerial_sun_direction(u_terrain.sun_exposure.xyz);
    let view_dir = aerial_view_direction(aerial_axis_param(id.x, AERIAL_AZIMUTH_SIZE),
                                         aerial_axis_param(id.y, AERIAL_ELEVATION_SIZE), sun_dir);
    let sums = plain_sums(aerial_origin(aerial_camera_position()), view_dir, sun_dir,
                          aerial_distance(aerial_axis_param(id.z, AERIAL_DISTANCE_SIZE)), aerial_atmosphere(u_fog));
    let block = vec3<i32>(0, 0, i32(AERIAL_DISTANCE_SIZE));
    let texel = vec3<i32>(id);
    textureStore(aerial_out, texel, vec4<f32>(sums.transmittance, 1.0));
    textureStore(aerial_out, texel + block, vec4<f32>(det_barrier3(sums.rayleigh * AERIAL_SCATTER_SCALE), 1.0));
    textureStore(aerial_out, texel + block * 2, vec4<f32>(det_barrier3(sums.mie * AERIAL_SCATTER_SCALE), 1.0));
}
)";

// Counts, over the transmittance block's texels: [0] those where any block
// of the two tables differs in any bit, [1] those of the plain table whose
// Rayleigh in-scatter is not zero, [2] those past the first length that
// equal the length before them in all three blocks of the plain table.
// LENGTHS, the number of lengths in a block, is prepended (compare_source).
constexpr const char* kCompare = R"(
@group(0) @binding(0) var fill_table: texture_3d<f32>;
@group(0) @binding(1) var plain_table: texture_3d<f32>;
@group(0) @binding(2) var<storage, read_write> counts: array<atomic<u32>, 3>;

fn texel_bits(table: texture_3d<f32>, at: vec3<i32>) -> vec4<u32> {
    return bitcast<vec4<u32>>(textureLoad(table, at, 0));
}

@compute @workgroup_size(4, 4, 4)
fn cs_compare(@builtin(global_invocation_id) id: vec3<u32>) {
    let size = textureDimensions(plain_table);
    let blocks = size.z / LENGTHS;
    if (id.x >= size.x || id.y >= size.y || id.z >= LENGTHS) {
        return;
    }
    var differs = false;
    var repeats = id.z > 0u;
    for (var b = 0u; b < blocks; b = b + 1u) {
        let at = vec3<i32>(id) + vec3<i32>(0, 0, i32(b * LENGTHS));
        let plain = texel_bits(plain_table, at);
        differs = differs || any(texel_bits(fill_table, at) != plain);
        if (id.z > 0u) {
            repeats = repeats && all(texel_bits(plain_table, at - vec3<i32>(0, 0, 1)) == plain);
        }
    }
    if (differs) {
        atomicAdd(&counts[0], 1u);
    }
    if (textureLoad(plain_table, vec3<i32>(id) + vec3<i32>(0, 0, i32(LENGTHS)), 0).r > 0.0) {
        atomicAdd(&counts[1], 1u);
    }
    if (repeats) {
        atomicAdd(&counts[2], 1u);
    }
}
)";

// The compare kernel with the table's number of lengths a block (kAerialTableSize's
// depth over its three blocks), so that it follows the table's size.
std::string compare_source() {
    return "const LENGTHS: u32 = " + std::to_string(kAerialTableSize[2] / 3) + "u;\n" + kCompare;
}

struct AerialCase {
    const char* name;
    std::array<float, 3> eye;
    std::array<float, 3> sun;
    float turbidity;
    std::array<float, 2> planet;  // bottom and top radius; 0: the default planet
};

std::array<float, 3> unit(std::array<float, 3> v) {
    const float n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return {v[0] / n, v[1] / n, v[2] / n};
}

// The leading members of the terrain block: a view matrix that only moves
// the eye to the origin, an identity projection and the sun.
std::vector<float> terrain_block(const AerialCase& c) {
    std::vector<float> block(36, 0.0f);
    for (int i = 0; i < 4; ++i) {
        block[std::size_t(i) * 5] = 1.0f;
        block[16 + std::size_t(i) * 5] = 1.0f;
    }
    block[12] = -c.eye[0];
    block[13] = -c.eye[1];
    block[14] = -c.eye[2];
    const std::array<float, 3> sun = unit(c.sun);
    block[32] = sun[0];
    block[33] = sun[1];
    block[34] = sun[2];
    block[35] = 1.0f;
    return block;
}

// The fog block's members the fill reads: the turbidity and the planet.
std::vector<float> fog_block(const AerialCase& c) {
    std::vector<float> block(24, 0.0f);
    block[8] = 1.0f;   // sky on
    block[9] = 1.0f;   // aerial density
    block[10] = 1.0f;  // aerial on
    block[14] = c.turbidity;
    block[20] = c.planet[0];
    block[21] = c.planet[1];
    return block;
}

Result<gpu::Buffer> uniform_of(const gpu::Device& device, const std::vector<float>& values) {
    std::vector<std::uint8_t> bytes(values.size() * sizeof(float));
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return gpu::create_buffer_init(device, {"aerial test block", bytes, WGPUBufferUsage_Uniform});
}

TEST_P(AerialTablePassGpuTest, TheFillIsThePlainMarchOfEveryTexelBitForBit) {
    LIGHTING_SCENE_OR_SKIP(ls);
    TerrainScene& scene = *ls->scene;
    const gpu::Device& device = scene.device();
    const auto [width, height, depth] = kAerialTableSize;
    const std::uint32_t texels = width * height * (depth / 3);

    auto plain_kernel =
        compute_pipeline(device, "aerial test plain", shaders::terrain_aerial_table_fill_source() + kPlainFill,
                         "aerial test plain layout", {&scene.sky.aerial_layout}, "aerial test plain", "cs_plain_fill");
    ASSERT_TRUE(plain_kernel.ok()) << plain_kernel.error().message();
    constexpr WGPUShaderStage kC = WGPUShaderStage_Compute;
    auto compare_layout = gpu::create_bind_group_layout(
        device, "aerial test compare bgl",
        {gpu::texture_layout_entry(0, kC, WGPUTextureSampleType_UnfilterableFloat, WGPUTextureViewDimension_3D),
         gpu::texture_layout_entry(1, kC, WGPUTextureSampleType_UnfilterableFloat, WGPUTextureViewDimension_3D),
         gpu::buffer_layout_entry(2, kC, WGPUBufferBindingType_Storage)});
    ASSERT_TRUE(compare_layout.ok()) << compare_layout.error().message();
    auto compare_kernel = compute_pipeline(device, "aerial test compare", compare_source(),
                                           "aerial test compare layout", {&*compare_layout}, "aerial test compare",
                                           "cs_compare");
    ASSERT_TRUE(compare_kernel.ok()) << compare_kernel.error().message();

    terrain::params::DecodedTerrainSettings decoded;
    decoded.sky.enabled = true;
    decoded.sky.aerial_perspective = true;
    // The eye low over the ground and high in the air; the sun ahead, at the
    // zenith (every azimuth the same) and just over the horizon; a turbid
    // sky; another planet's radii; and an eye above the top of the
    // atmosphere, whose segments start outside it.
    const AerialCase cases[] = {
        {"low eye, sun ahead", {120.0f, -40.0f, 600.0f}, {0.6f, 0.6f, 0.45f}, 2.0f, {0.0f, 0.0f}},
        {"high eye, sun at the zenith", {0.0f, 0.0f, 30000.0f}, {0.0f, 0.0f, 1.0f}, 6.0f, {0.0f, 0.0f}},
        {"eye on the ground, low sun, other planet", {0.0f, 0.0f, 0.0f}, {-0.9f, 0.3f, 0.05f}, 2.0f,
         {6371000.0f, 6471000.0f}},
        {"eye above the air", {0.0f, 0.0f, 150000.0f}, {0.3f, 0.0f, 0.9f}, 2.0f, {0.0f, 0.0f}},
    };
    for (const AerialCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto terrain = uniform_of(device, terrain_block(c));
        ASSERT_TRUE(terrain.ok()) << terrain.error().message();
        const std::vector<float> fog = fog_block(c);
        gpu::write_buffer(scene.queue(), scene.fog_uniforms->buffer(), 0,
                          std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(fog.data()),
                                                        fog.size() * sizeof(float)));

        const gpu::CommandEncoder encoder = gpu::create_command_encoder(device, "aerial test");
        auto filled = record_aerial_table(scene, encoder, decoded, *terrain);
        ASSERT_TRUE(filled.ok()) << filled.error().message();
        ASSERT_TRUE(filled->has_value());

        auto plain_texture = gpu::create_texture(
            device, gpu::texture_3d("aerial test plain table", width, height, depth, WGPUTextureFormat_RGBA16Float,
                                    WGPUTextureUsage_TextureBinding | WGPUTextureUsage_StorageBinding));
        ASSERT_TRUE(plain_texture.ok()) << plain_texture.error().message();
        const gpu::TextureView plain_view = gpu::whole_view(*plain_texture);
        auto plain_group = gpu::create_bind_group(device, "aerial test plain bg", scene.sky.aerial_layout,
                                                  {gpu::buffer_entry(0, *terrain),
                                                   gpu::buffer_entry(1, scene.fog_uniforms->buffer()),
                                                   gpu::view_entry(2, plain_view)});
        ASSERT_TRUE(plain_group.ok()) << plain_group.error().message();
        auto counts =
            gpu::create_buffer(device, gpu::storage_buffer("aerial test counts", 16, WGPUBufferUsage_CopySrc));
        ASSERT_TRUE(counts.ok()) << counts.error().message();
        auto staging = gpu::create_buffer(device, gpu::readback_buffer("aerial test counts readback", 16));
        ASSERT_TRUE(staging.ok()) << staging.error().message();
        auto compare_group = gpu::create_bind_group(device, "aerial test compare bg", *compare_layout,
                                                    {gpu::view_entry(0, (*filled)->view),
                                                     gpu::view_entry(1, plain_view), gpu::buffer_entry(2, *counts)});
        ASSERT_TRUE(compare_group.ok()) << compare_group.error().message();
        {
            gpu::ComputePass pass = gpu::begin_compute_pass(encoder, "aerial test plain");
            pass.set_pipeline(*plain_kernel);
            pass.set_bind_group(0, *plain_group);
            pass.dispatch(width / 4, height / 4, depth / 3 / 4);
        }
        {
            gpu::ComputePass pass = gpu::begin_compute_pass(encoder, "aerial test compare");
            pass.set_pipeline(*compare_kernel);
            pass.set_bind_group(0, *compare_group);
            pass.dispatch(width / 4, height / 4, depth / 3 / 4);
        }
        gpu::copy_buffer_to_buffer(encoder, *counts, 0, *staging, 0, 16);
        submit_encoder(device, scene.queue(), encoder);
        auto bytes = gpu::map_read(device, *staging, 0, 16);
        ASSERT_TRUE(bytes.ok()) << bytes.error().message();
        std::array<std::uint32_t, 3> count{};
        std::memcpy(count.data(), bytes->data(), sizeof(count));

        EXPECT_EQ(count[0], 0u) << "texels that differ from the plain march";
        // The table holds light (a quarter of the directions from above the
        // air cross it), and some directions reach the top before the
        // longest length, so the shared march is taken, but not at once.
        EXPECT_GT(count[1], texels / 4);
        EXPECT_GT(count[2], texels / 20);
        EXPECT_LT(count[2], texels - width * height);
    }
}

QV_LIGHTING_TEST_ON_BACKENDS(AerialTablePassGpuTest);

}  // namespace
}  // namespace qv::terrain::renderer
