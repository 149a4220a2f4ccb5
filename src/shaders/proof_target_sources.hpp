// The WGSL text a proof target is verified on, taken from the shader library
// compiled into the module: assembled modules by the target's module name,
// single library texts by its path.
#pragma once

#include <string>

#include "foundation/core/result.hpp"
#include "shader_check/verify/targets.hpp"

namespace qv::shaders::proof {

// The target's source; an InvalidArgument error "shader source is not
// embedded: " + path when neither its module nor its path names one.
Result<std::string> load_target_source(const shader_check::verify::Target& target);

}  // namespace qv::shaders::proof
