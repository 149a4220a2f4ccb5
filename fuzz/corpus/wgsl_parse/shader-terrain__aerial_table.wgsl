// src/shaders/terrain/aerial_table.wgsl
// The aerial-perspective table: once per frame, for the camera's altitude
// and the frame's sun, the single scattering of view segments tabulated
// over their direction and length, so that the terrain program takes a
// pixel's aerial perspective from filtered samples instead of marching the
// atmosphere for every pixel. The fill kernel and the program share the
// axes below. Assembled after the determinism include, the atmosphere core
// and the fog block; declares no bindings.
//
// Axes, x fastest, each a parameter in [0, 1] with texel centres at
// i / (size - 1):
// - x: the view's azimuth about the vertical relative to the sun's, as
//   0.5 - 0.5 cos (0 towards the sun). The planet is symmetric about the
//   vertical plane through the sun, so half a turn covers every direction;
//   what changes with the azimuth is the sun's path to the points of a long
//   segment, nearly linear in the cosine.
// - y: the view's elevation z as 0.5 + 0.5 sign(z) sqrt(|z|): dense about
//   the horizon, where the air a long segment crosses changes fastest.
// - z: the segment's length on a logarithmic scale, about linear below a
//   kilometre, up to 2000 km (longer segments are saturated: nothing
//   passes and the in-scatter no longer grows).
// The depth holds three such blocks of the length axis: transmittance,
// Rayleigh in-scatter and Mie in-scatter, both without their phase
// functions. The program applies the phases per pixel, exactly: Mie's is
// sharply peaked towards the sun and would not survive interpolation.

const AERIAL_AZIMUTH_SIZE: u32 = 16u;
const AERIAL_ELEVATION_SIZE: u32 = 64u;
const AERIAL_DISTANCE_SIZE: u32 = 64u;
const AERIAL_BLOCKS: u32 = 3u;
const AERIAL_DISTANCE_KNEE: f32 = 1000.0;
const AERIAL_DISTANCE_MAX: f32 = 2000000.0;
// The in-scatter of a short segment is a few millionths; scaled up it
// stays a normal half, with a half's full precision.
const AERIAL_SCATTER_SCALE: f32 = 1024.0;

// The sun the table is made for: the terrain's sun direction, nudged off
// the zenith as the terrain's lighting nudges it.
fn aerial_sun_direction(sun: vec3<f32>) -> vec3<f32> {
    return det_normalize3(sun + vec3<f32>(0.0, 0.0, 1e-6));
}

// Where the segments start: above the planet's ground point under the
// camera, never below one metre.
fn aerial_origin(camera: vec3<f32>) -> vec3<f32> {
    return vec3<f32>(0.0, 0.0, max(camera.z, 1.0));
}

// The planet and the air of the fog block: the VODUZA table's radii when
// it names them, the turbidity of the sky settings.
fn aerial_atmosphere(fog: FogUniforms) -> AtmosphereParams {
    var params = atmo_default_params();
    if (fog.voduza_planet_lut.x > 0.0) {
        params.bottom_radius = fog.voduza_planet_lut.x;
        params.top_radius = max(fog.voduza_planet_lut.y, params.bottom_radius + 1.0);
    }
    params.turbidity = clamp(fog.sky_params1.z, 1.0, 10.0);
    return params;
}

fn aerial_distance_range() -> f32 {
    return det_log2(1.0 + det_div(AERIAL_DISTANCE_MAX, AERIAL_DISTANCE_KNEE));
}

// Parameters of a direction and a length.
fn aerial_azimuth_param(view_dir: vec3<f32>, sun_dir: vec3<f32>) -> f32 {
    let v = view_dir.xy;
    let s = sun_dir.xy;
    let lengths = det_barrier(det_dot2(v, v) * det_dot2(s, s));
    // A vertical view or a sun at the zenith: every azimuth is the same.
    var cos_azimuth = 1.0;
    if (lengths > 1e-12) {
        cos_azimuth = clamp(det_barrier(det_dot2(v, s) * det_inverse_sqrt(lengths)), -1.0, 1.0);
    }
    return det_barrier(0.5 - det_barrier(0.5 * cos_azimuth));
}

fn aerial_elevation_param(view_dir: vec3<f32>) -> f32 {
    let z = clamp(view_dir.z, -1.0, 1.0);
    let half_root = det_barrier(0.5 * det_sqrt(abs(z)));
    return select(0.5 - half_root, 0.5 + half_root, z >= 0.0);
}

fn aerial_distance_param(distance: f32) -> f32 {
    let scaled = det_barrier(1.0 + det_div(max(distance, 0.0), AERIAL_DISTANCE_KNEE));
    return clamp(det_div(det_log2(scaled), aerial_distance_range()), 0.0, 1.0);
}

// The direction and the length of a parameter triple, for a sun whose
// horizontal direction is `sun_dir.xy` (any, when the sun stands at the zenith).
fn aerial_view_direction(azimuth: f32, elevation: f32, sun_dir: vec3<f32>) -> vec3<f32> {
    let cos_azimuth = det_barrier(1.0 - det_barrier(2.0 * azimuth));
    let sin_azimuth = det_sqrt(max(det_barrier(1.0 - det_barrier(cos_azimuth * cos_azimuth)), 0.0));
    let e = det_barrier(det_barrier(2.0 * elevation) - 1.0);
    let z = det_barrier(e * abs(e));
    let horizontal = det_sqrt(max(det_barrier(1.0 - det_barrier(z * z)), 0.0));
    var toward = vec2<f32>(1.0, 0.0);
    let s = det_dot2(sun_dir.xy, sun_dir.xy);
    if (s > 1e-12) {
        toward = det_barrier2(sun_dir.xy * det_inverse_sqrt(s));
    }
    let across = vec2<f32>(-toward.y, toward.x);
    let h = det_barrier2(toward * cos_azimuth) + det_barrier2(across * sin_azimuth);
    return vec3<f32>(det_barrier2(h * horizontal), z);
}

fn aerial_distance(param: f32) -> f32 {
    let grown = det_barrier(det_exp2(det_barrier(param * aerial_distance_range())) - 1.0);
    return det_barrier(AERIAL_DISTANCE_KNEE * grown);
}

// The texture coordinate of a parameter on an axis of `size` texels.
fn aerial_texcoord(param: f32, size: u32) -> f32 {
    let texel = det_barrier(clamp(param, 0.0, 1.0) * f32(size - 1u));
    return det_div(texel + 0.5, f32(size));
}

// The coordinates of a segment in the transmittance block; the in-scatter
// blocks follow one and two block depths further.
fn aerial_table_coords(view_dir: vec3<f32>, sun_dir: vec3<f32>, distance: f32) -> vec3<f32> {
    let x = aerial_texcoord(aerial_azimuth_param(view_dir, sun_dir), AERIAL_AZIMUTH_SIZE);
    let y = aerial_texcoord(aerial_elevation_param(view_dir), AERIAL_ELEVATION_SIZE);
    let z = aerial_texcoord(aerial_distance_param(distance), AERIAL_DISTANCE_SIZE);
    return vec3<f32>(x, y, det_div(z, f32(AERIAL_BLOCKS)));
}
