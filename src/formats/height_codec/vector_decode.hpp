// Whether the decoder's AVX2 passes run: the CPU has AVX2 (and BMI2), and the
// environment variable kScalarDecodeVariable is not set, which keeps every
// pass on its baseline code (so that tests check both on one machine). Both
// give the same bytes.
#pragma once

namespace qv::formats::height_codec {

inline constexpr const char* kScalarDecodeVariable = "QUARVEX_HEIGHT_DECODE_SCALAR";

bool avx2_decoding_enabled();

}  // namespace qv::formats::height_codec
