#include "terrain/globe_scene/capture_camera.hpp"

#include <cmath>

#include "foundation/util/number_text.hpp"

namespace qv::terrain::globe_scene {

namespace {

constexpr double kCameraF32Epsilon = 1.1920928955078125e-7;  // 2^-23
constexpr double kCameraBoundSlackM = 1e-6;
constexpr double kCameraHalfProbeStepM = 0.001;

}  // namespace

Result<double, std::string> render_camera_quantization_bound(const std::array<float, 3>& target,
                                                            const std::array<float, 3>& eye, float radius) {
    float largest = 1.0f;
    // A NaN component carries no magnitude; it is left to the mismatch check.
    const auto take = [&largest](float v) {
        if (std::fabs(v) > largest) largest = std::fabs(v);
    };
    for (const float v : target) take(v);
    for (const float v : eye) take(v);
    take(radius);
    const double bound = double{largest} * kCameraF32Epsilon + kCameraBoundSlackM;
    if (!std::isfinite(bound)) return unexpected(std::string("RIDEV camera quantization bound is non-finite"));
    if (!(bound < kCameraHalfProbeStepM))
        return unexpected("RIDEV render-camera quantization bound " + foundation::util::fixed_number(bound, 9) +
                          " m is not below half the 2 mm probe");
    return bound;
}

Result<void, std::string> check_render_camera_ecef(const std::array<float, 3>& eye,
                                                   const std::array<double, 9>& local_to_ecef,
                                                   const std::array<double, 3>& anchor_ecef,
                                                   const std::array<double, 3>& camera_ecef, double bound) {
    double squared = 0.0;
    for (int row = 0; row < 3; ++row) {
        double e = anchor_ecef[row];
        for (int column = 0; column < 3; ++column) e += local_to_ecef[3 * column + row] * double{eye[column]};
        const double d = e - camera_ecef[row];
        squared += d * d;
    }
    const double distance = std::sqrt(squared);
    if (!std::isfinite(distance) || distance > bound)
        return unexpected("RIDEV render camera mismatch " + foundation::util::fixed_number(distance, 9) +
                          " m exceeds derived f32 bound " + foundation::util::fixed_number(bound, 9) + " m");
    return {};
}

}  // namespace qv::terrain::globe_scene
