// The adjudication's one fixed scene: three glossy-diffuse spheres resting
// on a ground square, one sun, a constant ambient environment and a flat
// sky backdrop. Both the path tracer and the raster side take every value
// from here, so a difference between their images comes from the
// renderers, not from two copies of the scene.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "mesh/triangle_mesh/triangle_mesh.hpp"
#include "trace/wavefront/records.hpp"

namespace qv::trace::adjudication::reference_scene {

using Vec3 = std::array<float, 3>;

struct ReferenceSphere {
    Vec3 center{};
    float radius = 0.0f;
    Vec3 albedo{};  // linear
    float roughness = 0.0f;
};

// Dielectric, non-emissive materials throughout. Entry 3 of `spheres` is
// the ground's material: its radius is 0, so it is never hit as a sphere.
struct ReferenceSceneDesc {
    std::array<ReferenceSphere, 4> spheres{};
    Vec3 cam_origin{};
    Vec3 cam_look_at{};
    Vec3 cam_up{};
    float fov_y_deg = 0.0f;
    float exposure = 0.0f;
    Vec3 sun_direction{};  // the way sunlight travels; not necessarily unit
    float sun_intensity = 0.0f;
    Vec3 sun_color{};
    Vec3 ambient_color{};  // what bounced rays receive from every direction
    Vec3 sky_color{};      // what camera rays that hit nothing show
    float plane_half_extent = 0.0f;
    std::uint32_t seed_hi = 0;
    std::uint32_t seed_lo = 0;
};

const ReferenceSceneDesc& adjudication_scene();

// The ground square in y = 0: vertices (-h,0,-h), (-h,0,h), (h,0,h),
// (h,0,-h), triangles (0,1,2) and (0,2,3), counter-clockwise from above.
// Positions and indices only.
::qv::mesh::TriangleMesh plane_mesh(const ReferenceSceneDesc& desc = adjudication_scene());

struct CameraBasis {
    Vec3 origin{};
    Vec3 forward{};
    Vec3 right{};
    Vec3 up{};
};
// forward = normalize(look_at - origin), right = normalize(forward x up
// hint), up = normalize(right x forward); no guard against zero lengths.
CameraBasis camera_basis(const ReferenceSceneDesc& desc = adjudication_scene());

float fov_y_rad(const ReferenceSceneDesc& desc = adjudication_scene());

// The sun direction scaled by the reciprocal of its length in 32-bit
// arithmetic (a zero direction gives non-finite components).
Vec3 unit_sun_direction(const ReferenceSceneDesc& desc = adjudication_scene());

// env_ground = env_sky = ambient, miss_ground = miss_sky = sky.
wavefront::ReferenceEnvironment environment_raw(const ReferenceSceneDesc& desc = adjudication_scene());

// The 24 named parameters of reports and cache keys, in their fixed order,
// each 32-bit value widened exactly; the sun direction as unit_sun_direction.
std::vector<std::pair<std::string, double>> metadata_fields(std::uint32_t width, std::uint32_t height,
                                                            std::uint32_t spp,
                                                            const ReferenceSceneDesc& desc = adjudication_scene());

}  // namespace qv::trace::adjudication::reference_scene
