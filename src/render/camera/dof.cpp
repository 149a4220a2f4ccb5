/*
 * Validates lens values and computes thin-lens quantities from them: aperture conversions,
 * hyperfocal distance, the sharp range and the blur of a depth. Each public function passes its
 * inputs one by one through the same check and returns at the first failure, so the arithmetic
 * after it divides by no zero input. Nothing is stored between calls.
 */
#include "render/camera/dof.hpp"

#include <cmath>
#include <limits>
#include <string>

#include "render/camera/validation.hpp"

namespace qv::render::camera::dof {

namespace {

// The name becomes the start of the error text, so it must match the parameter name that callers
// know.
Result<void> check(const char* name, float value) {
    if (!validation::finite_positive(value))
        return unexpected(Error::render(std::string(name) + " must be finite and > 0"));
    return {};
}

// Takes inputs already checked. With f = 50, n = 2 and c = 0.03, 2500 / 0.06 + 50 gives about
// 41716.7.
float hyperfocal(float f, float n, float c) { return f * f / (c * n) + f; }

}  // namespace

Result<DofParams> make_params(float aperture, float focus_distance, float focal_length, bool auto_focus,
                                    float auto_focus_speed) {
    QV_TRY(check("aperture", aperture));
    QV_TRY(check("focus_distance", focus_distance));
    QV_TRY(check("focal_length", focal_length));
    QV_TRY(check("auto_focus_speed", auto_focus_speed));
    return DofParams{aperture, focus_distance, focal_length, auto_focus, auto_focus_speed};
}

Result<float> f_stop_to_aperture(float f_stop) {
    QV_TRY(check("f_stop", f_stop));
    return 1.0f / f_stop;
}

Result<float> aperture_to_f_stop(float aperture) {
    QV_TRY(check("aperture", aperture));
    return 1.0f / aperture;
}

Result<float> hyperfocal_distance(float focal_length, float f_stop, float circle_of_confusion) {
    QV_TRY(check("focal_length", focal_length));
    QV_TRY(check("f_stop", f_stop));
    QV_TRY(check("circle_of_confusion", circle_of_confusion));
    return hyperfocal(focal_length, f_stop, circle_of_confusion);
}

Result<SharpRange> depth_of_field_range(float focal_length, float f_stop, float focus_distance,
                                              float circle_of_confusion) {
    // The order decides which error is reported when several inputs are bad: focus_distance comes
    // before f_stop here, unlike in the parameter list.
    QV_TRY(check("focal_length", focal_length));
    QV_TRY(check("focus_distance", focus_distance));
    QV_TRY(check("f_stop", f_stop));
    QV_TRY(check("circle_of_confusion", circle_of_confusion));
    const float f = focal_length;
    const float s = focus_distance;
    const float h = hyperfocal(f, f_stop, circle_of_confusion);
    SharpRange range;
    range.near = h * s / (h + s - f);
    // Within the branch h - s + f exceeds 2f, so the divisor stays positive. For h = 41716.7, s =
    // 5000 and f = 50 the range is about 4470 to 5673.
    range.far = s < h - f ? h * s / (h - s + f) : std::numeric_limits<float>::infinity();
    return range;
}

Result<float> circle_of_confusion(float depth, float focal_length, float aperture, float focus_distance,
                                        float sensor_size) {
    QV_TRY(check("depth", depth));
    QV_TRY(check("focal_length", focal_length));
    QV_TRY(check("aperture", aperture));
    QV_TRY(check("focus_distance", focus_distance));
    QV_TRY(check("sensor_size", sensor_size));
    const float denominator = (focal_length + focus_distance) * depth;
    // Both factors are positive, so this only catches products too small to divide by usefully.
    if (denominator < 0.001f) return 0.0f;
    return ((focal_length * aperture) * std::fabs(depth - focus_distance)) / denominator * sensor_size;
}

}  // namespace qv::render::camera::dof
