#include "terrain/spike/spike_globals.hpp"

#include <algorithm>
#include <cmath>

#include "foundation/math/look_at.hpp"
#include "foundation/math/perspective.hpp"
#include "render/camera/validation.hpp"

namespace qv::terrain::spike {

namespace {

constexpr float kDegreesToRadians = 0.017453292f;

}  // namespace

// The [-1, 1] rows remapped to [0, 1] in closed form, as the spike's
// frames were always made.
Mat4 projection(float fovy_deg, float aspect, float znear, float zfar) {
    return foundation::math::perspective(fovy_deg * kDegreesToRadians, aspect, znear, zfar, foundation::math::DepthRange::MinusOneToOneRemapped);
}

SpikeSettings SpikeSettings::initial(std::uint32_t width, std::uint32_t height) {
    SpikeSettings s;
    s.view = foundation::math::look_at(Vec3{3.0f, 2.0f, 3.0f}, Vec3{0.0f, 0.0f, 0.0f}, Vec3{0.0f, 1.0f, 0.0f},
                           foundation::math::UnitByDivision{});
    s.proj = projection(45.0f, static_cast<float>(width) / static_cast<float>(height), 0.1f, 100.0f);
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
    if (auto ok = render::camera::validation::validate_camera_params(eye, target, up, fovy_deg, znear, zfar); !ok) {
        return ok;
    }
    view = foundation::math::look_at(eye, target, up, foundation::math::UnitByDivision{});
    proj = projection(fovy_deg, static_cast<float>(width) / static_cast<float>(height), znear, zfar);
    return {};
}

}  // namespace qv::terrain::spike
