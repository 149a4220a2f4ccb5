/*
 * Keeps camera keyframes sorted by time and derives poses, a frame count and debug text from them.
 * Adding and replacing both refuse NaN times before they sort, because the later lookup relies on
 * an ordered list. Evaluation clamps the time, finds the segment around it and blends four
 * neighbouring keys, in single precision for angles and field of view and in double for radius and
 * target.
 */
#include "render/animation/camera_animation.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace qv::render::animation {

namespace {

// Two decimals, with the engine's spelling of non-finite values.
std::string two_decimals(double value) {
    // Handled before the printf formatting, whose spelling of these values differs between
    // platforms.
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    // The largest finite double prints 309 digits before the point; with sign, point, two decimals
    // and terminator that is 314 characters, so nothing is cut off.
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.2f", value);
    return buf;
}

std::string describe_target(const Target& target) {
    // The last bracket closes the one opened by the calling `describe`, so the target has to stay
    // the final field.
    if (!target) return "target=None)";
    const auto& t = *target;
    return "target=(" + two_decimals(t[0]) + ", " + two_decimals(t[1]) + ", " + two_decimals(t[2]) + "))";
}

std::string describe_orbit(float phi, float theta, double radius, float fov, const Target& target) {
    return "phi=" + two_decimals(phi) + ", theta=" + two_decimals(theta) + ", radius=" + two_decimals(radius) +
           ", fov=" + two_decimals(fov) + ", " + describe_target(target);
}

Error nan_time() { return Error::render("keyframe time must not be NaN"); }

void sort_by_time(std::vector<CameraKeyframe>& keyframes) {
    // NaN times must be kept out beforehand: they break the strict weak ordering that the sort
    // requires.
    std::stable_sort(keyframes.begin(), keyframes.end(),
                     [](const CameraKeyframe& a, const CameraKeyframe& b) { return a.time < b.time; });
}

// Uniform Catmull-Rom through p1 (u = 0) and p2 (u = 1), single precision.
float catmull_rom(float p0, float p1, float p2, float p3, float u) {
    const float u2 = u * u;
    const float u3 = u * u2;
    // The four weights add up to 1: at u = 0.5 they are -0.0625, 0.5625, 0.5625 and -0.0625.
    const float w0 = (u2 - 0.5f * u3) - 0.5f * u;
    const float w1 = 1.0f + (1.5f * u3 - 2.5f * u2);
    const float w2 = 0.5f * u + ((u2 + u2) - 1.5f * u3);
    const float w3 = 0.5f * u3 - 0.5f * u2;
    return ((p0 * w0 + p1 * w1) + p2 * w2) + p3 * w3;
}

// The same curve in double precision.
double catmull_rom(double p0, double p1, double p2, double p3, double u) {
    const double u2 = u * u;
    const double u3 = u2 * u;
    return 0.5 * ((3.0 * p1 - p0 - 3.0 * p2 + p3) * u3 + ((4.0 * p2 + (2.0 * p0 - 5.0 * p1)) - p3) * u2 +
                  ((p2 - p0) * u + 2.0 * p1));
}

}  // namespace

std::string describe(const CameraKeyframe& k) {
    return "CameraKeyframe(time=" + two_decimals(k.time) + ", " +
           describe_orbit(k.phi_deg, k.theta_deg, k.radius, k.fov_deg, k.target);
}

std::string describe(const CameraState& s) {
    return "CameraState(" + describe_orbit(s.phi_deg, s.theta_deg, s.radius, s.fov_deg, s.target);
}

Result<void> CameraAnimation::add_keyframe(const CameraKeyframe& keyframe) {
    if (std::isnan(keyframe.time)) return unexpected(nan_time());
    keyframes_.push_back(keyframe);
    sort_by_time(keyframes_);
    return {};
}

Result<void> CameraAnimation::replace_keyframes(std::vector<CameraKeyframe> keyframes) {
    for (const auto& k : keyframes)
        if (std::isnan(k.time)) return unexpected(nan_time());
    sort_by_time(keyframes);
    keyframes_ = std::move(keyframes);
    return {};
}

