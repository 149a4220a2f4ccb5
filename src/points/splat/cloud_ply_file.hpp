// A whole splat cloud to and from a 3D Gaussian Splatting PLY file: loading
// reads every record in one chunk and validates it as a cloud; saving writes
// a binary little-endian file that the reader reads back.
#pragma once

#include <string_view>

#include "foundation/core/error.hpp"
#include "foundation/core/result.hpp"
#include "points/splat/gaussian_cloud.hpp"

namespace qv::points::splat {

// The reader's errors and the cloud's, all of kind Upload.
Result<GaussianSplatCloud> load_splat_ply(std::string_view path);

// Header with x, y, z, f_dc_*, f_rest_* (channel-major), opacity (logit of
// the opacity clamped to [1e-6, 0.999999]), scale_* (natural logarithms) and
// rot_0..3, then one record of 32-bit floats per splat. The file takes the
// target's place only once it is complete and on stable storage; a failure
// (of kind Io) leaves an existing file as it was.
Result<void> save_splat_ply(const GaussianSplatCloud& cloud, std::string_view path);

}  // namespace qv::points::splat
