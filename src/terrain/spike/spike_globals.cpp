#include "terrain/spike/spike_globals.hpp"

#include <algorithm>
#include <cmath>

#include "foundation/math/look_at.hpp"
#include "render/camera/validation.hpp"

namespace qv::terrain_spike {

namespace {

constexpr float kDegreesToRadians = 0.017453292f;

}  // namespace

// Not math::perspective: this closed form of the [-1, 1] rows remapped to
// [0, 1] rounds apart from its [0, 1] row, and from the remapping product
// where near * far overflows or underflows (the product makes NaN of it).
Mat4 perspective(float fovy_deg, float aspect, float znear, float zfar) {
    const float t = 1.0f / std::tan(fovy_deg * kDegreesToRadians * 0.5f);
    const float r = 1.0f / (znear - zfar);
    // The -1..1 depth projection followed by z' = 0.5 z + 0.5 w.
    return {t / aspect, 0.0f, 0.0f, 0.0f, 0.0f, t, 0.0f, 0.0f,
            0.0f, 0.0f, 0.5f * (znear + zfar) * r - 0.5f, -1.0f,
            0.0f, 0.0f, 0.5f * (2.0f * znear * zfar * r), 0.0f};
}

SpikeSettings SpikeSettings::initial(std::uint32_t width, std::uint32_t height) {
    SpikeSettings s;
    s.view = math::look_at(Vec3{3.0f, 2.0f, 3.0f}, Vec3{0.0f, 0.0f, 0.0f}, Vec3{0.0f, 1.0f, 0.0f},
                           math::UnitByDivision{});
    s.proj = perspective(45.0f, static_cast<float>(width) / static_cast<float>(height), 0.1f, 100.0f);
    return s;
}

GlobalsImage SpikeSettings::image() const {
    GlobalsImage g{};
    std::copy(view.begin(), view.end(), g.begin());
    std::copy(proj.begin(), proj.end(), g.begin() + 16);
    std::copy(sun_exposure.begin(), sun_exposure.end(), g.begin() + 32);
    g[36] = spacing;
    g[37] = height_max - height_min;
    g[38] = height_exaggeration;
    g[39] = static_cast<float>(palette_index);
    g[40] = lod_morph;
    g[41] = std::max(coarse_factor, 1.0f);
    g[42] = std::max(skirt_depth, 0.0f);
    g[43] = static_cast<float>(skirt_mask);
    return g;
}

Result<void> SpikeSettings::set_lod_morph(float morph, std::optional<float> coarse) {
    // max/min in this order keep a NaN morph as NaN.
    lod_morph = std::min(std::max(morph, 0.0f), 1.0f);
    if (coarse) {
        if (!std::isfinite(*coarse) || !(*coarse >= 1.0f)) {
            return unexpected(Error::invalid_argument("coarse_factor must be finite and >= 1.0"));
        }
        coarse_factor = *coarse;
    }
    return {};
}

Result<void> SpikeSettings::set_skirt_depth(float depth) {
    if (!std::isfinite(depth) || depth < 0.0f) {
        return unexpected(Error::invalid_argument("skirt depth must be finite and >= 0"));
    }
    skirt_depth = depth;
    return {};
}

void SpikeSettings::set_skirt_edges(bool left, bool right, bool bottom, bool top) noexcept {
    skirt_mask = (left ? kSkirtLeft : 0u) | (right ? kSkirtRight : 0u) | (bottom ? kSkirtBottom : 0u) |
                 (top ? kSkirtTop : 0u);
}

Result<void> SpikeSettings::set_camera(const Vec3& eye, const Vec3& target, const Vec3& up, float fovy_deg,
                                       float znear, float zfar, std::uint32_t width, std::uint32_t height) {
    if (auto ok = camera::validation::validate_camera_params(eye, target, up, fovy_deg, znear, zfar); !ok) {
        return ok;
    }
    view = math::look_at(eye, target, up, math::UnitByDivision{});
    proj = perspective(fovy_deg, static_cast<float>(width) / static_cast<float>(height), znear, zfar);
    return {};
}

}  // namespace qv::terrain_spike
