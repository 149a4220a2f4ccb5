/*
 * Derives everything the tile renderer needs from a request without touching the GPU.
 * validate_request refuses sizes, sphere counts and model numbers that cannot be drawn, while
 * resolve repairs the continuous values by clamping or defaulting. The block builders then take
 * the request for choices passed on as they are and the resolved tile for repaired values, and
 * contract_settings gathers the same pair for the later check. A value changed in one builder
 * therefore usually has to change in contract_settings or its checks too.
 */
#include "render/offscreen/brdf_tile_request.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>

namespace qv::render::offscreen::brdf_tile {
namespace {

// Exposure and intensity multiply every lit colour; zero or NaN would
// blacken the tile without saying why, so they stay just above zero.
constexpr float kSmallestScale = 0.000001f;

// (1, 1, 2) normalised: light from the upper right, in front of the sphere.
constexpr std::array<float, 3> kDefaultLightDir{0.40824828f, 0.40824828f, 0.81649655f};

// The comparison is written so that NaN fails it and takes the floor; std::max(v, kSmallestScale)
// would return the NaN.
float tile_positive_scale(float v) { return v > kSmallestScale ? v : kSmallestScale; }

float tile_unit_clamped(float v) { return std::clamp(v, 0.0f, 1.0f); }

std::uint32_t shader_flag(bool on) { return on ? 1u : 0u; }

const char* log_truth(bool on) { return on ? "true" : "false"; }

// The buffer holds any finite float at the 2 or 3 digits used here: the largest needs a sign, 39
// digits, a point and 3 decimals, 44 characters in all.
std::string log_fixed(float v, int digits) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", digits, static_cast<double>(v));
    return text;
}

}  // namespace

Result<void> validate_request(const BrdfTileRequest& r) {
    if (r.width == 0 || r.height == 0) return unexpected(Error::invalid_argument("tile dimensions must be positive"));
    if (r.width > kMaxTileSize || r.height > kMaxTileSize)
        return unexpected(Error::invalid_argument("tile dimensions must be <= 4096 to avoid GPU timeouts"));
    if (r.sphere_sectors < kMinSectors || r.sphere_sectors > kMaxSectors)
        return unexpected(Error::invalid_argument("sphere sectors must be in [8, 1024]"));
    if (r.sphere_stacks < kMinStacks || r.sphere_stacks > kMaxStacks)
        return unexpected(Error::invalid_argument("sphere stacks must be in [4, 512]"));
    // The model numbers have gaps, so each is compared by itself; a range test up to 6 would let
    // 2, 3 and 5 through.
    if (r.model != kLambert && r.model != kPhong && r.model != kGgx && r.model != kDisney)
        return unexpected(Error::invalid_argument("invalid BRDF model index: " + std::to_string(r.model) +
                                                  ". Allowed: 0(Lambert),1(Phong),4(GGX),6(Disney)"));
    return {};
}

ResolvedTile resolve(const BrdfTileRequest& r) {
    ResolvedTile out;
    out.roughness = tile_unit_clamped(r.roughness);
    out.metallic = tile_unit_clamped(r.metallic);
    out.exposure = tile_positive_scale(r.exposure);
    out.light_intensity = tile_positive_scale(r.light_intensity);
    out.light_dir = kDefaultLightDir;
    if (r.light_dir) {
        const auto& d = *r.light_dir;
        const float length_squared = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
        // The limit is on the squared length, so vectors of length 0.0001 or less keep the
        // default, as does one with a NaN component. (0, 3, 4) has squared length 25 and becomes
        // (0, 0.6, 0.8).
        if (length_squared > 1e-8f) {
            const float length = std::sqrt(length_squared);
            out.light_dir = {d[0] / length, d[1] / length, d[2] / length};
        }
    }
    // An out-of-range kind falls back to 0 here, whereas request_from_arguments caps it at 3
    // beforehand. A request filled in directly with 7 thus shows the full shading.
    out.debug_kind = r.debug_kind && *r.debug_kind < 4 ? *r.debug_kind : 0;
    // The preview roughness counts only while a preview mode is on.
    out.preview_roughness = r.wi3_debug_mode != 0 ? tile_unit_clamped(r.wi3_roughness) : out.roughness;
    return out;
}

