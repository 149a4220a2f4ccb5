/*
 * Checks a solve descriptor field by field and returns the first violation as a Render error with
 * a readable message. Lengths and dimensions are compared before the values are scanned, and
 * 64-bit products keep the expected lengths from being computed in 32 bits. The small predicates
 * reject NaN and infinity along with values out of range. Nothing is corrected or clamped, so a
 * caller has to supply values that already fit.
 */
#include "trace/inverse/params.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "foundation/util/number_text.hpp"

namespace qv::trace::inverse {

namespace {

// Finite and > 0 admits positive subnormals; finite and >= 0 also both
// zeros. NaN fails either comparison.
bool solve_positive(float v) noexcept { return std::isfinite(v) && v > 0.0f; }
bool solve_non_negative(float v) noexcept { return std::isfinite(v) && v >= 0.0f; }

// Accepts both the vectors and the fixed arrays of the descriptor. An empty range passes, so the
// callers must check the length themselves.
template <class Range>
bool solve_all_finite(const Range& values) noexcept {
    return std::all_of(std::begin(values), std::end(values), [](float v) { return std::isfinite(v); });
}

// The single exit for refusals, which gives them all the same error kind.
Result<void> refuse_solve(std::string message) { return unexpected(Error::render(std::move(message))); }

// Zero passes as a learning rate; negative, infinite and NaN values do not. `name` is the field
// name shown in the message.
Result<void> check_learning_rate(const char* name, float value) {
    if (!solve_non_negative(value))
        return refuse_solve(std::string(name) + " must be finite and >= 0, got " + foundation::util::plain_number(value));
    return {};
}

}  // namespace

// The order of the checks decides which message a descriptor with several problems produces. The
// seed, the patience and the three switches accept every value of their type and are not tested.
Result<void> validate_solve_desc(const InverseSolveDesc& d) {
    if (d.width == 0 || d.height == 0) return refuse_solve("inverse solve requires non-zero image dims");
    // The leading 4ull makes the whole product 64-bit, as it is evaluated from left to right. A
    // 1920 by 1080 image needs 8294400 bytes.
    const std::uint64_t target_bytes = 4ull * d.width * d.height;
    if (d.target_rgba.size() != target_bytes)
        return refuse_solve("target_rgba length " + std::to_string(d.target_rgba.size()) + " != 4*" +
                            std::to_string(d.width) + "*" + std::to_string(d.height));
    // A height field needs two samples along both axes to span a cell.
    if (d.dem_w < 2 || d.dem_h < 2) return refuse_solve("terrain heightfield must be at least 2x2 texels");
    const std::uint64_t texels = std::uint64_t{d.dem_w} * d.dem_h;
    // The length comparison comes first, so a wrong length is refused without scanning the values.
    if (d.heights.size() != texels || !solve_all_finite(d.heights))
        return refuse_solve("heightfield length/dem dims mismatch or non-finite");
    // One message covers both a wrong length and a bad value. If the reported count equals the
    // expected one, a negative or non-finite value was the cause.
    if (d.albedo.size() != 3 * texels ||
        !std::all_of(d.albedo.begin(), d.albedo.end(), [](float v) { return solve_non_negative(v); }))
        return refuse_solve("init_albedo must be 3*" + std::to_string(d.dem_w) + "*" + std::to_string(d.dem_h) +
                            " finite non-negative values, got " + std::to_string(d.albedo.size()));
    if (!solve_positive(d.spacing[0]) || !solve_positive(d.spacing[1]))
        return refuse_solve("spacing must be finite and > 0, got (" + foundation::util::debug_number(d.spacing[0]) + ", " +
                            foundation::util::debug_number(d.spacing[1]) + ")");
    if (!solve_positive(d.exaggeration)) return refuse_solve("exaggeration must be finite and > 0");
    const InverseCamera& c = d.camera;
    if (!solve_all_finite(c.origin) || !solve_all_finite(c.look_at) || !solve_all_finite(c.up))
        return refuse_solve("camera origin/look_at/up must be finite");
    // Both ends are excluded: 0 degrees spans no view, and at 180 the tangent of the half angle is
    // unbounded.
    if (!(std::isfinite(c.fov_y) && c.fov_y > 0.0f && c.fov_y < 180.0f))
        return refuse_solve("fov_y must be in (0, 180), got " + foundation::util::plain_number(c.fov_y));
    if (!solve_positive(c.exposure)) return refuse_solve("exposure must be finite and > 0");
    const auto& s = d.sun_dir;
    // The length need not be 1, but it must exceed 1e-6 to give a usable direction; (0, 0, 1e-7)
    // is refused. The comparison is negated so that a NaN length would fail as well.
    if (!solve_all_finite(s) || !(std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]) > 1e-6f))
        return refuse_solve("init sun_dir must be finite and non-zero");
    if (!solve_non_negative(d.sun_intensity)) return refuse_solve("init sun_intensity must be finite and >= 0");
    // Both ends are allowed here, so 1 and 10 themselves pass.
    if (!(std::isfinite(d.turbidity) && d.turbidity >= 1.0f && d.turbidity <= 10.0f))
        return refuse_solve("init turbidity must be in [1, 10], got " + foundation::util::plain_number(d.turbidity));
    if (!std::all_of(d.sun_color.begin(), d.sun_color.end(), [](float v) { return solve_non_negative(v); }))
        return refuse_solve("sun_color must be three finite non-negative values");
    if (!solve_non_negative(d.env_intensity)) return refuse_solve("env_intensity must be finite and >= 0");
    // The environment image is optional, and its absence passes. When present, it needs non-zero
    // dimensions and three finite floats per sample.
    if (d.env_map) {
        const InverseEnvMap& e = *d.env_map;
        if (e.env_w == 0 || e.env_h == 0 || e.data.size() != 3ull * e.env_w * e.env_h)
            return refuse_solve("env_map dims do not match data length");
        if (!solve_all_finite(e.data)) return refuse_solve("env_map contains non-finite samples");
    }
    // The limits are inclusive: spp may be 1 or 64. Both numbers appear in the message because
    // either one may be the cause.
    if (d.iters < 1 || d.spp < 1 || d.spp > 64)
        return refuse_solve("iters must be >= 1 and spp in 1..=64, got iters=" + std::to_string(d.iters) +
                            " spp=" + std::to_string(d.spp));
    if (d.frames < 1 || d.frames > 64) return refuse_solve("frames must be in 1..=64, got " + std::to_string(d.frames));
    if (d.tile_size < 8) return refuse_solve("tile_size must be >= 8, got " + std::to_string(d.tile_size));
    // QV_TRY returns the error at once, so with several bad rates the first in this order is the
    // one named.
    QV_TRY(check_learning_rate("lr_albedo", d.lr_albedo));
    QV_TRY(check_learning_rate("lr_sun", d.lr_sun));
    QV_TRY(check_learning_rate("lr_turbidity", d.lr_turbidity));
    if (!solve_non_negative(d.early_stop_tol)) return refuse_solve("early_stop_tol must be finite and >= 0");
    return {};
}

}  // namespace qv::trace::inverse
