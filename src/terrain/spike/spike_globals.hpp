// The spike renderer's settings and the 176-byte uniform image (44 floats)
// they are written into: view, projection, sun and exposure, the height
// scale, and the level-of-detail morph and skirt settings.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "foundation/core/error.hpp"
#include "foundation/math/matrix.hpp"
#include "foundation/math/vector.hpp"

namespace qv::terrain::spike {

using foundation::math::Mat4;  // column-major
using foundation::math::Vec3;

inline constexpr std::size_t kGlobalsFloats = 44;
using GlobalsImage = std::array<float, kGlobalsFloats>;

// Skirt edge bits.
inline constexpr std::uint32_t kSkirtLeft = 1, kSkirtRight = 2, kSkirtBottom = 4, kSkirtTop = 8;
inline constexpr std::uint32_t kAllSkirts = 15;

// The perspective of the spike's frames, depth 0 at the near plane and 1 at
// the far plane (foundation::math::DepthRange::MinusOneToOneRemapped).
Mat4 projection(float fovy_deg, float aspect, float znear, float zfar);

struct SpikeSettings {
    std::array<float, 4> sun_exposure{0.4319342f, 0.8638684f, 0.2591605f, 1.0f};
    float spacing = 1.0f;
    float height_min = -0.5f;
    float height_max = 0.5f;
    float height_exaggeration = 1.0f;
    std::uint32_t palette_index = 0;
    float lod_morph = 1.0f;
    float coarse_factor = 1.0f;
    float skirt_depth = 0.0f;
    std::uint32_t skirt_mask = kAllSkirts;
    Mat4 view{};
    Mat4 proj{};

    // Construction defaults with the camera from (3, 2, 3) to the origin,
    // 45 degrees, near 0.1, far 100, for a target of this size.
    static SpikeSettings initial(std::uint32_t width, std::uint32_t height);

    GlobalsImage image() const;

    // Clamps to [0, 1] and stores at once; a coarse factor that is not
    // finite or below 1 is then refused (ValueError-kind) and not stored.
    Result<void> set_lod_morph(float morph, std::optional<float> coarse);
    Result<void> set_skirt_depth(float depth);
    void set_skirt_mask(std::uint32_t mask) noexcept { skirt_mask = mask & kAllSkirts; }
    void set_skirt_edges(bool left, bool right, bool bottom, bool top) noexcept;
    // Checks the camera first; nothing changes when it is refused.
    Result<void> set_camera(const Vec3& eye, const Vec3& target, const Vec3& up, float fovy_deg, float znear,
                            float zfar, std::uint32_t width, std::uint32_t height);
};

}  // namespace qv::terrain::spike
