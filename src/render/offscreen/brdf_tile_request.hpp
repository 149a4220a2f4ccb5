// The BRDF inspection tile's request and what the renderer derives from it
// on the host: the checks made before any GPU object exists, the resolved
// shading values, the byte images of the four uniform blocks as the tile
// shader (src/shaders/brdf_tile.wgsl) declares them, and the shader's
// version stamp read from its text.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/core/error.hpp"
#include "render/offscreen/brdf_tile_contract.hpp"

namespace qv::render::offscreen::brdf_tile {

inline constexpr const char* kPipelineLogTarget = "quarvex::offscreen::pipeline";

// Larger tiles risk a GPU watchdog on slow devices.
inline constexpr std::uint32_t kMaxTileSize = 4096;
inline constexpr std::uint32_t kMinSectors = 8, kMaxSectors = 1024;
inline constexpr std::uint32_t kMinStacks = 4, kMaxStacks = 512;

// The shader's model numbers.
inline constexpr std::uint32_t kLambert = 0, kPhong = 1, kGgx = 4, kDisney = 6;

struct BrdfTileFlags {
    bool ndf_only = false;
    bool g_only = false;
    bool dfg_only = false;
    bool spec_only = false;
    bool roughness_visualize = false;
    bool debug_dot_products = false;
    bool debug_lambert_only = false;
    bool debug_diffuse_only = false;
    bool debug_d = false;
    bool debug_spec_no_nl = false;
    bool debug_energy = false;
    bool debug_angle_sweep = false;
    bool debug_no_srgb = false;
};

// The surface and the picture: the values a tile's caller passes through
// unchanged to the request.
struct BrdfTileSurface {
    float exposure = 1.0f;
    float light_intensity = 0.8f;
    std::array<float, 3> base_color{0.5f, 0.5f, 0.5f};
    float clearcoat = 0.0f;
    float clearcoat_roughness = 0.0f;
    float sheen = 0.0f;
    float sheen_tint = 0.0f;
    float specular_tint = 0.0f;
    std::uint32_t debug_angle_component = 2;  // 0 specular, 1 diffuse, 2 combined
    std::uint32_t output_mode = 1;            // 0 linear, 1 sRGB
    float metallic = 0.0f;
};

struct BrdfTileRequest : BrdfTileSurface {
    std::optional<std::array<float, 3>> light_dir;  // towards the light, not yet normalised
    std::optional<std::uint32_t> debug_kind;        // 0 full, 1 D, 2 G, 3 F
    std::uint32_t model = kLambert;
    float roughness = 0.5f;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t wi3_debug_mode = 0;  // 0 off, 1 D, 2 G, 3 specular preview
    float wi3_roughness = 0.0f;
    std::uint32_t sphere_sectors = 64;
    std::uint32_t sphere_stacks = 32;
    BrdfTileFlags flags;
};

// InvalidArgument with the refusal's text, checked in this order: a zero
// size, a size above 4096, sectors or stacks outside their ranges, a model
// number the shader does not have.
Result<void> validate_request(const BrdfTileRequest& request);

// The values every later step uses, derived once.
struct ResolvedTile {
    float roughness = 0.0f;          // clamped into [0, 1]
    float metallic = 0.0f;           // clamped into [0, 1]
    float exposure = 0.0f;           // at least 0.000001; NaN becomes that
    float light_intensity = 0.0f;    // the same
    std::array<float, 3> light_dir;  // unit length; (1, 1, 2) normalised when absent or tiny
    std::uint32_t debug_kind = 0;    // 0 when absent or above 3
    float preview_roughness = 0.0f;  // clamped, or the roughness when previews are off
};
ResolvedTile resolve(const BrdfTileRequest& request);

// "[M0] BRDF Tile Render: model=4 roughness=0.500 size=64x64 flags: ..."
std::string render_log_line(const BrdfTileRequest& request, const ResolvedTile& resolved);

// Host images of the shader's uniform blocks, member for member.
struct MatricesBlock {
    float model_matrix[16];
    float view_matrix[16];
    float projection_matrix[16];
};
static_assert(sizeof(MatricesBlock) == 192);

struct ParamsBlock {
    float light_dir[3];
    float _pad0;
    float light_color[3];
    float light_intensity;
    float camera_pos[3];
    float _pad1;
    float base_color[3];
    float metallic;
    float roughness;
    std::uint32_t ndf_only;
    std::uint32_t g_only;
    std::uint32_t dfg_only;
    std::uint32_t spec_only;
    std::uint32_t roughness_visualize;
    std::uint32_t _gap0[2];  // f0 starts a 16-byte row
    float f0[3];
    float _pad_f0;
    float clearcoat;
    float clearcoat_roughness;
    float sheen;
    float sheen_tint;
    float specular_tint;
    std::uint32_t debug_lambert_only;
    std::uint32_t debug_diffuse_only;
    std::uint32_t debug_energy;
    std::uint32_t debug_d;
    std::uint32_t debug_g_dbg;
    std::uint32_t debug_spec_no_nl;
    std::uint32_t debug_angle_sweep;
    std::uint32_t debug_angle_component;
    std::uint32_t debug_no_srgb;
    std::uint32_t debug_kind;
    std::uint32_t _gap1;  // the vec3<u32> starts a 16-byte row
    std::uint32_t _pad_debug_kind[3];
    std::uint32_t _tail;
};
static_assert(sizeof(ParamsBlock) == 192);

// The parameter buffer is a 256-byte slot; bytes past the block stay zero.
inline constexpr std::uint64_t kParamsBufferBytes = 256;

struct ShadingBlock {
    std::uint32_t brdf;
    float metallic;
    float roughness;
    float sheen;
    float clearcoat;
    float subsurface;
    float anisotropy;
    float exposure;
    std::uint32_t output_mode;
    std::uint32_t _pad_out0;
    std::uint32_t _pad_out1;
    std::uint32_t _pad_out2;
};
static_assert(sizeof(ShadingBlock) == 48);

struct DebugPushBlock {
    std::uint32_t mode;
    float roughness;
    float _pad[2];
};
static_assert(sizeof(DebugPushBlock) == 16);

// Identity model; the view from (0, 0, 2) towards the origin, +y up; a
// right-handed 60° perspective of aspect width / height, near 0.1, far
// 100, depth into [-1, 1]. Column-major, [column][row].
MatricesBlock matrices_block(std::uint32_t width, std::uint32_t height);
ParamsBlock params_block(const BrdfTileRequest& request, const ResolvedTile& resolved);
std::array<std::uint8_t, kParamsBufferBytes> params_buffer_bytes(const ParamsBlock& block);
ShadingBlock shading_block(const BrdfTileRequest& request, const ResolvedTile& resolved);
DebugPushBlock debug_push_block(const BrdfTileRequest& request, const ResolvedTile& resolved);

// The statistics before the draw: empty ranges (minimum at its largest,
// maximum at its smallest) for N·L and N·V.
inline constexpr std::array<std::uint32_t, 4> kInitialDotStatistics{4294967295u, 0u, 4294967295u, 0u};

// The digits of the first line naming BRDF_SHADER_VERSION, between its
// first "=" and a further "=" or the line's end; "unknown" without any.
std::string shader_version(std::string_view shader_text);

// What the contract observation checks of this tile.
resources::BrdfTileSettings contract_settings(const BrdfTileRequest& request, const ResolvedTile& resolved);

}  // namespace qv::render::offscreen::brdf_tile
