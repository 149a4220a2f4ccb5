#include "formats/height_codec/vector_decode.hpp"

#include <cstdlib>

namespace qv::formats::height_codec {

bool avx2_decoding_enabled() {
#if defined(__x86_64__)
    static const bool available = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2");
    return available && std::getenv(kScalarDecodeVariable) == nullptr;
#else
    return false;
#endif
}

}  // namespace qv::formats::height_codec