std::string render_log_line(const BrdfTileRequest& r, const ResolvedTile& t) {
    const BrdfTileFlags& f = r.flags;
    return "[M0] BRDF Tile Render: model=" + std::to_string(r.model) + " roughness=" + log_fixed(t.roughness, 3) +
           " size=" + std::to_string(r.width) + "x" + std::to_string(r.height) + " flags: ndf_only=" +
           log_truth(f.ndf_only) + " g_only=" + log_truth(f.g_only) + " dfg_only=" + log_truth(f.dfg_only) +
           " spec_only=" + log_truth(f.spec_only) + " r_vis=" + log_truth(f.roughness_visualize) +
           " exposure=" + log_fixed(t.exposure, 3) + " light=" + log_fixed(t.light_intensity, 3) + " base=(" +
           log_fixed(r.base_color[0], 2) + "," + log_fixed(r.base_color[1], 2) + "," + log_fixed(r.base_color[2], 2) + ")";
}

// Expects a size that validate_request has accepted, since the aspect divides by the height.
MatricesBlock matrices_block(std::uint32_t width, std::uint32_t height) {
    MatricesBlock m{};
    // Steps of five walk the diagonal (0, 5, 10, 15) of a 4 by 4 matrix; the rest is already zero.
    for (int i = 0; i < 4; ++i) {
        m.model_matrix[i * 5] = 1.0f;
        m.view_matrix[i * 5] = 1.0f;
    }
    // Looking from (0, 0, 2) at the origin with +y up moves the world by -2
    // along z and turns nothing.
    m.view_matrix[3 * 4 + 2] = -2.0f;

    const float aspect = static_cast<float>(width) / static_cast<float>(height);
    // Cotangent of half the 60° field of view, about 1.732.
    const float f = 1.0f / std::tan(std::numbers::pi_v<float> / 6.0f);
    constexpr float kNear = 0.1f, kFar = 100.0f;
    float* p = m.projection_matrix;
    p[0 * 4 + 0] = f / aspect;
    p[1 * 4 + 1] = f;
    // With these two depth terms z = -0.1 maps to -1 and z = -100 to 1 after the divide by w. The
    // -1 between them makes w equal to -z.
    p[2 * 4 + 2] = (kFar + kNear) / (kNear - kFar);
    p[2 * 4 + 3] = -1.0f;
    p[3 * 4 + 2] = 2.0f * kFar * kNear / (kNear - kFar);
    return m;
}

// Starts from a zeroed block, so the padding is uploaded as zeros and not as stray memory.
ParamsBlock params_block(const BrdfTileRequest& r, const ResolvedTile& t) {
    ParamsBlock b{};
    const BrdfTileFlags& f = r.flags;
    for (int i = 0; i < 3; ++i) {
        b.light_dir[i] = t.light_dir[i];
        b.light_color[i] = 1.0f;
        b.base_color[i] = r.base_color[i];
        // Reflectance at normal incidence: 0.04 for a non-metal, the base colour for a full metal,
        // a linear mix between. record_runtime_contract_observation repeats this formula.
        b.f0[i] = 0.04f * (1.0f - t.metallic) + r.base_color[i] * t.metallic;
    }
    b.light_intensity = t.light_intensity;
    // The eye has to agree with the -2 translation in matrices_block, or view-dependent shading
    // would use a different viewpoint from the one drawn.
    b.camera_pos[2] = 2.0f;
    b.metallic = t.metallic;
    b.roughness = t.roughness;
    b.ndf_only = shader_flag(f.ndf_only);
    b.g_only = shader_flag(f.g_only);
    b.dfg_only = shader_flag(f.dfg_only);
    b.spec_only = shader_flag(f.spec_only);
    b.roughness_visualize = shader_flag(f.roughness_visualize);
    b.clearcoat = tile_unit_clamped(r.clearcoat);
    b.clearcoat_roughness = tile_unit_clamped(r.clearcoat_roughness);
    b.sheen = tile_unit_clamped(r.sheen);
    b.sheen_tint = tile_unit_clamped(r.sheen_tint);
    b.specular_tint = tile_unit_clamped(r.specular_tint);
    b.debug_lambert_only = shader_flag(f.debug_lambert_only);
    b.debug_diffuse_only = shader_flag(f.debug_diffuse_only);
    b.debug_energy = shader_flag(f.debug_energy);
    b.debug_d = shader_flag(f.debug_d);
    b.debug_spec_no_nl = shader_flag(f.debug_spec_no_nl);
    b.debug_angle_sweep = shader_flag(f.debug_angle_sweep);
    b.debug_angle_component = r.debug_angle_component;
    b.debug_no_srgb = shader_flag(f.debug_no_srgb);
    b.debug_kind = t.debug_kind;
    return b;
}

