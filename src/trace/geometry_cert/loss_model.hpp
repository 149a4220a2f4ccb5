// The f32 model of the per-pixel loss the inverse renderer's loss kernel
// computes: Reinhard tone mapping of the exposed linear radiance, the sRGB
// encode of it and of the target, and the squared difference plus the
// weighted squared luminance difference. Built from the operation models,
// so it encloses every value a conforming implementation may compute.
#pragma once
#include <array>

#include "trace/geometry_cert/wgsl_models.hpp"

namespace qv::trace::geometry_cert {

// The loss of one pixel, before the image normalisation the kernel applies:
// dot(diff, diff) / 3 + struct_weight · ld², with diff the sRGB difference
// of the tone-mapped radiance and the target, and ld its Rec. 709
// luminance. A straddling difference keeps a negative lower bound (the
// generic product), as the kernel's arithmetic allows no better.
CertResult<Iv> wgsl_loss_interval(const Iv3& linear, const std::array<float, 3>& target, float exposure,
                                  float struct_weight);

}  // namespace qv::trace::geometry_cert
