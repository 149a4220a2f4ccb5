// The scene's camera and its 176-byte Globals block. Look-at inputs are taken
// relative to a render origin in double precision before they become f32,
// and the origin moves to the eye once the eye is farther from it than the
// rebase distance, so a camera far from the world origin keeps its precision.
#pragma once

#include <array>
#include <cstdint>

#include "foundation/core/error.hpp"
#include "foundation/math/matrix.hpp"
#include "foundation/math/vector.hpp"

namespace qv::scene {

using foundation::math::Mat4;  // column-major
inline constexpr std::size_t kGlobalsFloats = 44;
using GlobalsBlock = std::array<float, kGlobalsFloats>;

// The non-matrix inputs of the Globals block.
struct GlobalsParams {
    std::array<float, 4> sun_exposure{0.4472136f, 0.7155418f, 0.5366563f, 1.0f};
    float spacing = 1.0f;
    float h_min = -0.5f;
    float h_max = 0.5f;
    float exaggeration = 1.0f;
    std::uint32_t palette_index = 0;
    float lod_morph = 1.0f;
    float coarse_factor = 1.0f;
    float skirt_depth = 0.0f;
    std::uint32_t skirt_mask = 15;
};

struct CameraRequest {
    foundation::math::DVec3 eye{3.0, 2.0, 3.0};
    foundation::math::DVec3 target{0.0, 0.0, 0.0};
    foundation::math::DVec3 up{0.0, 1.0, 0.0};
    double fovy_deg = 45.0;
    double znear = 0.1;
    double zfar = 100.0;
};

class SceneCamera {
public:
    static constexpr double kDefaultRebaseDistance = 1000.0;

    // The construction camera: from (3, 2, 3) to the origin, 45 degrees,
    // near 0.1, far 100.
    static SceneCamera initial(std::uint32_t width, std::uint32_t height);

    // Moves the origin first when the eye is finite and farther than the
    // rebase distance from it (that stays even when the camera is refused),
    // then checks the camera in f32; a refused camera changes no matrix.
    Result<void> place(const CameraRequest& request, std::uint32_t width, std::uint32_t height);

    const Mat4& view() const noexcept { return view_; }
    const Mat4& proj() const noexcept { return proj_; }
    const foundation::math::DVec3& render_origin() const noexcept { return origin_; }
    double rebase_distance() const noexcept { return rebase_distance_; }

    GlobalsBlock globals(const GlobalsParams& params) const;

private:
    Mat4 view_{};
    Mat4 proj_{};
    foundation::math::DVec3 origin_{0.0, 0.0, 0.0};
    double rebase_distance_ = kDefaultRebaseDistance;
};

}  // namespace qv::scene
