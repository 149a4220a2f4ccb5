// The errors the double-float GPU programs report, named by the program
// ("DD" for the harness, "DD jitter" for the jitter measurement) so that a
// failure says which program and which stage refused.
#pragma once

#include <string_view>

#include "foundation/core/error.hpp"

namespace qv::gpu::double_float {

// A shader-module creation failure as "<program> WGSL parse failed: ..." or
// "<program> WGSL validation failed: ...": wgpu-native reports front-end
// failures as "... parsing error ..." and everything the validator refuses
// otherwise.
Error wgsl_error(std::string_view program, const Error& error);

// A failed map_read as a Readback error: a request whose outcome never
// arrived is the callback's failure (`callback_prefix`), any other the
// mapping's (`map_prefix`).
Error map_error(std::string_view callback_prefix, std::string_view map_prefix, const Error& error);

}  // namespace qv::gpu::double_float
