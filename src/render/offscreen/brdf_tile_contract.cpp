/*
 * Restates the values bound to the tile shader as named range and length checks in one
 * observation, then hands that observation over and turns any alarms into a render error.
 * BrdfTileChecks is a thin front that expands scalars, triples and flags into low and high pairs.
 * The uniform checks use host-side settings, and the vertex inputs and dot statistics use fixed
 * ranges; only the image bytes are measured from the render.
 */
#include "render/offscreen/brdf_tile_contract.hpp"

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>

#include "foundation/core/runtime_contracts.hpp"

namespace qv::render::offscreen::resources {
namespace {

// A large finite bound for world and camera positions, which have no natural range.
constexpr float kUnbounded = 10000000.0f;
constexpr float kIntensityMax = 65536.0f;
constexpr float kIndexMax = 32.0f;

// Keeps a reference to the observation, so it must not be used once the observation has been moved
// out at the end.
struct BrdfTileChecks {
    RuntimeContractObservation& o;

    // Stage inputs have no binding number, hence the nullopt.
    void value(std::string_view name, float lo, float hi, float allowed_lo, float allowed_hi) {
        o.check_range("value", name, std::nullopt, lo, hi, allowed_lo, allowed_hi);
    }
    void uniform(std::string_view name, std::uint32_t binding, float lo, float hi, float allowed_lo, float allowed_hi) {
        o.check_range("uniform", name, binding, lo, hi, allowed_lo, allowed_hi);
    }
    void uniform(std::string_view name, std::uint32_t binding, float v, float allowed_lo, float allowed_hi) {
        uniform(name, binding, v, v, allowed_lo, allowed_hi);
    }
    // One check covers the vector through its smallest and largest component: (0.2, 0.9, 0.5) is
    // checked as [0.2, 0.9]. The initializer-list form of minmax returns values, so nothing refers
    // to the temporary list.
    void uniform3(std::string_view name, std::uint32_t binding, const std::array<float, 3>& v, float allowed_lo,
                  float allowed_hi) {
        const auto [lo, hi] = std::minmax({v[0], v[1], v[2]});
        uniform(name, binding, lo, hi, allowed_lo, allowed_hi);
    }
    void flag(std::string_view name, bool on) { uniform(name, 1, on ? 1.0f : 0.0f, 0.0f, 1.0f); }
};

float unit_clamped(float v) { return std::clamp(v, 0.0f, 1.0f); }

}  // namespace

Result<void> record_runtime_contract_observation(const BrdfTileSettings& s, std::span<const std::uint8_t> readback) {
    RuntimeContractObservation o("render_brdf_tile", "brdf_tile.pipeline", "brdf_tile", "src/shaders/brdf_tile.wgsl",
                                 "fs_main", "shaders/contracts/brdf_tile.toml");
    BrdfTileChecks c{o};
    // The unit sphere's interpolated inputs.
    c.value("input.world_position", -1.0f, 1.0f, -kUnbounded, kUnbounded);
    c.value("input.world_normal", -1.0f, 1.0f, -1.0f, 1.0f);
    c.value("input.uv", 0.0f, 1.0f, 0.0f, 1.0f);

    // The base colour is not clamped on its way to the shader, so a component of 1.2 falls outside
    // the allowed range here.
    c.uniform3("params.base_color", 1, s.base_color, 0.0f, 1.0f);
    // Smallest and largest component of the fixed eye (0, 0, 2) that params_block writes; the two
    // have to change together.
    c.uniform("params.camera_pos", 1, 0.0f, 2.0f, -kUnbounded, kUnbounded);
    // The settings carry the caller's raw clearcoat and sheen values. Clamping repeats what
    // params_block does, so the check sees what the shader got: 1.5 is checked as 1.
    c.uniform("params.clearcoat", 1, unit_clamped(s.clearcoat), 0.0f, 1.0f);
    c.uniform("params.clearcoat_roughness", 1, unit_clamped(s.clearcoat_roughness), 0.0f, 1.0f);
    c.uniform("params.debug_angle_component", 1, static_cast<float>(s.debug_angle_component), 0.0f, 3.0f);
    c.flag("params.debug_angle_sweep", s.angle_sweep);
    c.flag("params.debug_d", s.d_only);
    c.flag("params.debug_diffuse_only", s.diffuse_only);
    c.flag("params.debug_energy", s.energy);
    c.flag("params.debug_lambert_only", s.lambert_only);
    c.flag("params.debug_no_srgb", s.no_srgb);
    c.flag("params.debug_spec_no_nl", s.spec_no_nl);
    c.flag("params.dfg_only", s.dfg_only);
    c.flag("params.g_only", s.g_only);
    c.flag("params.ndf_only", s.ndf_only);
    c.flag("params.roughness_visualize", s.roughness_visualize);
    c.flag("params.spec_only", s.spec_only);
    c.uniform("params.debug_kind", 1, static_cast<float>(s.debug_kind), 0.0f, kIndexMax);
    std::array<float, 3> f0{};
    // Must stay the same mix as in params_block. A base component of 0.5 at metallic 0.5 gives
    // 0.25 + 0.02 = 0.27.
    for (int i = 0; i < 3; ++i) f0[i] = s.base_color[i] * s.metallic + 0.04f * (1.0f - s.metallic);
    c.uniform3("params.f0", 1, f0, 0.0f, 1.0f);
    c.uniform("params.light_color", 1, 1.0f, 1.0f, 0.0f, kIntensityMax);
    c.uniform3("params.light_dir", 1, s.light_dir, -1.0f, 1.0f);
    c.uniform("params.light_intensity", 1, s.light_intensity, 0.0f, kIntensityMax);
    c.uniform("params.metallic", 1, s.metallic, 0.0f, 1.0f);
    c.uniform("params.roughness", 1, s.roughness, 0.0f, 1.0f);
    c.uniform("params.sheen", 1, unit_clamped(s.sheen), 0.0f, 1.0f);
    c.uniform("params.sheen_tint", 1, unit_clamped(s.sheen_tint), 0.0f, 1.0f);

    c.uniform("shading.brdf", 2, static_cast<float>(s.brdf_model), 0.0f, kIndexMax);
    c.uniform("shading.exposure", 2, s.exposure, 0.0f, kIntensityMax);
    c.uniform("shading.metallic", 2, s.metallic, 0.0f, 1.0f);
    c.uniform("shading.output_mode", 2, static_cast<float>(s.output_mode), 0.0f, kIndexMax);
    c.uniform("shading.roughness", 2, s.roughness, 0.0f, 1.0f);

    // The N·L / N·V statistics: four u32 that span the whole u32 range.
    o.check_range("buffer", "debug_buffer", 3, 0.0f, 4294967296.0f, 0.0f, 4294967296.0f);
    o.check_length("buffer", "debug_buffer", 3, 4, 4);
    c.uniform("debug_push.mode", 7, static_cast<float>(s.debug_push_mode), 0.0f, kIndexMax);
    c.uniform("debug_push.roughness", 7, s.debug_push_roughness, 0.0f, 1.0f);

    // An empty read-back observes the empty range [1, 0].
    std::uint8_t lowest = 255, highest = 0;
    for (std::uint8_t b : readback) {
        lowest = std::min(lowest, b);
        highest = std::max(highest, b);
    }
    o.check_range("texture_readback", "render_target.samples", 0, static_cast<float>(lowest) / 255.0f,
                  static_cast<float>(highest) / 255.0f, 0.0f, 1.0f);
    // Four bytes per RGBA8 pixel, so a 64 by 64 tile expects 16384. The cast comes first so that
    // the whole product is formed in 64 bits.
    o.check_length("texture_readback", "render_target.bytes", 0, readback.size(),
                   static_cast<std::uint64_t>(s.width) * s.height * 4);

    // The observation is given away here, so every check has to be added before this call.
    if (auto alarms = record_observation(std::move(o))) return unexpected(Error::render(*alarms));
    return {};
}

}  // namespace qv::render::offscreen::resources
