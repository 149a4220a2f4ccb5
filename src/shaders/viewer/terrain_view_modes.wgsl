// What the viewer's view mode and fog make of a terrain fragment, for both
// viewer terrain pipelines: the view-space normal encoded as the viewer's
// G-buffer stores it, the linear view depth over the far plane in red (the
// channel the viewer's depth view shows its linear depth in), and the
// viewer's exponential height fog over the fragment's colour. The fog is
// the closed form of the viewer's fog march along the ray from the eye to
// the fragment: the same density, scattering and limits, without the
// march's steps and jitter. Joined to a program whose uniform block ends
// with a `TerrainView` member.

struct TerrainView {
    view: mat4x4<f32>,
    // The eye relative to the anchor, w = 1.
    eye: vec4<f32>,
    // View mode (0 shaded, 1 normal, 2 depth), near plane, far plane, fog on.
    mode_params: vec4<f32>,
    // Density, height falloff, phase g, absorption.
    fog_params: vec4<f32>,
    // Direction to the sun, sun intensity.
    fog_sun: vec4<f32>,
    // Scattering colour, start distance.
    fog_scattering: vec4<f32>,
    // Ambient colour, maximum distance.
    fog_ambient: vec4<f32>,
};

const TERRAIN_VIEW_SHADED: u32 = 0u;
const TERRAIN_VIEW_NORMAL: u32 = 1u;
const TERRAIN_VIEW_DEPTH: u32 = 2u;
// The march takes no light from a sample thinner than this.
const TERRAIN_FOG_MIN_DENSITY: f32 = 0.0001;

fn terrain_view_mode(v: TerrainView) -> u32 {
    return u32(max(v.mode_params.x, 0.0) + 0.5);
}

// The normal or depth picture of a fragment at `world` with the normal `n`
// (both in the anchor-relative world).
fn terrain_data_view(v: TerrainView, mode: u32, n: vec3<f32>, world: vec3<f32>) -> vec3<f32> {
    if (mode == TERRAIN_VIEW_NORMAL) {
        let n_view = normalize((v.view * vec4<f32>(n, 0.0)).xyz);
        return n_view * 0.5 + vec3<f32>(0.5);
    }
    // The camera looks down its negative z axis.
    let depth = -(v.view * vec4<f32>(world, 1.0)).z;
    return vec3<f32>(clamp(depth / max(v.mode_params.z, 1e-6), 0.0, 1.0), 0.0, 0.0);
}

// The density the march integrates along y(t) = y0 + t dy for t in [a, b]:
// full below y = 0, falling off exponentially above, and nothing where the
// falloff has taken it below the march's threshold.
fn terrain_fog_optical_depth(v: TerrainView, y0: f32, dy: f32, a: f32, b: f32) -> f32 {
    let density = v.fog_params.x;
    let k = max(v.fog_params.y, 0.0);
    if (density <= TERRAIN_FOG_MIN_DENSITY || b <= a) {
        return 0.0;
    }
    // Above this height the density is under the threshold.
    var ceiling = 3.4e38;
    if (k > 0.0) {
        ceiling = log(density / TERRAIN_FOG_MIN_DENSITY) / k;
    }
    if (abs(dy) < 1e-6) {
        if (y0 <= 0.0) {
            return density * (b - a);
        }
        if (y0 >= ceiling) {
            return 0.0;
        }
        return density * exp(-k * y0) * (b - a);
    }
    // Where the ray crosses the ground and the ceiling heights.
    let t_ground = clamp(-y0 / dy, a, b);
    let t_ceiling = clamp((ceiling - y0) / dy, a, b);
    var below = 0.0;
    var lo = a;
    var hi = b;
    if (dy > 0.0) {
        below = t_ground - a;
        lo = t_ground;
        hi = t_ceiling;
    } else {
        below = b - t_ground;
        lo = t_ceiling;
        hi = t_ground;
    }
    var above = 0.0;
    if (hi > lo) {
        let kd = k * dy;
        if (abs(kd) < 1e-6) {
            above = exp(-k * (y0 + dy * lo)) * (hi - lo);
        } else {
            above = (exp(-k * (y0 + dy * lo)) - exp(-k * (y0 + dy * hi))) / kd;
        }
    }
    return density * (below + above);
}

// The colour behind the fog seen through it: the transmitted colour plus
// the light the fog scatters towards the eye on the way.
fn terrain_fog(v: TerrainView, colour: vec3<f32>, world: vec3<f32>) -> vec3<f32> {
    if (v.mode_params.w < 0.5) {
        return colour;
    }
    let to_point = world - v.eye.xyz;
    let distance = length(to_point);
    if (distance <= 0.0) {
        return colour;
    }
    let ray = to_point / distance;
    let start = v.fog_scattering.w;
    let end = min(distance, v.fog_ambient.w);
    let tau = terrain_fog_optical_depth(v, v.eye.y, ray.y, start, end) * max(v.fog_params.w, 0.0);
    let opacity = 1.0 - exp(-tau);
    let g = v.fog_params.z;
    let g2 = g * g;
    let cos_theta = dot(ray, v.fog_sun.xyz);
    let phase = (1.0 - g2) / (4.0 * 3.14159265359 * pow(1.0 + g2 - 2.0 * g * cos_theta, 1.5));
    let scattered = v.fog_scattering.rgb * phase * v.fog_sun.w + v.fog_ambient.rgb * 0.5;
    let light = scattered / max(v.fog_params.w, 0.0001) * opacity;
    return colour * (1.0 - opacity) + light;
}
