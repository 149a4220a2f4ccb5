// The binary records the wavefront path tracer's compute stages exchange
// with the host and with each other, byte for byte as the kernels declare
// them (src/shaders/path_tracing/records.wgsl): WGSL lays a vec3<f32> out
// as 12 bytes aligned to 16, so every vec3 below is three floats followed
// by the scalar the shader packs into its fourth word, or by padding.
// Every record is a whole number of 16-byte words, so arrays of them need
// no stride of their own. All values are little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qv::trace::wavefront {

// The per-frame uniform block, 128 bytes, which every stage declares and the
// host binds whole. Only the temporal and spatial reuse kernels read the
// fields after seed_lo.
struct Uniforms {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t frame_index = 0;
    std::uint32_t spp = 0;
    float cam_origin[3] = {};
    float cam_fov_y = 0.0f;  // radians
    float cam_right[3] = {};
    float cam_aspect = 0.0f;  // width / height
    float cam_up[3] = {};
    float cam_exposure = 0.0f;  // carried; no stage reads it
    float cam_forward[3] = {};
    std::uint32_t seed_hi = 0;
    std::uint32_t seed_lo = 0;
    std::uint32_t camera_model = 0;  // carried; no stage of this tracer reads it
    std::uint32_t full_width = 0;    // the full sensor when the image is a tile
    std::uint32_t full_height = 0;
    std::uint32_t pixel_offset_x = 0;  // the tile's origin on the full sensor
    std::uint32_t pixel_offset_y = 0;
    float ortho_half_height = 0.0f;  // carried
    // 0: spatial reuse may take neighbours; anything else: the pixel's own
    // reservoir only.
    std::uint32_t camera_flags = 0;
    float sensor_rect[4] = {};  // carried
};

// A queue's counters ahead of its items. in_count counts every push tried,
// the dropped ones included; out_count every pop claimed.
struct QueueHeader {
    std::uint32_t in_count = 0;
    std::uint32_t out_count = 0;
    std::uint32_t capacity = 0;
    std::uint32_t pad = 0;
};

// A ray of the ray queue; also the layout of scatter rays and of the miss
// queue's items.
struct Ray {
    float o[3] = {};
    float tmin = 0.0f;
    float d[3] = {};  // unit direction
    float tmax = 0.0f;
    float throughput[3] = {};
    // Density of the direction sampled at the previous hit: 1 for camera
    // rays, 0 after a delta event.
    float pdf = 0.0f;
    std::uint32_t pixel = 0;  // y * width + x
    std::uint32_t depth = 0;  // bounce number, 0 for camera rays
    std::uint32_t rng_hi = 0;
    std::uint32_t rng_lo = 0;
};

struct Hit {
    float p[3] = {};
    float t = 0.0f;
    float n[3] = {};  // unit surface normal
    std::uint32_t pad_n = 0;
    float wo[3] = {};  // unit direction back along the ray
    float pad_wo = 0.0f;
    std::uint32_t mat = 0;
    std::uint32_t pad_mat[3] = {};
    float throughput[3] = {};
    float pdf = 0.0f;
    std::uint32_t pixel = 0;
    std::uint32_t depth = 0;
    std::uint32_t rng_hi = 0;
    std::uint32_t rng_lo = 0;
    float tangent[3] = {};  // the hair axis, or a tangent built from the normal
    std::uint32_t flags = 0;  // bit 0: a hair segment was hit
};
inline constexpr std::uint32_t kHitHairFlag = 1;

struct ShadowRay {
    float o[3] = {};
    float tmin = 0.0f;
    float d[3] = {};
    float tmax = 0.0f;
    float contrib[3] = {};  // radiance added to the pixel when unoccluded
    float pad0 = 0.0f;
    std::uint32_t pixel = 0;
    std::uint32_t pad_pixel[3] = {};
    std::uint32_t pad1[3] = {};
    std::uint32_t pad_tail = 0;
};

// One entry of the scene's first array: an analytic sphere, and the
// material that material ids index.
struct Sphere {
    float center[3] = {};
    float radius = 0.0f;
    float albedo[3] = {};
    float metallic = 0.0f;
    float roughness = 0.0f;
    float ior = 0.0f;
    float pad_ior[2] = {};
    float emissive[3] = {};
    float ax = 0.0f;  // anisotropic GGX alphas
    float ay = 0.0f;
    float pad_tail[3] = {};
};

// A disc light.
struct AreaLight {
    float position[3] = {};
    float radius = 0.0f;
    float normal[3] = {};
    float intensity = 0.0f;
    float color[3] = {};
    float importance = 0.0f;  // selection weight; negative counts as 0
};

struct DirectionalLight {
    float direction[3] = {};  // the way the light travels, toward the scene
    float intensity = 0.0f;
    float color[3] = {};
    float importance = 0.0f;
};

struct Instance {
    float object_to_world[16] = {};  // column-major
    float world_to_object[16] = {};
    std::uint32_t blas_index = 0;   // a mesh atlas descriptor
    std::uint32_t material_id = 0;  // into the material table
    std::uint32_t pad[2] = {};
};

struct HairSegment {
    float p0[3] = {};
    float r0 = 0.0f;
    float p1[3] = {};
    float r1 = 0.0f;
    std::uint32_t material_id = 0;
    std::uint32_t pad[3] = {};
};

// A homogeneous fog. It is on only when `enabled` is above 0.5, so a
// zeroed record leaves it off.
struct MediumParams {
    float g = 0.0f;  // anisotropy; carried, no stage reads it
    float sigma_t = 0.0f;
    float density = 0.0f;
    float enabled = 0.0f;

