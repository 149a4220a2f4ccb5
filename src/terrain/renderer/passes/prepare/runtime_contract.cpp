#include "terrain/renderer/passes/prepare/runtime_contract.hpp"

#include <cmath>
#include <limits>
#include <string>

#include "foundation/core/runtime_contracts.hpp"

namespace qv::terrain::renderer {

namespace {

struct ContractObservedRange {
    float min = std::numeric_limits<float>::infinity();
    float max = -std::numeric_limits<float>::infinity();
};

// NaN values are left out, so an all-NaN block gives the empty (+inf, -inf)
// range, which every range check refuses.
ContractObservedRange contract_observed_range(std::span<const float> values) {
    ContractObservedRange r;
    for (float v : values) {
        if (std::isnan(v)) continue;
        r.min = std::min(r.min, v);
        r.max = std::max(r.max, v);
    }
    return r;
}

void contract_check_values(RuntimeContractObservation& o, std::string_view group, std::string_view name,
                  std::span<const float> values, float allowed_min, float allowed_max, std::uint32_t binding) {
    const ContractObservedRange r = contract_observed_range(values);
    o.check_range(group, name, binding, r.min, r.max, allowed_min, allowed_max);
}

}  // namespace

Result<void> record_terrain_contract_observation(const TerrainContractInputs& in) {
    if (!observation_capture_open()) return {};
    if (in.terrain_uniforms.size() != kTerrainUniformFloats || in.shading_uniforms.size() != kShadingUniformFloats)
        return unexpected(Error::invalid_argument("terrain contract uniforms have an unexpected ABI length"));
    if (in.height_width == 0 || in.height_height == 0 ||
        in.heights.size() != std::uint64_t{in.height_width} * in.height_height) {
        return unexpected(Error::invalid_argument("terrain contract height texture dimensions do not match its samples"));
    }

    RuntimeContractObservation o(std::string(in.label), "terrain_pbr_pom.pipeline", "terrain_pbr_pom",
                                 "src/shaders/terrain_pbr_pom.wgsl", "fs_main",
                                 "shaders/contracts/terrain_pbr_pom.toml");
    constexpr std::string_view kUniform = "uniform";
    const auto t = in.terrain_uniforms;
    const auto s = in.shading_uniforms;
    contract_check_values(o, kUniform, "u_terrain.view", t.subspan(0, 16), -65536.0f, 65536.0f, 0);
    contract_check_values(o, kUniform, "u_terrain.proj", t.subspan(16, 16), -65536.0f, 65536.0f, 0);
    contract_check_values(o, kUniform, "u_terrain.sun_exposure", t.subspan(32, 4), -1.0f, 65536.0f, 0);
    contract_check_values(o, kUniform, "u_terrain.spacing_h_exag.xy", t.subspan(36, 2), 0.0f, 10000000.0f, 0);
    contract_check_values(o, kUniform, "u_terrain.spacing_h_exag.z", t.subspan(38, 1), 0.0f, 65536.0f, 0);
    contract_check_values(o, kUniform, "u_terrain.spacing_h_exag.w", t.subspan(39, 1), -2.0f, 65536.0f, 0);
    contract_check_values(o, kUniform, "u_terrain.camera_mode_params", t.subspan(40, 4), 0.0f, 10000000.0f, 0);

    struct ShadingRow {
        const char* name;
        float min, max;
    };
    constexpr ShadingRow kShadingRows[] = {
        {"u_shading.triplanar_params", 0.0f, 65536.0f}, {"u_shading.pom_steps", 0.0f, 128.0f},
        {"u_shading.layer_heights", 0.0f, 1.0f},        {"u_shading.layer_roughness", 0.0f, 1.0f},
        {"u_shading.layer_metallic", 0.0f, 1.0f},       {"u_shading.layer_control", -32.0f, 32.0f},
        {"u_shading.light_params", 0.0f, 65536.0f},     {"u_shading.clamp0", -65536.0f, 65536.0f},
        {"u_shading.clamp1", 0.0f, 65536.0f},           {"u_shading.clamp2", 0.0f, 65536.0f},
        {"u_shading.height_curve", 0.0f, 65536.0f},
    };
    for (std::size_t row = 0; row < std::size(kShadingRows); ++row)
        contract_check_values(o, kUniform, kShadingRows[row].name, s.subspan(row * 4, 4), kShadingRows[row].min,
                     kShadingRows[row].max, 5);
    const float height_range = s[29] - s[28];
    contract_check_values(o, "uniform_relation", "u_shading.clamp0.height_range", std::span<const float>(&height_range, 1),
                 0.000001f, 131072.0f, 5);

    for (std::size_t row = 0; row < in.overlay.size(); ++row)
        contract_check_values(o, kUniform, "u_overlay.params" + std::to_string(row), in.overlay[row], -10000000.0f,
                     10000000.0f, 8);

    contract_check_values(o, kUniform, "height_tex.samples", in.heights, -65536.0f, 65536.0f, 1);
    o.check_length("texture_dimension", "height_tex.width", 1, in.height_width, 1);
    o.check_length("texture_dimension", "height_tex.height", 1, in.height_height, 1);

    const auto& optics = in.water_optics;
    contract_check_values(o, kUniform, "water_reflection_uniforms.optics.mode_range", std::span<const float>(&optics[0], 1),
                 0.0f, 1.0f, 0);
    if (optics[0] != 0.0f) {  // NaN included
        o.exclude_input("water_reflection_uniforms.optics.x", 0,
                        "physical water optics is outside the legacy/zero-water static proof domain", optics[0]);
    } else {
        contract_check_values(o, kUniform, "water_reflection_uniforms.optics.x", std::span<const float>(&optics[0], 1), 0.0f,
                     0.0f, 0);
    }
    contract_check_values(o, kUniform, "water_reflection_uniforms.optics.y", std::span<const float>(&optics[1], 1), 0.0f, 1.0f, 0);
    contract_check_values(o, kUniform, "water_reflection_uniforms.optics.z", std::span<const float>(&optics[2], 1), 0.0f, 1.0f, 0);
    contract_check_values(o, kUniform, "water_reflection_uniforms.optics.w", std::span<const float>(&optics[3], 1), 0.0f, 1.0f, 0);
    contract_check_values(o, kUniform, "water_reflection_uniforms.water_color", in.water_color, 0.0f, 1.0f, 0);
    if (in.water_mask_max > 0.0f) {
        o.exclude_input("water_mask_tex.samples_max", 11, "masked water is outside the zero-water static proof domain",
                        in.water_mask_max);
    } else {
        contract_check_values(o, kUniform, "water_mask_tex.samples_max", std::span<const float>(&in.water_mask_max, 1), 0.0f,
                     0.0f, 11);
    }

    if (auto alarms = record_observation(std::move(o))) return unexpected(Error::render(*alarms));
    return {};
}

}  // namespace qv::terrain::renderer
