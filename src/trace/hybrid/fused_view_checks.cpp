#include "trace/hybrid/fused_view_checks.hpp"

#include <cmath>
#include <string>

#include "foundation/util/number_text.hpp"

namespace qv::trace::hybrid {

namespace {

Result<void> refuse_view(std::string message) { return unexpected(Error::render(std::move(message))); }

bool view_finite(const std::array<float, 3>& v) noexcept {
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

double view_length(double x, double y, double z) noexcept { return std::sqrt(x * x + y * y + z * z); }

bool view_degenerate(const std::array<float, 3>& origin, const std::array<float, 3>& look_at,
                     const std::array<float, 3>& up) noexcept {
    const double dx = double{look_at[0]} - origin[0];
    const double dy = double{look_at[1]} - origin[1];
    const double dz = double{look_at[2]} - origin[2];
    const double len = view_length(dx, dy, dz);
    if (!(len >= 1e-6)) return true;
    const double fx = dx / len, fy = dy / len, fz = dz / len;
    const double ux = up[0], uy = up[1], uz = up[2];
    return !(view_length(fy * uz - fz * uy, fz * ux - fx * uz, fx * uy - fy * ux) >= 1e-6);
}

}  // namespace

Result<void> validate_fused_frames(std::uint32_t frames) {
    if (frames > kMaxFusedFrames)
        return refuse_view("frames must be in 1..=" + std::to_string(kMaxFusedFrames) + ", got " +
                           std::to_string(frames));
    return {};
}

Result<void> validate_fused_camera(const std::array<float, 3>& origin, const std::array<float, 3>& look_at,
                                   const std::array<float, 3>& up, float fov_y_deg) {
    if (!view_finite(origin) || !view_finite(look_at) || !view_finite(up))
        return refuse_view("camera origin/look_at/up must be finite");
    if (view_degenerate(origin, look_at, up))
        return refuse_view("camera look_at must differ from origin and not be parallel to up");
    if (!(std::isfinite(fov_y_deg) && fov_y_deg > 0.0f && fov_y_deg < 180.0f))
        return refuse_view("fov_y must be in (0, 180) degrees, got " + foundation::util::plain_number(fov_y_deg));
    return {};
}

}  // namespace qv::trace::hybrid
