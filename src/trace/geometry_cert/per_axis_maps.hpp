// The per-axis maps the audit validators apply to three-vectors: each axis
// is computed on its own, so a refusal on one axis leaves the other two
// results standing (the validators decide per axis).
#pragma once
#include <array>
#include <cstddef>

#include "trace/geometry_cert/wgsl_models.hpp"

namespace qv::trace::geometry_cert {

using AxisResults = std::array<CertResult<Iv>, 3>;

// The exact point o + d · t on a ray: o an f64 point, d an f32 direction,
// t the ray parameter's enclosure.
AxisResults camera_first_hit_axes(const std::array<double, 3>& origin, const std::array<float, 3>& direction,
                                  Iv t);

// The source radiance checks: c_k · X_k; X_k − m clamped below at zero; and
// s_k · X_k · Q + C with s_k 1 on the selected channel and 0 elsewhere.
AxisResults source_radiance_scale_axes(const std::array<float, 3>& c, const Iv3& x);
AxisResults source_radiance_offset_axes(const Iv3& x, double m);
AxisResults source_radiance_selection_axes(const Iv3& x, std::size_t channel, Iv q, Iv c);

// (a · U_k + b · V_k) + c · W_k, and the same with W negated: the IBL
// direction source and the inverse camera mapping.
AxisResults ibl_direction_source_axes(Iv a, Iv b, Iv c, const Iv3& u, const Iv3& v, const Iv3& w);
AxisResults inverse_camera_mapping_axes(Iv a, Iv b, Iv c, const Iv3& u, const Iv3& v, const Iv3& w);

}  // namespace qv::trace::geometry_cert