    bool is_on() const noexcept { return enabled > 0.5f; }
};

// The environment lighting and bounced rays see (env_*) and the backdrop
// camera rays that miss see (miss_*); only rgb is read.
struct ReferenceEnvironment {
    float env_ground[4] = {};
    float env_sky[4] = {};
    float miss_ground[4] = {};
    float miss_sky[4] = {};
};

struct RestirSettings {
    std::uint32_t debug_aov_mode = 0;
    std::uint32_t qmc_mode = 0;  // 0: van der Corput and base-3 Halton; other: Sobol
    // An integer sample cap for ray generation; the bits of an f32
    // roulette threshold for shading.
    std::uint32_t adaptive_threshold_u32 = 0;
    std::uint32_t enabled = 0;  // whether shading takes the reservoir's light
};
// Sobol sequences, a threshold of 0.25 and reservoir lighting off.
RestirSettings default_restir_settings() noexcept;

#define QV_RECORD_AT(record, field, offset) static_assert(offsetof(record, field) == (offset))
static_assert(sizeof(Uniforms) == 128);
QV_RECORD_AT(Uniforms, cam_origin, 16);
QV_RECORD_AT(Uniforms, cam_fov_y, 28);
QV_RECORD_AT(Uniforms, cam_right, 32);
QV_RECORD_AT(Uniforms, cam_aspect, 44);
QV_RECORD_AT(Uniforms, cam_up, 48);
QV_RECORD_AT(Uniforms, cam_exposure, 60);
QV_RECORD_AT(Uniforms, cam_forward, 64);
QV_RECORD_AT(Uniforms, seed_hi, 76);
QV_RECORD_AT(Uniforms, seed_lo, 80);
QV_RECORD_AT(Uniforms, camera_model, 84);
QV_RECORD_AT(Uniforms, full_width, 88);
QV_RECORD_AT(Uniforms, pixel_offset_x, 96);
QV_RECORD_AT(Uniforms, ortho_half_height, 104);
QV_RECORD_AT(Uniforms, camera_flags, 108);
QV_RECORD_AT(Uniforms, sensor_rect, 112);
static_assert(sizeof(QueueHeader) == 16);
static_assert(sizeof(Ray) == 64);
QV_RECORD_AT(Ray, tmin, 12);
QV_RECORD_AT(Ray, d, 16);
QV_RECORD_AT(Ray, tmax, 28);
QV_RECORD_AT(Ray, throughput, 32);
QV_RECORD_AT(Ray, pdf, 44);
QV_RECORD_AT(Ray, pixel, 48);
QV_RECORD_AT(Ray, rng_lo, 60);
static_assert(sizeof(Hit) == 112);
QV_RECORD_AT(Hit, t, 12);
QV_RECORD_AT(Hit, n, 16);
QV_RECORD_AT(Hit, wo, 32);
QV_RECORD_AT(Hit, pad_wo, 44);
QV_RECORD_AT(Hit, mat, 48);
QV_RECORD_AT(Hit, throughput, 64);
QV_RECORD_AT(Hit, pdf, 76);
QV_RECORD_AT(Hit, pixel, 80);
QV_RECORD_AT(Hit, rng_lo, 92);
QV_RECORD_AT(Hit, tangent, 96);
QV_RECORD_AT(Hit, flags, 108);
static_assert(sizeof(ShadowRay) == 80);
QV_RECORD_AT(ShadowRay, contrib, 32);
QV_RECORD_AT(ShadowRay, pad0, 44);
QV_RECORD_AT(ShadowRay, pixel, 48);
QV_RECORD_AT(ShadowRay, pad1, 64);
static_assert(sizeof(Sphere) == 80);
QV_RECORD_AT(Sphere, albedo, 16);
QV_RECORD_AT(Sphere, metallic, 28);
QV_RECORD_AT(Sphere, roughness, 32);
QV_RECORD_AT(Sphere, ior, 36);
QV_RECORD_AT(Sphere, emissive, 48);
QV_RECORD_AT(Sphere, ax, 60);
QV_RECORD_AT(Sphere, ay, 64);
static_assert(sizeof(AreaLight) == 48);
QV_RECORD_AT(AreaLight, normal, 16);
QV_RECORD_AT(AreaLight, intensity, 28);
QV_RECORD_AT(AreaLight, color, 32);
QV_RECORD_AT(AreaLight, importance, 44);
static_assert(sizeof(DirectionalLight) == 32);
QV_RECORD_AT(DirectionalLight, intensity, 12);
QV_RECORD_AT(DirectionalLight, color, 16);
QV_RECORD_AT(DirectionalLight, importance, 28);
static_assert(sizeof(Instance) == 144);
QV_RECORD_AT(Instance, world_to_object, 64);
QV_RECORD_AT(Instance, blas_index, 128);
QV_RECORD_AT(Instance, material_id, 132);
static_assert(sizeof(HairSegment) == 48);
QV_RECORD_AT(HairSegment, p1, 16);
QV_RECORD_AT(HairSegment, r1, 28);
QV_RECORD_AT(HairSegment, material_id, 32);
static_assert(sizeof(MediumParams) == 16);
QV_RECORD_AT(MediumParams, enabled, 12);
static_assert(sizeof(ReferenceEnvironment) == 64);
QV_RECORD_AT(ReferenceEnvironment, miss_sky, 48);
static_assert(sizeof(RestirSettings) == 16);
QV_RECORD_AT(RestirSettings, enabled, 12);
#undef QV_RECORD_AT

}  // namespace qv::trace::wavefront