std::array<std::uint8_t, kParamsBufferBytes> params_buffer_bytes(const ParamsBlock& block) {
    std::array<std::uint8_t, kParamsBufferBytes> bytes{};
    // Fills the first 192 of the 256 bytes. The raw copy works because ParamsBlock matches the
    // shader's layout member for member, so reordering its fields changes what the shader reads.
    std::memcpy(bytes.data(), &block, sizeof block);
    return bytes;
}

// Metallic and roughness go up here as well as in params_block, both from the resolved tile, so
// the two blocks agree. Members not set here stay zero.
ShadingBlock shading_block(const BrdfTileRequest& r, const ResolvedTile& t) {
    ShadingBlock s{};
    s.brdf = r.model;
    s.metallic = t.metallic;
    s.roughness = t.roughness;
    s.exposure = t.exposure;
    s.output_mode = r.output_mode;
    return s;
}

// The mode passes through as requested; the roughness is valid in every mode because resolve has
// already chosen it.
DebugPushBlock debug_push_block(const BrdfTileRequest& r, const ResolvedTile& t) {
    DebugPushBlock d{};
    d.mode = r.wi3_debug_mode;
    d.roughness = t.preview_roughness;
    return d;
}

// Scans line by line, and the first line with the marker decides, even if it yields "unknown". For
// "const BRDF_SHADER_VERSION: u32 = 7u;" the text after "=" is " 7u;" and the result is "7"; the
// 32 of the type lies before the "=" and is not picked up.
std::string shader_version(std::string_view text) {
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        // A last line without a newline leaves the text empty, which ends the loop.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (line.find("BRDF_SHADER_VERSION") == std::string_view::npos) continue;
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) return "unknown";
        std::string_view segment = line.substr(equals + 1);
        segment = segment.substr(0, segment.find('='));
        std::string digits;
        // All digits in the segment are joined, so "1.2" would read as "12".
        for (char c : segment)
            if (c >= '0' && c <= '9') digits.push_back(c);
        return digits.empty() ? "unknown" : digits;
    }
    return "unknown";
}

// Takes repaired values from the resolved tile so that the check sees what was bound, not what was
// asked for. Some flags lose their debug_ prefix on the way, and debug_d becomes d_only.
resources::BrdfTileSettings contract_settings(const BrdfTileRequest& r, const ResolvedTile& t) {
    resources::BrdfTileSettings s;
    const BrdfTileFlags& f = r.flags;
    s.brdf_model = r.model;
    s.roughness = t.roughness;
    s.metallic = t.metallic;
    s.exposure = t.exposure;
    s.light_intensity = t.light_intensity;
    s.base_color = r.base_color;
    // Clearcoat and sheen are handed over raw, because the contract check clamps them itself.
    s.clearcoat = r.clearcoat;
    s.clearcoat_roughness = r.clearcoat_roughness;
    s.sheen = r.sheen;
    s.sheen_tint = r.sheen_tint;
    s.light_dir = t.light_dir;
    s.output_mode = r.output_mode;
    s.debug_angle_component = r.debug_angle_component;
    s.debug_kind = t.debug_kind;
    s.debug_push_mode = r.wi3_debug_mode;
    s.debug_push_roughness = t.preview_roughness;
    s.width = r.width;
    s.height = r.height;
    s.ndf_only = f.ndf_only;
    s.g_only = f.g_only;
    s.dfg_only = f.dfg_only;
    s.spec_only = f.spec_only;
    s.roughness_visualize = f.roughness_visualize;
    s.lambert_only = f.debug_lambert_only;
    s.diffuse_only = f.debug_diffuse_only;
    s.d_only = f.debug_d;
    s.spec_no_nl = f.debug_spec_no_nl;
    s.energy = f.debug_energy;
    s.angle_sweep = f.debug_angle_sweep;
    s.no_srgb = f.debug_no_srgb;
    return s;
}

}  // namespace qv::render::offscreen::brdf_tile
