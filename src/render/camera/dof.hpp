// Thin-lens depth-of-field optics in single precision. Lengths are in any one
// unit the caller chooses; the aperture is the relative aperture 1 / f-stop.
// Every input must be finite and > 0; each function checks its inputs in the
// order documented and reports the first failure as "<name> must be finite
// and > 0".
#pragma once

#include "foundation/core/error.hpp"

namespace qv::render::camera::dof {

struct DofParams {
    float aperture = 0.0f;
    float focus_distance = 0.0f;
    float focal_length = 0.0f;
    bool auto_focus = false;
    float auto_focus_speed = 2.0f;
};

inline constexpr float kDefaultCircleOfConfusion = 0.03f;
inline constexpr float kDefaultSensorSize = 36.0f;

// Checks aperture, focus_distance, focal_length, auto_focus_speed.
Result<DofParams> make_params(float aperture, float focus_distance, float focal_length, bool auto_focus,
                                    float auto_focus_speed);
Result<float> f_stop_to_aperture(float f_stop);
Result<float> aperture_to_f_stop(float aperture);
// H = f² / (c N) + f. Checks focal_length, f_stop, circle_of_confusion.
Result<float> hyperfocal_distance(float focal_length, float f_stop,
                                        float circle_of_confusion = kDefaultCircleOfConfusion);

struct SharpRange {
    float near = 0.0f;
    float far = 0.0f;  // +inf when focused at or beyond H - f
};
// Checks focal_length, focus_distance, f_stop, circle_of_confusion.
Result<SharpRange> depth_of_field_range(float focal_length, float f_stop, float focus_distance,
                                              float circle_of_confusion = kDefaultCircleOfConfusion);

// The blur of a depth, scaled by the sensor size: ((f A) |d - s|) / ((f + s) d)
// · S, 0 when (f + s) d is below 0.001. The denominator's f + s is this
// engine's long-standing approximation, kept so that blur sizes stay as
// scenes were tuned. Checks depth, focal_length, aperture, focus_distance,
// sensor_size.
Result<float> circle_of_confusion(float depth, float focal_length, float aperture, float focus_distance,
                                        float sensor_size = kDefaultSensorSize);

}  // namespace qv::render::camera::dof
