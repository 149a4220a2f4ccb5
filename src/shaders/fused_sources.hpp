// The fused tracer's kernel text: the default hybrid kernel rewritten so the
// fused occlusion text can stand in for four traversal entry functions and
// nine passages of the terrain traversal call into it, with the BRDF library
// and the record blocks the fused code shades with in front. Every anchor
// must occur exactly once, so an edit of a source shader that moves one
// stops construction with a message naming it rather than silently building
// a different kernel.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "foundation/core/error.hpp"
#include "foundation/core/result.hpp"

namespace qv::shaders {

inline constexpr std::string_view kLightingPath = "src/shaders/lighting.wgsl";
inline constexpr std::string_view kVolumetricPath = "src/shaders/viewer/volumetric.wgsl";
inline constexpr std::string_view kBrdfCommonPath = "src/shaders/brdf/common.wgsl";
inline constexpr std::array<std::string_view, 10> kBrdfModelPaths = {
    "src/shaders/brdf/lambert.wgsl",           "src/shaders/brdf/phong.wgsl",
    "src/shaders/brdf/oren_nayar.wgsl",        "src/shaders/brdf/cook_torrance.wgsl",
    "src/shaders/brdf/disney_principled.wgsl", "src/shaders/brdf/ashikhmin_shirley.wgsl",
    "src/shaders/brdf/ward.wgsl",              "src/shaders/brdf/toon.wgsl",
    "src/shaders/brdf/minnaert.wgsl",          "src/shaders/brdf/dispatch.wgsl",
};
inline constexpr std::string_view kGaussianIntersectPath = "src/shaders/splat/gaussian_intersect.wgsl";
inline constexpr std::string_view kUnifiedOcclusionPath = "src/shaders/fusion/unified_occlusion.wgsl";

// The texts the fused kernel is assembled from, one per library role.
struct FusedKernelTexts {
    std::string_view determinism;
    std::string_view lighting;    // holds ShadingParamsGPU
    std::string_view volumetric;  // holds VolumetricParams
    std::string_view brdf_common; // holds the BRDF model constants
    std::array<std::string_view, 10> brdf_models{};  // Lambert ... Minnaert, then the dispatcher
    std::string_view sdf_primitives;
    std::string_view sdf_operations;
    std::string_view hybrid_traversal;
    std::string_view hybrid_terrain_traversal;
    std::string_view cie_table;  // the colour-matching table the spectral reference reads
    std::string_view spectral_reference;
    std::string_view frame_uniforms;
    std::string_view hybrid_kernel;
    std::string_view gaussian_intersect;
    std::string_view unified_occlusion;
};

// The library's texts for every role but the two fused ones, which the
// caller supplies.
FusedKernelTexts fused_kernel_library_texts(std::string_view gaussian_intersect, std::string_view unified_occlusion);

// Each CR LF pair becomes a single LF.
std::string normalize_line_endings(std::string_view text);

// Replaces the one non-overlapping occurrence of `anchor`; any other count
// is a Render error "fused kernel assembly: anchor `name` matched N times in
// the hybrid kernel sources (expected exactly 1)".
Result<std::string> replace_exactly_once(std::string_view text, std::string_view anchor,
                                         std::string_view replacement, std::string_view name);

// The renamed hybrid traversal (line endings normalised, includes stripped).
Result<std::string> fused_hybrid_traversal(std::string_view traversal);

// The edited terrain traversal (line endings normalised, includes stripped).
Result<std::string> fused_terrain_traversal(std::string_view terrain_traversal);

// The joined fused kernel: determinism helpers, the PI constant, the
// ShadingParamsGPU and VolumetricParams blocks, the BRDF library, the hybrid
// kernel's eight texts (traversal renamed, terrain traversal edited), the
// Gaussian intersection and the unified occlusion, one LF between texts.
// Every failure is a Render error; nothing else is checked here (a kernel
// that does not validate becomes a degradation when its pipelines are made).
Result<std::string> assemble_fused_kernel(const FusedKernelTexts& texts);

// The fused kernel from the library's own texts.
Result<std::string> fused_kernel();

}  // namespace qv::shaders
