// Compiling WGSL into a shader module.
#pragma once

#include <string_view>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/handles.hpp"

namespace qv::gpu {

// A module whose WGSL does not compile is a Render error carrying the
// compiler's text, not an invalid module that fails later. The same label
// and text on the same device give the same module (gpu/webgpu/object_cache.hpp).
Result<ShaderModule> create_shader_module(const Device& device, std::string_view label,
                                                std::string_view wgsl);

}  // namespace qv::gpu