float CameraAnimation::duration() const noexcept { return keyframes_.empty() ? 0.0f : keyframes_.back().time; }

Result<std::uint32_t> CameraAnimation::frame_count(std::uint32_t fps) const {
    const float d = duration();
    if (keyframes_.empty() || fps == 0 || !(d > 0.0f)) return std::uint32_t{0};
    // Rounding up covers a partial last step: 1.25 s at 10 fps gives 12.5, then 13, and 14 frames
    // with the one at time 0.
    const float frames = std::ceil(d * static_cast<float>(fps));
    // The float just below 2^32 is 2^32 - 256, so any frames below 2^32 leave
    // room for the extra frame.
    if (!(frames < 4294967296.0f))
        return unexpected(Error::render("frame count does not fit in an unsigned 32-bit integer"));
    return static_cast<std::uint32_t>(frames) + 1;
}

std::optional<CameraState> CameraAnimation::evaluate(float time) const {
    const auto& k = keyframes_;
    const std::size_t n = k.size();
    if (n == 0) return std::nullopt;
    if (n == 1) return CameraState{k[0].phi_deg, k[0].theta_deg, k[0].radius, k[0].fov_deg, k[0].target};

    // A NaN time stays NaN here and yields a NaN state.
    const float t = std::clamp(time, k.front().time, k.back().time);
    // Searching for a strictly later key lets the last of several equal times start the segment:
    // with times 0, 1, 1, 2 and t = 1 the match is index 3 and s becomes 2, which gives a hard
    // cut.
    const auto later = std::find_if(k.begin(), k.end(), [t](const CameraKeyframe& key) { return key.time > t; });
    std::size_t s = n - 1;
    if (later != k.end()) {
        const auto i = static_cast<std::size_t>(later - k.begin());
        s = i == 0 ? 0 : i - 1;
    }
    // At or past the last time the last segment serves.
    s = std::min(s, n - 2);

    const CameraKeyframe& p1 = k[s];
    const CameraKeyframe& p2 = k[s + 1];
    // The ends of the path have no outer neighbour, so the segment's own end point is used twice.
    const CameraKeyframe& p0 = s > 0 ? k[s - 1] : p1;
    const CameraKeyframe& p3 = s + 2 < n ? k[s + 2] : p2;

    const float span = p2.time - p1.time;
    // Keys at equal times leave no span to divide by; u = 0 then selects p1.
    const float u = span > 0.0f ? (t - p1.time) / span : 0.0f;
    // The radius and target calls need a double: with a float u neither `catmull_rom` overload
    // would be the better match and the call would be ambiguous.
    const double ud = u;

    CameraState state;
    state.phi_deg = catmull_rom(p0.phi_deg, p1.phi_deg, p2.phi_deg, p3.phi_deg, u);
    state.theta_deg = catmull_rom(p0.theta_deg, p1.theta_deg, p2.theta_deg, p3.theta_deg, u);
    state.fov_deg = catmull_rom(p0.fov_deg, p1.fov_deg, p2.fov_deg, p3.fov_deg, u);
    state.radius = catmull_rom(p0.radius, p1.radius, p2.radius, p3.radius, ud);
    // Without a target at both ends of the segment the state has none. A missing outer target is
    // replaced by the nearer end's.
    if (p1.target && p2.target) {
        const auto& t1 = *p1.target;
        const auto& t2 = *p2.target;
        const auto& t0 = p0.target ? *p0.target : t1;
        const auto& t3 = p3.target ? *p3.target : t2;
        std::array<double, 3> target;
        for (int i = 0; i < 3; ++i) target[i] = catmull_rom(t0[i], t1[i], t2[i], t3[i], ud);
        state.target = target;
    }
    return state;
}

std::string CameraAnimation::describe() const {
    return "CameraAnimation(keyframes=" + std::to_string(keyframes_.size()) +
           ", duration=" + two_decimals(duration()) + "s)";
}

}  // namespace qv::render::animation
