/*
 * Copies limits between Limits and the chained native structs, expanding the same two field lists
 * in both directions.
 */
#include "gpu/webgpu/native_limits.hpp"

namespace qv::gpu {

// The delegated constructor links native behind standard first; the assignments then touch listed
// fields only, so the others keep their initialiser values.
NativeLimitsChain::NativeLimitsChain(const Limits& limits) : NativeLimitsChain() {
#define QV_GPU_TO_STANDARD(type, name, field) standard.field = limits.name;
#define QV_GPU_TO_NATIVE(type, name, field) native.field = limits.name;
    QV_GPU_STANDARD_LIMITS(QV_GPU_TO_STANDARD)
    QV_GPU_NATIVE_LIMITS(QV_GPU_TO_NATIVE)
#undef QV_GPU_TO_STANDARD
#undef QV_GPU_TO_NATIVE
}

Limits NativeLimitsChain::to_limits() const {
    Limits limits;
#define QV_GPU_FROM_STANDARD(type, name, field) limits.name = standard.field;
#define QV_GPU_FROM_NATIVE(type, name, field) limits.name = native.field;
    QV_GPU_STANDARD_LIMITS(QV_GPU_FROM_STANDARD)
    QV_GPU_NATIVE_LIMITS(QV_GPU_FROM_NATIVE)
#undef QV_GPU_FROM_STANDARD
#undef QV_GPU_FROM_NATIVE
    return limits;
}

}  // namespace qv::gpu
