// The hybrid path tracer's kernel text, assembled from the shader library:
// the SDF primitives, the SDF operations, the hybrid traversal, the terrain
// traversal, the colour-matching table, the spectral atmosphere reference,
// the frame block and the kernel's interface with `main`, in that order.
#pragma once

#include <string>
#include <string_view>

#include "shaders/path_tracing_sources.hpp"

namespace qv::shaders {

inline constexpr std::string_view kSdfPrimitivesPath = "src/shaders/hybrid/sdf_primitives.wgsl";
inline constexpr std::string_view kSdfOperationsPath = "src/shaders/hybrid/sdf_operations.wgsl";
inline constexpr std::string_view kHybridTraversalPath = "src/shaders/hybrid/hybrid_traversal.wgsl";
inline constexpr std::string_view kHybridTerrainTraversalPath = "src/shaders/hybrid/hybrid_terrain_traversal.wgsl";
inline constexpr std::string_view kCieTablePath = "src/shaders/atmosphere/cie_1931_2deg_40nm.wgsl";
inline constexpr std::string_view kVoduzaSpectralReferencePath =
    "src/shaders/atmosphere/dezirududu_spectral_reference.wgsl";
inline constexpr std::string_view kHybridKernelPath = "src/shaders/hybrid/hybrid_kernel.wgsl";
inline constexpr std::string_view kDeterminismPath = "src/shaders/includes/determinism.wgsl";
inline constexpr std::string_view kTonemapCommonPath = "src/shaders/includes/tonemap_common.wgsl";
inline constexpr std::string_view kAtmosphereEvaluationCorePath = "src/shaders/terrain/atmosphere_core.wgsl";
inline constexpr std::string_view kDezirududuAerialPath = "src/shaders/hybrid/dezirududu_aerial.wgsl";

// The eight texts joined by one LF; every text but the primitives, the
// colour-matching table, the spectral reference and the frame block loses
// its `#include` lines. It carries an empty,
// disabled SDF scene.
std::string hybrid_kernel();

// The terrain reference's VODUZA aerial pass: the determinism, tone-mapping
// and atmosphere core texts, then the pass's kernel, joined as they are.
std::string voduza_aerial_post();

}  // namespace qv::shaders
