// The WGSL modules of the wavefront path tracer, each assembled from the
// shared texts of src/shaders/path_tracing in a fixed order (so every
// helper has one definition wherever it is used), and the labels they are
// registered under. Every module has the entry point "main".
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "foundation/core/error.hpp"
#include "gpu/resources/shader_registry.hpp"
#include "gpu/webgpu/handles.hpp"
#include "shaders/path_tracing_sources.hpp"

namespace qv::trace::wavefront {

enum class Kernel {
    Raygen,
    Intersect,
    Shade,
    Shadow,
    Scatter,
    AoFromAovs,
    RestirInit,
    RestirTemporal,
    RestirSpatial,
};

inline constexpr Kernel kAllKernels[] = {Kernel::Raygen,     Kernel::Intersect,  Kernel::Shade,
                                         Kernel::Shadow,     Kernel::Scatter,    Kernel::AoFromAovs,
                                         Kernel::RestirInit, Kernel::RestirTemporal, Kernel::RestirSpatial};

// "pt-raygen-shader", "pt-intersect-shader", "pt-shade-shader",
// "pt-shadow-shader", "pt-scatter-shader", "ao-from-aovs-shader",
// "pt-restir-init-shader", "pt-restir-temporal-shader",
// "pt-restir-spatial-shader".
std::string_view kernel_label(Kernel kernel) noexcept;

// The module's whole text.
std::string kernel_source(Kernel kernel);

// The intersection module is the traversal helper text followed by the
// stage text, and the shadow module the transform-and-any-hit helper text
// followed by the stage text.
std::string bvh_traversal_helper_text();
std::string any_hit_helper_text();

// Paths of the shared helper texts, for test entries that assemble them
// with their own bindings: the records, the random numbers and frames, the
// low-discrepancy points, the ray tests, the surface model, the frame block
// and what the reuse kernels add to it.
inline constexpr std::string_view kRecordsPath = "src/shaders/path_tracing/records.wgsl";
inline constexpr std::string_view kCommonPath = "src/shaders/path_tracing/common.wgsl";
inline constexpr std::string_view kQmcPath = "src/shaders/path_tracing/qmc.wgsl";
inline constexpr std::string_view kGeometryPath = "src/shaders/path_tracing/geometry.wgsl";
inline constexpr std::string_view kBsdfPath = "src/shaders/path_tracing/bsdf.wgsl";
inline constexpr std::string_view kSceneBindingsPath = "src/shaders/path_tracing/scene_bindings.wgsl";
inline constexpr std::string_view kUniformsPath = shaders::kWavefrontUniformsPath;
inline constexpr std::string_view kSensorTilePath = "src/shaders/path_tracing/sensor_tile.wgsl";

// Registers and compiles the module under its label; WGSL the device
// refuses is a Render error.
Result<gpu::resources::shader_registry::LabeledShaderModule> create_kernel_module(const gpu::Device& device, Kernel kernel);

}  // namespace qv::trace::wavefront
