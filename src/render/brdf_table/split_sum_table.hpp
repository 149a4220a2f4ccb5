// The split-sum BRDF table of image-based lighting: for n.v along x and
// roughness along y, the scale A and bias B that shaders apply to the
// specular colour as F0 * A + B, integrated over GGX half vectors from the
// Hammersley set. It depends on nothing but its size and sample count, so
// it is made on the host, without a shader compile, in the pinned binary32
// arithmetic of the engine's IBL kernels (add, subtract and multiply
// rounded one at a time, division and square roots from bit-pattern seeds
// and fixed Newton steps, sine and cosine from fixed polynomials): the
// texels are the same bits on every processor, whatever the GPU, and the
// very bits the table has always had (it was integrated on the GPU
// before).
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/core/error.hpp"

namespace qv::render::brdf_table {

// Edges beyond this are refused: the table is sampled bilinearly, and 4096
// texels a side would already take 128 MiB.
inline constexpr std::uint32_t kMaxTableSize = 4096;
inline constexpr std::uint32_t kMaxSampleCount = 1u << 16;

// The table as RGBA16F texels (R = scale, G = bias, B = A = 0), rows of
// `size` texels from roughness (y + 0.5) / size = low to high, each from
// n.v = (x + 0.5) / size = low to high, little-endian halves rounded
// toward zero. Rows are shared out among up to `threads` threads (at
// least one). A size of 0 or above kMaxTableSize, or a sample count of 0
// or above kMaxSampleCount, is an InvalidArgument error.
Result<std::vector<std::uint8_t>> split_sum_table_rgba16f(std::uint32_t size, std::uint32_t sample_count,
                                                          unsigned threads = 1);

}  // namespace qv::render::brdf_table
